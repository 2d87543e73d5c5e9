// The `tray` group: tray icons made by a page, held in its document's resource table.
//
// new {options: {id, icon, menu, tooltip, title, menuOnLeftClick, showMenuOnLeftClick}, handler} -> [rid, id]
//   icon: an image rid; menu: a menu rid (or [rid, kind]); handler: a page callback that gets every icon
//   event {type, id, position, rect, button, buttonState}. Without an id the tray layer makes one.
// get_by_id {id} -> rid | null, remove_by_id {id}: among the icons of the calling document only, so the
//   program's own icon is out of a page's reach.
// set_icon {rid, icon}, set_menu {rid, menu}, set_tooltip {rid, tooltip}, set_title {rid, title},
// set_visible {rid, visible}, set_show_menu_on_left_click {rid, onLeft}.
// Template icons (macOS) and a folder for icon files (this tray takes its image from memory) are refused.

#include "app_state.hpp"
#include "framework/backend.hpp"
#include "framework/command_args.hpp"
#include "resource_plugins.hpp"

namespace fw::detail {

using nlohmann::json;
using Document = ResourceTable::Document;

namespace {

// Gives the button name that page events carry. The return after the switch covers a value outside
// the three named buttons, so the function always returns a value.
std::string_view button_name(MouseButton button) {
    switch (button) {
        case MouseButton::Left:
            return "Left";
        case MouseButton::Right:
            return "Right";
        case MouseButton::Middle:
            return "Middle";
    }
    return "Left";
}

// Builds the object that the page's icon-event handler gets. kKinds is indexed by the event kind's
// integer value, so it relies on the enumerators running Click, DoubleClick, Enter, Move, Leave
// from 0.
json event_json(const TrayIconEvent& event) {
    static constexpr const char* kKinds[] = {"Click", "DoubleClick", "Enter", "Move", "Leave"};
    json value = {
        {"type", kKinds[static_cast<int>(event.kind)]},
        {"id", event.id},
        {"position", {{"x", event.position.x}, {"y", event.position.y}}},
        {"rect",
         {{"position", {{"x", event.rect.position.x}, {"y", event.rect.position.y}}},
          {"size", {{"width", event.rect.width}, {"height", event.rect.height}}}}},
    };
    // Only click and double-click events name a button; Enter, Move and Leave events carry no
    // button field.
    if (event.kind == TrayIconEvent::Kind::Click || event.kind == TrayIconEvent::Kind::DoubleClick) {
        value["button"] = button_name(event.button);
    }
    // Only single clicks carry a state: Up gives "Up", and any other state gives "Down".
    if (event.kind == TrayIconEvent::Kind::Click) {
        value["buttonState"] = event.button_state == MouseButtonState::Up ? "Up" : "Down";
    }
    return value;
}

// Scans every resource of this document, so it finds only icons that this page made, and the first
// match wins. The rid out-parameter is written only on a match, so callers start it at 0.
std::shared_ptr<PageTray> tray_with_id(Document& document, std::string_view id, Rid* rid = nullptr) {
    for (auto& [key, resource] : document.resources) {
        if (auto* tray = std::get_if<std::shared_ptr<PageTray>>(&resource);
            tray != nullptr && (*tray)->id == id) {
            if (rid != nullptr) {
                *rid = key;
            }
            return *tray;
        }
    }
    return nullptr;
}

// Handles the page's tray commands against the shared resource table. Each handler gets the
// calling document's table.
class TrayPlugin final : public Plugin {
  public:
    explicit TrayPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    std::string_view name() const override { return "tray"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        // These commands are refused before the lookup below, so the page gets an
        // unsupported-command answer instead of the command counting as not handled.
        if (command == "set_temp_dir_path" || command == "set_icon_as_template" ||
            command == "set_icon_with_as_template") {
            invoke.reject(unsupported_command(invoke, "tray"));
            return true;
        }
        using Handler = Answer (TrayPlugin::*)(const Invoke&, const std::shared_ptr<Document>&);
        // Built once for the process. Every set_* command goes to change, which branches on the
        // command name again.
        static const std::map<std::string, Handler, std::less<>> handlers = {
            {"new", &TrayPlugin::make},
            {"get_by_id", &TrayPlugin::get_by_id},
            {"remove_by_id", &TrayPlugin::remove_by_id},
            {"set_icon", &TrayPlugin::change},
            {"set_menu", &TrayPlugin::change},
            {"set_tooltip", &TrayPlugin::change},
            {"set_title", &TrayPlugin::change},
            {"set_visible", &TrayPlugin::change},
            {"set_show_menu_on_left_click", &TrayPlugin::change},
        };
        auto it = handlers.find(command);
        // False means the command is not one of this group's.
        if (it == handlers.end()) {
            return false;
        }
        // The document's table is fetched only once the command is known, so an unknown command
        // never makes a table.
        auto document = table_->document(invoke.document());
        if (!document) {
            invoke.reject(document.error().message);
            return true;
        }
        answer(invoke, (this->*(it->second))(invoke, *document));
        return true;
    }

  private:
    // Accepts null (no menu: an empty pointer), a rid, or an array whose first element is the rid,
    // as in [5, "Menu"], which gives rid 5. An empty array is checked as a rid itself and is
    // refused. The rid must fit 32 bits. A resource that is an item rather than a Menu or Submenu
    // is refused with its kind name.
    static Result<std::shared_ptr<MenuNode>> menu_ref(const Invoke& invoke, Document& document,
                                                      const json& value) {
        if (value.is_null()) {
            return std::shared_ptr<MenuNode>();
        }
        const json rid = value.is_array() && !value.empty() ? value.at(0) : value;
        if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() > 0xFFFFFFFFu) {
            return Error{wrong_type(invoke, "menu", "the rid of a menu, or null")};
        }
        auto menu =
            ResourceTable::get<MenuNode>(document, static_cast<Rid>(rid.get<std::uint64_t>()), "a menu");
        // A failed lookup from get is not checked here and is returned unchanged below.
        if (menu && !(*menu)->holds_items()) {
            return Error{"resource " + std::to_string(rid.get<std::uint64_t>()) + " is a " +
                         std::string(kind_name((*menu)->kind)) + ", not a menu"};
        }
        return menu;
    }

    // Hands the tray's current menu to the platform again and rebuilds the item keys in `shown`.
    // If unfolding fails, the icon shows no menu.
    static void show_menu(PageTray& tray) {
        if (!tray.menu) {
            tray.shown.clear();
            tray.icon->set_menu(std::nullopt);
            return;
        }
        Result<Menu> menu = menu_to_show(*tray.menu, tray.shown);
        tray.icon->set_menu(menu ? std::optional<Menu>(std::move(*menu)) : std::nullopt);
    }

    // Checks every option before anything is made. It creates the platform icon only after the
    // options, menu and handler pass, and adds the tray to the table last.
    Answer make(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        const json* given = find_arg(invoke, "options");
        const json options = given != nullptr && !given->is_null() ? *given : json::object();
        if (!options.is_object()) {
            return Error{wrong_type(invoke, "options", "an object")};
        }
        // An absent key counts as false. Any other value, true or even a non-boolean, is refused.
        if (options.value("iconAsTemplate", json(false)) != json(false)) {
            return Error{unsupported_on_platform("a template tray icon")};
        }
        if (options.contains("tempDirPath") && !options.at("tempDirPath").is_null()) {
            return Error{unsupported_on_platform("a folder for tray icon files")};
        }
        // The bound is checked before the icon is built. Example: with 8 icons already made, a
        // ninth is refused.
        if (document->tray_icons >= ResourceTable::kMaxTrayIcons) {
            return Error{"too many tray icons: a page holds at most " +
                         std::to_string(ResourceTable::kMaxTrayIcons)};
        }
        auto tray = std::make_shared<PageTray>();
        TrayIconOptions settings;
        // A null id counts as absent, and the tray layer then picks one. An id that one of this
        // page's icons already has is refused.
        if (options.contains("id") && !options.at("id").is_null()) {
            Result<std::string> id = bounded_text(invoke, "id", options.at("id"));
            if (!id) {
                return id.error();
            }
            if (tray_with_id(*document, *id)) {
                return Error{"a tray icon with id " + *id + " already exists"};
            }
            settings.id = std::move(*id);
        }
        if (options.contains("icon")) {
            Result<std::shared_ptr<const Image>> icon =
                image_ref(invoke, *document, "icon", options.at("icon"));
            if (!icon) {
                return icon.error();
            }
            // image_ref may give an empty pointer, and then the icon is made without an image.
            if (*icon) {
                settings.icon = **icon;
            }
        }
        // Tooltip and title share the same bounded-text check. A null value leaves that setting
        // unset.
        for (const char* key : {"tooltip", "title"}) {
            if (options.contains(key) && !options.at(key).is_null()) {
                Result<std::string> text = bounded_text(invoke, key, options.at(key));
                if (!text) {
                    return text.error();
                }
                (std::string_view(key) == "tooltip" ? settings.tooltip : settings.title) = std::move(*text);
            }
        }
        // Both keys set the same flag and are read in this order, so when both are present
        // showMenuOnLeftClick wins. Example: {menuOnLeftClick: true, showMenuOnLeftClick: false}
        // gives false. A non-boolean value, null included, is refused.
        for (const char* key : {"menuOnLeftClick", "showMenuOnLeftClick"}) {
            if (options.contains(key)) {
                if (!options.at(key).is_boolean()) {
                    return Error{wrong_type(invoke, key, "a boolean")};
                }
                settings.menu_on_left_click = options.at(key).get<bool>();
            }
        }
        if (options.contains("menu")) {
            Result<std::shared_ptr<MenuNode>> menu = menu_ref(invoke, *document, options.at("menu"));
            if (!menu) {
                return menu.error();
            }
            tray->menu = std::move(*menu);
        }
        // Unfolding now refuses a menu that is too deep or too large before any platform icon
        // exists. The same pass fills tray->shown with the keys that on_menu_event looks up.
        if (tray->menu) {
            Result<Menu> menu = menu_to_show(*tray->menu, tray->shown);
            if (!menu) {
                return menu.error();
            }
            settings.menu = std::move(*menu);
        }
        std::uint32_t handler = 0;
        // An absent or null handler leaves 0, and then no icon-event callback is installed.
        if (const json* value = find_arg(invoke, "handler"); value != nullptr && !value->is_null()) {
            Result<std::uint32_t> id = id_arg(invoke, "handler");
            if (!id) {
                return id.error();
            }
            handler = *id;
        }
        tray->handler = handler;
        // The callbacks hold only weak pointers and the document id, so the platform icon keeps
        // neither the app state, the document nor the tray alive. Events that arrive after these
        // are gone are dropped.
        std::weak_ptr<AppState> state = state_of(invoke);
        std::weak_ptr<Document> weak_document = document;
        std::weak_ptr<PageTray> weak_tray = tray;
        const DocumentId document_id = invoke.document();
        if (handler != 0) {
            settings.on_icon_event = [state, document_id, handler](const TrayIconEvent& event) {
                if (std::shared_ptr<AppState> app = state.lock()) {
                    app->call_page_callback(document_id, handler, event_json(event));
                }
            };
        }
        // Installed even without a menu, since set_menu can add one later. The event's id is
        // looked up among the keys of the menu last handed to the platform. Unknown keys, and
        // items that no longer exist, are ignored.
        settings.on_menu_event = [state, document_id, weak_document, weak_tray](const MenuEvent& event) {
            std::shared_ptr<PageTray> held = weak_tray.lock();
            if (!held) {
                return;
            }
            auto it = held->shown.find(event.id);
            if (it == held->shown.end()) {
                return;
            }
            if (std::shared_ptr<MenuNode> item = it->second.lock()) {
                activate_menu_item(state, document_id, weak_document, item);
            }
        };
        Result<std::shared_ptr<TrayIcon>> icon =
            state_of(invoke)->backend->create_tray_icon(std::move(settings));
        if (!icon) {
            return icon.error();
        }
        tray->icon = std::move(*icon);
        // Taken from the created icon, so it holds the tray layer's id when the options gave none.
        tray->id = tray->icon->id();
        Result<Rid> rid = ResourceTable::add(*document, tray);
        if (!rid) {
            return rid.error();
        }
        return json::array({*rid, tray->id});
    }

    // Answers null when none of this page's icons has that id. Rids start at 1, so the 0 start
    // value is never answered.
    Answer get_by_id(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<std::string> id = text_arg(invoke, "id");
        if (!id) {
            return id.error();
        }
        Rid rid = 0;
        return tray_with_id(*document, *id, &rid) ? json(rid) : json(nullptr);
    }

    // Releases the icon through the same close as the page's `resources|close`, so it leaves the
    // table with its rid.
    Answer remove_by_id(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<std::string> id = text_arg(invoke, "id");
        if (!id) {
            return id.error();
        }
        Rid rid = 0;
        if (!tray_with_id(*document, *id, &rid)) {
            return Error{"no tray icon with id " + *id + " made by this page"};
        }
        if (Status closed = ResourceTable::close(*document, rid); !closed) {
            return closed.error();
        }
        return json(nullptr);
    }

    // The rid must name a tray icon of this document. Any other resource, or a missing one, is
    // refused with get's text.
    Answer change(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<std::uint32_t> rid = id_arg(invoke, "rid");
        if (!rid) {
            return rid.error();
        }
        auto found = ResourceTable::get<PageTray>(*document, *rid, "a tray icon");
        if (!found) {
            return found.error();
        }
        PageTray& tray = **found;
        const std::string& command = invoke.command();
        if (command == "set_icon") {
            const json* value = find_arg(invoke, "icon");
            Result<std::shared_ptr<const Image>> icon =
                image_ref(invoke, *document, "icon", value ? *value : json());
            if (!icon) {
                return icon.error();
            }
            tray.icon->set_icon(*icon ? std::optional<Image>(**icon) : std::nullopt);
        } else if (command == "set_menu") {
            const json* value = find_arg(invoke, "menu");
            Result<std::shared_ptr<MenuNode>> menu = menu_ref(invoke, *document, value ? *value : json());
            if (!menu) {
                return menu.error();
            }
            // The new menu is unfolded into a throwaway key map first, so a failing menu leaves
            // tray.menu and tray.shown untouched. show_menu then rebuilds the real keys. A null
            // menu skips the check and removes the menu.
            if (*menu) {
                ShownItems check;
                if (Result<Menu> shown = menu_to_show(**menu, check); !shown) {
                    return shown.error();
                }
            }
            tray.menu = std::move(*menu);
            show_menu(tray);
        } else if (command == "set_tooltip" || command == "set_title") {
            const std::string_view key = command == "set_tooltip" ? "tooltip" : "title";
            // The optional result goes to the icon as it is, for both tooltip and title.
            Result<std::optional<std::string>> text = optional_text_arg(invoke, key);
            if (!text) {
                return text.error();
            }
            if (command == "set_tooltip") {
                tray.icon->set_tooltip(std::move(*text));
            } else {
                tray.icon->set_title(std::move(*text));
            }
        } else {
            // The remaining commands are set_visible and set_show_menu_on_left_click. The latter
            // reads its value from the key onLeft.
            const std::string_view key = command == "set_visible" ? "visible" : "onLeft";
            Result<bool> value = bool_arg(invoke, key);
            if (!value) {
                return value.error();
            }
            if (command == "set_visible") {
                tray.icon->set_visible(*value);
            } else {
                tray.icon->set_menu_on_left_click(*value);
            }
        }
        return json(nullptr);
    }

    std::shared_ptr<ResourceTable> table_;
};

}  // namespace

// Gives the tray group's plugin, sharing the table with the other resource plugins that are handed
// the same table.
std::unique_ptr<Plugin> make_tray_plugin(std::shared_ptr<ResourceTable> table) {
    return std::make_unique<TrayPlugin>(std::move(table));
}

}  // namespace fw::detail
