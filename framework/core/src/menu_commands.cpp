// The `menu` group: menus, submenus and items made by a page, held in its document's resource table.
//
// new {kind, options, handler} -> [rid, id]: kind "Menu", "Submenu", "MenuItem", "Check", "Icon" or
//   "Predefined"; options {id, text, enabled, accelerator, checked, icon (an image rid), items, item
//   ("Separator")}; handler: a page callback that gets the item's id on each activation (also for the items
//   made from options.items, which are option objects or [rid, kind] pairs of existing items).
// append / prepend {rid, items}, insert {rid, items, position}, remove {rid, item: [rid, kind]},
// remove_at {rid, position} -> [rid, id, kind] | null, items {rid} -> [[rid, id, kind]...],
// get {rid, id} -> [rid, id, kind] | null, popup {rid, window, at: {x, y} | {Logical|Physical: {x, y}} |
// null}, text / set_text, is_enabled / set_enabled, is_checked / set_checked, set_accelerator, set_icon {rid,
// ...}.
//
// The program's windows have no menu bar a page may set, and this platform has no application menu:
// set_as_window_menu, set_as_app_menu, create_default and the two macOS-only commands are refused.

#include <set>
#include <unordered_map>

#include "app_state.hpp"
#include "framework/accelerator.hpp"
#include "framework/backend.hpp"
#include "framework/command_args.hpp"
#include "resource_plugins.hpp"

namespace fw::detail {

using nlohmann::json;
using Kind = MenuNode::Kind;
using Document = ResourceTable::Document;
using NodePtr = std::shared_ptr<MenuNode>;

namespace {

// Compares the name with kind_name of each of the six kinds; a name that matches none gives
// nullopt.
std::optional<Kind> kind_from_name(const std::string& name) {
    for (const Kind kind :
         {Kind::Menu, Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon, Kind::Predefined}) {
        if (kind_name(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

// The kind of an item given by its options alone, as in options.items.
Kind kind_from_options(const json& options) {
    // The keys are tested in this order, so options holding both items and checked make a Submenu,
    // not a Check.
    if (options.contains("items")) {
        return Kind::Submenu;
    }
    if (options.contains("item")) {
        return Kind::Predefined;
    }
    if (options.contains("checked")) {
        return Kind::Check;
    }
    if (options.contains("icon")) {
        return Kind::Icon;
    }
    return Kind::Item;
}

json describe(Rid rid, const MenuNode& node) {
    // This is the [rid, id, kind] triple the page gets back from remove_at, items and get.
    return json::array({rid, node.id, kind_name(node.kind)});
}

// Whether `inner` is `outer` or lies somewhere inside it.
bool reaches(const NodePtr& outer, const MenuNode* inner, std::set<const MenuNode*>& seen) {
    if (outer.get() == inner) {
        return true;
    }
    // seen makes each node be searched only once. Because of this, a node shared by several menus
    // is not searched again, and a graph that already loops still ends.
    if (!seen.insert(outer.get()).second) {
        return false;
    }
    for (const NodePtr& item : outer->items) {
        if (reaches(item, inner, seen)) {
            return true;
        }
    }
    return false;
}

// Levels of submenus inside the node (0 for an item or an empty menu).
std::size_t height(const MenuNode& node, std::unordered_map<const MenuNode*, std::size_t>& known) {
    // Results are remembered in known, so a shared node is measured once for each map. For
    // example, a submenu holding a submenu of plain items has height 1 + 0 = 1.
    if (auto it = known.find(&node); it != known.end()) {
        return it->second;
    }
    std::size_t levels = 0;
    for (const NodePtr& item : node.items) {
        if (item->holds_items()) {
            levels = std::max(levels, 1 + height(*item, known));
        }
    }
    known[&node] = levels;
    return levels;
}

// Serves the menu commands for one page's document at a time. handle picks a member function by
// the command's name and runs it on the calling document's resources. After a change succeeds, it
// refreshes the tray menus.
class MenuPlugin final : public Plugin {
  public:
    explicit MenuPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    std::string_view name() const override { return "menu"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        // These commands are answered with a refusal rather than reported as unhandled.
        if (command == "create_default" || command == "set_as_app_menu" ||
            command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
            invoke.reject(unsupported_command(invoke, "menu"));
            return true;
        }
        if (command == "set_as_window_menu") {
            invoke.reject(window_menu_refusal(invoke));
            return true;
        }
        using Handler = Answer (MenuPlugin::*)(const Invoke&, const std::shared_ptr<Document>&);
        // The map is built once. append, prepend and insert share add_items, which tells them
        // apart by the command's name.
        static const std::map<std::string, Handler, std::less<>> handlers = {
            {"new", &MenuPlugin::make},           {"append", &MenuPlugin::add_items},
            {"prepend", &MenuPlugin::add_items},  {"insert", &MenuPlugin::add_items},
            {"remove", &MenuPlugin::remove},      {"remove_at", &MenuPlugin::remove_at},
            {"items", &MenuPlugin::items},        {"get", &MenuPlugin::get},
            {"popup", &MenuPlugin::popup},        {"text", &MenuPlugin::read},
            {"is_enabled", &MenuPlugin::read},    {"is_checked", &MenuPlugin::read},
            {"set_text", &MenuPlugin::change},    {"set_enabled", &MenuPlugin::change},
            {"set_checked", &MenuPlugin::change}, {"set_accelerator", &MenuPlugin::change},
            {"set_icon", &MenuPlugin::change},
        };
        auto it = handlers.find(command);
        // false reports the command as not handled by this plugin.
        if (it == handlers.end()) {
            return false;
        }
        // If the table cannot give the calling document's resources, the command is answered with
        // its error.
        auto document = table_->document(invoke.document());
        if (!document) {
            invoke.reject(document.error().message);
            return true;
        }
        Answer result = (this->*(it->second))(invoke, *document);
        // Only commands that change a menu, and only when they succeed, refresh the tray menus.
        // new, the reads and popup do not.
        if (result && command != "new" && command != "items" && command != "get" && command != "popup" &&
            command != "text" && command != "is_enabled" && command != "is_checked") {
            refresh_tray_menus(**document);
        }
        answer(invoke, result);
        return true;
    }

  private:
    static std::string window_menu_refusal(const Invoke& invoke) {
        std::string label = invoke.window_label();
        // The refusal names the window argument when that is a string, and the calling window
        // otherwise.
        if (const json* window = find_arg(invoke, "window"); window != nullptr && window->is_string()) {
            label = window->get<std::string>();
        }
        return "the menu of window \"" + label + "\" is the program's: a page cannot set it";
    }

    static Result<NodePtr> node_arg(const Invoke& invoke, Document& document, std::string_view key = "rid") {
        Result<std::uint32_t> rid = id_arg(invoke, key);
        if (!rid) {
            return rid.error();
        }
        return ResourceTable::get<MenuNode>(document, *rid, "a menu or menu item");
    }

    static Result<NodePtr> node_of_kinds(const Invoke& invoke, Document& document,
                                         std::initializer_list<Kind> kinds, std::string_view what) {
        Result<NodePtr> node = node_arg(invoke, document);
        if (!node) {
            return node;
        }
        for (const Kind kind : kinds) {
            if ((*node)->kind == kind) {
                return node;
            }
        }
        // The rid has already been read successfully by node_arg, so reading it again here gives a
        // value to name in the message.
        return Error{"resource " + std::to_string(*id_arg(invoke, "rid")) + " is a " +
                     std::string(kind_name((*node)->kind)) + ", which " + std::string(what)};
    }

    // The node's rid, adding it to the table again when the page has closed it.
    static Result<Rid> rid_for(Document& document, const NodePtr& node) {
        // A node counts as still held only if the entry under its rid holds this very node. After
        // the page closes it, that rid may be free or may hold something else, so the node is
        // added again and its new rid is stored in node->rid.
        auto it = document.resources.find(node->rid);
        if (it != document.resources.end()) {
            if (auto* held = std::get_if<NodePtr>(&it->second); held != nullptr && *held == node) {
                return node->rid;
            }
        }
        Result<Rid> rid = ResourceTable::add(document, node);
        if (rid) {
            node->rid = *rid;
        }
        return rid;
    }

    // Makes a node from its options, with the items of options.items made or found, and adds it.
    static Result<NodePtr> build(const Invoke& invoke, Document& document, Kind kind, const json& options,
                                 std::uint32_t handler, std::size_t depth) {
        if (!options.is_object()) {
            return Error{wrong_type(invoke, "options", "an object")};
        }
        // depth is how many levels of options.items lie above this node. item_list builds each
        // level with depth + 1, so options alone cannot nest past kMaxMenuDepth.
        if (depth > ResourceTable::kMaxMenuDepth) {
            return Error{"menu nests deeper than " + std::to_string(ResourceTable::kMaxMenuDepth) +
                         " submenus"};
        }
        auto node = std::make_shared<MenuNode>();
        node->kind = kind;
        node->handler = handler;
        // The separator is the only predefined item here. Any other name, or a missing item key
        // (read as null), is refused.
        if (kind == Kind::Predefined) {
            const json item = options.value("item", json());
            if (item != "Separator") {
                return Error{unsupported_on_platform("the predefined menu item " + item.dump())};
            }
        }
        if (options.contains("nativeIcon")) {
            return Error{unsupported_on_platform("a native menu icon")};
        }
        // A missing or null text field leaves that field empty. Each given text must pass
        // bounded_text, and an accelerator is stored as written once parse_accelerator accepts it.
        for (const char* key : {"id", "text", "accelerator"}) {
            if (!options.contains(key) || options.at(key).is_null()) {
                continue;
            }
            Result<std::string> text = bounded_text(invoke, key, options.at(key));
            if (!text) {
                return text.error();
            }
            if (std::string_view(key) == "accelerator") {
                if (Result<Accelerator> parsed = parse_accelerator(*text); !parsed) {
                    return parsed.error();
                }
                node->accelerator = std::move(*text);
            } else {
                (std::string_view(key) == "id" ? node->id : node->text) = std::move(*text);
            }
        }
        // The types are checked first because nlohmann's value() throws when a stored value cannot
        // convert to the default's type.
        for (const char* key : {"enabled", "checked"}) {
            if (options.contains(key) && !options.at(key).is_boolean()) {
                return Error{wrong_type(invoke, key, "a boolean")};
            }
        }
        node->enabled = options.value("enabled", true);
        // Only a Check item keeps a check mark; checked on any other kind is ignored.
        node->checked = kind == Kind::Check && options.value("checked", false);
        // An icon is read only for the Icon kind and only when one is given.
        if (kind == Kind::Icon && options.contains("icon")) {
            Result<std::shared_ptr<const Image>> icon =
                image_ref(invoke, document, "icon", options.at("icon"));
            if (!icon) {
                return icon.error();
            }
            node->icon = std::move(*icon);
        }
        // The items are made or found before this node is added, so items made here take lower
        // rids than their parent. All of them are still at or above the first rid of the call.
        if (node->holds_items() && options.contains("items")) {
            Result<std::vector<NodePtr>> items =
                item_list(invoke, document, options.at("items"), handler, depth);
            if (!items) {
                return items.error();
            }
            // already is 0 because a new node holds nothing yet.
            if (Status fits = may_hold(*node, *items, 0); !fits) {
                return fits.error();
            }
            node->items = std::move(*items);
        }
        Result<Rid> rid = ResourceTable::add(document, node);
        if (!rid) {
            return rid.error();
        }
        node->rid = *rid;
        // A node without an id takes its rid as text; for example, rid 7 gives the id "7".
        if (node->id.empty()) {
            node->id = std::to_string(*rid);
        }
        return node;
    }

    // Items given as option objects (made here) or [rid, kind] pairs of existing items.
    static Result<std::vector<NodePtr>> item_list(const Invoke& invoke, Document& document, const json& given,
                                                  std::uint32_t handler, std::size_t depth) {
        if (!given.is_array()) {
            return Error{wrong_type(invoke, "items", "an array of items")};
        }
        // The count is checked before anything is made, so a list that is too long fails without
        // creating any nodes.
        if (given.size() > ResourceTable::kMaxMenuItems) {
            return Error{too_many_items_text()};
        }
        std::vector<NodePtr> items;
        for (const json& entry : given) {
            // An array whose first element is an unsigned number that fits in 32 bits refers to an
            // existing node. Only that element is read, so the kind written after it is neither
            // used nor checked.
            if (entry.is_array() && !entry.empty() && entry.at(0).is_number_unsigned() &&
                entry.at(0).get<std::uint64_t>() <= 0xFFFFFFFFu) {
                auto found = ResourceTable::get<MenuNode>(
                    document, static_cast<Rid>(entry.at(0).get<std::uint64_t>()), "a menu item");
                if (!found) {
                    return found.error();
                }
                items.push_back(std::move(*found));
            } else if (entry.is_object()) {
                Result<NodePtr> made =
                    build(invoke, document, kind_from_options(entry), entry, handler, depth + 1);
                if (!made) {
                    return made.error();
                }
                items.push_back(std::move(*made));
            } else {
                return Error{wrong_type(invoke, "items", "an array of item options or [rid, kind] pairs")};
            }
        }
        return items;
    }

    // A menu call that failed part way: releases the nodes it had made (every rid from `first` on), so that
    // none of them waits in the table for the document to end.
    static void release_made(Document& document, Rid first) {
        if (first == 0) {
            return;  // no rid was left to make anything with
        }
        // Every rid handed out during the failed call is at or above first, so closing each entry
        // from first on undoes them. The iterator moves on before close, so the entry that close
        // removes is no longer the one the iterator points to.
        for (auto it = document.resources.lower_bound(first); it != document.resources.end();) {
            const Rid rid = (it++)->first;
            (void)ResourceTable::close(document, rid);
        }
    }

    static std::string too_many_items_text() {
        return "too many menu items: a menu or submenu holds at most " +
               std::to_string(ResourceTable::kMaxMenuItems);
    }

    // Whether `menu`, which holds `already` items, may take these.
    static Status may_hold(const MenuNode& menu, const std::vector<NodePtr>& items, std::size_t already) {
        // already is the menu's current count; for example, 3 items held plus 2 new ones must
        // together stay within kMaxMenuItems.
        if (already + items.size() > ResourceTable::kMaxMenuItems) {
            return Error{too_many_items_text()};
        }
        // One cache of heights serves all the items, since several of them may share the same
        // inner submenus.
        std::unordered_map<const MenuNode*, std::size_t> heights;
        for (const NodePtr& item : items) {
            if (item->kind == Kind::Menu) {
                return Error{"a menu cannot be an item of another menu: make a submenu"};
            }
            std::set<const MenuNode*> seen;
            // An item that reaches the menu would make the menu hold itself, directly or through a
            // submenu.
            if (reaches(item, &menu, seen)) {
                return Error{"a submenu cannot hold itself"};
            }
            // An item that holds items adds its own level on top of its inner height. For example,
            // a submenu whose height is 2 counts 3 against kMaxMenuDepth.
            if (item->holds_items() && 1 + height(*item, heights) > ResourceTable::kMaxMenuDepth) {
                return Error{"menu nests deeper than " + std::to_string(ResourceTable::kMaxMenuDepth) +
                             " submenus"};
            }
        }
        return ok();
    }

    Answer make(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<std::string> kind_text = string_arg(invoke, "kind");
        if (!kind_text) {
            return kind_text.error();
        }
        const std::optional<Kind> kind = kind_from_name(*kind_text);
        if (!kind) {
            return Error{wrong_type(
                invoke, "kind",
                "one of \"Menu\", \"Submenu\", \"MenuItem\", \"Check\", \"Icon\", \"Predefined\"")};
        }
        // 0 stands for no handler. A given, non-null handler must pass id_arg.
        std::uint32_t handler = 0;
        if (const json* given = find_arg(invoke, "handler"); given != nullptr && !given->is_null()) {
            Result<std::uint32_t> id = id_arg(invoke, "handler");
            if (!id) {
                return id.error();
            }
            handler = *id;
        }
        const json* options = find_arg(invoke, "options");
        // The first free rid is remembered so that every node made before a failure, including
        // those made from options.items, can be released.
        const Rid first = document->next_rid;
        Result<NodePtr> node =
            build(invoke, *document, *kind, options != nullptr ? *options : json::object(), handler, 0);
        if (!node) {
            release_made(*document, first);
            return node.error();
        }
        return json::array({(*node)->rid, (*node)->id});
    }

    Answer add_items(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        // A lone [rid, kind] pair is recognised by a number in its first place, and a lone options
        // object by being an object. Anything else goes to item_list as it is, and item_list
        // refuses whatever is not an array.
        const json* given = find_arg(invoke, "items");
        if (given == nullptr) {
            return Error{missing_key(invoke, "items")};
        }
        // One item alone is taken as a list of one.
        const json list = given->is_array() && !given->empty() && given->at(0).is_number()
                              ? json::array({*given})
                          : given->is_object() ? json::array({*given})
                                               : *given;
        std::vector<NodePtr>& held = (*menu)->items;
        // append places the items after the last one, prepend before the first, and insert at
        // position, which may equal the item count.
        std::size_t position = invoke.command() == "append" ? held.size() : 0;
        if (invoke.command() == "insert") {
            Result<std::uint32_t> at = id_arg(invoke, "position");
            if (!at) {
                return at.error();
            }
            if (*at > held.size()) {
                return Error{"position " + std::to_string(*at) + " is past the end of the menu's " +
                             std::to_string(held.size()) + " items"};
            }
            position = *at;
        }
        const Rid first = document->next_rid;
        // Items made here take the menu's handler and start again at depth 0. may_hold then checks
        // the real nesting.
        Result<std::vector<NodePtr>> items = item_list(invoke, *document, list, (*menu)->handler, 0);
        if (!items) {
            release_made(*document, first);
            return items.error();
        }
        // The limits are checked only after the items exist, so a refusal must also release the
        // ones just made.
        if (Status fits = may_hold(**menu, *items, held.size()); !fits) {
            release_made(*document, first);
            return fits.error();
        }
        // held has not changed since position was checked against its size, so the iterator
        // arithmetic stays within the vector.
        held.insert(held.begin() + static_cast<std::ptrdiff_t>(position), items->begin(), items->end());
        return json(nullptr);
    }

    Answer remove(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        const json* item = find_arg(invoke, "item");
        if (item == nullptr) {
            return Error{missing_key(invoke, "item")};
        }
        // The item may be a [rid, kind] pair or a bare rid; only the rid is used.
        const json rid = item->is_array() && !item->empty() ? item->at(0) : *item;
        if (!rid.is_number_unsigned() || rid.get<std::uint64_t>() > 0xFFFFFFFFu) {
            return Error{wrong_type(invoke, "item", "a [rid, kind] pair")};
        }
        auto found = ResourceTable::get<MenuNode>(*document, static_cast<Rid>(rid.get<std::uint64_t>()),
                                                  "a menu item");
        if (!found) {
            return found.error();
        }
        std::vector<NodePtr>& held = (*menu)->items;
        // When the same node sits in the menu more than once, only its first occurrence is
        // removed.
        auto it = std::find(held.begin(), held.end(), *found);
        if (it == held.end()) {
            return Error{"the item is not in this menu"};
        }
        // The node leaves the menu but stays in the resource table under its rid.
        held.erase(it);
        return json(nullptr);
    }

    Answer remove_at(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        Result<std::uint32_t> position = id_arg(invoke, "position");
        if (!position) {
            return position.error();
        }
        std::vector<NodePtr>& held = (*menu)->items;
        // A position at or past the end is answered with null rather than an error.
        if (*position >= held.size()) {
            return json(nullptr);
        }
        NodePtr item = held[*position];
        held.erase(held.begin() + *position);
        // The page may have closed this item while it was still in the menu, so rid_for gives it
        // back a rid the page can use.
        Result<Rid> rid = rid_for(*document, item);
        if (!rid) {
            return rid.error();
        }
        return describe(*rid, *item);
    }

    Answer items(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        json list = json::array();
        // Each item goes through rid_for, so items the page had closed are added to the table
        // again.
        for (const NodePtr& item : (*menu)->items) {
            Result<Rid> rid = rid_for(*document, item);
            if (!rid) {
                return rid.error();
            }
            list.push_back(describe(*rid, *item));
        }
        return list;
    }

    Answer get(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        Result<std::string> id = text_arg(invoke, "id");
        if (!id) {
            return id.error();
        }
        // Only the menu's direct items are searched, and the first one with a matching id is
        // returned; submenus are not entered.
        for (const NodePtr& item : (*menu)->items) {
            if (item->id == *id) {
                Result<Rid> rid = rid_for(*document, item);
                if (!rid) {
                    return rid.error();
                }
                return describe(*rid, *item);
            }
        }
        return json(nullptr);
    }

    static Result<std::optional<MenuPosition>> position_arg(const Invoke& invoke) {
        const json* at = find_arg(invoke, "at");
        if (at == nullptr || at->is_null()) {
            return std::optional<MenuPosition>();
        }
        MenuPosition position;
        const json* point = at;
        // A single-key object named Logical or Physical wraps the point, and its key sets
        // physical. A bare {x, y} leaves physical as MenuPosition starts it.
        if (at->is_object() && at->size() == 1 && (at->contains("Logical") || at->contains("Physical"))) {
            position.physical = at->contains("Physical");
            point = &at->begin().value();
        }
        if (!point->is_object() || !point->contains("x") || !point->contains("y") ||
            !point->at("x").is_number() || !point->at("y").is_number()) {
            return Error{
                wrong_type(invoke, "at", "a position {x, y}, {Logical: {x, y}} or {Physical: {x, y}}")};
        }
        // get<double> also accepts integer coordinates.
        position.x = point->at("x").get<double>();
        position.y = point->at("y").get<double>();
        return std::optional<MenuPosition>(position);
    }

    Answer popup(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        Result<NodePtr> menu =
            node_of_kinds(invoke, *document, {Kind::Menu, Kind::Submenu}, "holds no items");
        if (!menu) {
            return menu.error();
        }
        Result<std::optional<MenuPosition>> at = position_arg(invoke);
        if (!at) {
            return at.error();
        }
        std::string label = invoke.window_label();
        if (const json* window = find_arg(invoke, "window"); window != nullptr && !window->is_null()) {
            Result<std::string> given = bounded_text(invoke, "window", *window);
            if (!given) {
                return given.error();
            }
            label = std::move(*given);
        }
        // shown is passed to menu_to_show and kept by the callback, which looks up each
        // activation's event.id in it.
        auto shown = std::make_shared<ShownItems>();
        Result<Menu> to_show = menu_to_show(**menu, *shown);
        if (!to_show) {
            return to_show.error();
        }
        std::weak_ptr<AppState> state = state_of(invoke);
        std::weak_ptr<Document> weak_document = document;
        const DocumentId document_id = invoke.document();
        // The callback holds the state, the document and each item only weakly, so an open pop-up
        // keeps none of them alive. An activation whose item has since been freed is ignored.
        auto on_activate = [state, weak_document, document_id, shown](const MenuEvent& event) {
            auto it = shown->find(event.id);
            if (it == shown->end()) {
                return;
            }
            if (NodePtr item = it->second.lock()) {
                activate_menu_item(state, document_id, weak_document, item);
            }
        };
        // A new pop-up takes the place of the document's open one.
        document->popup.reset();
        // open stays this error unless with_native finds the window and runs the lambda.
        Result<std::shared_ptr<void>> open = Error{"window " + label + " not found"};
        state_of(invoke)->with_native(
            label, [&](NativeWindow& window) { open = window.popup_menu(*to_show, *at, on_activate); });
        if (!open) {
            return open.error();
        }
        // The handle is kept in document->popup until a later popup resets it.
        document->popup = std::move(*open);
        return json(nullptr);
    }

    Answer read(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        const std::string& command = invoke.command();
        // Only a Check item answers is_checked.
        if (command == "is_checked") {
            Result<NodePtr> item = node_of_kinds(invoke, *document, {Kind::Check}, "has no check mark");
            return item ? Answer(json((*item)->checked)) : Answer(item.error());
        }
        Result<NodePtr> item =
            node_of_kinds(invoke, *document, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon},
                          command == "text" ? "has no text" : "cannot be enabled or disabled");
        if (!item) {
            return item.error();
        }
        return command == "text" ? json((*item)->text) : json((*item)->enabled);
    }

    Answer change(const Invoke& invoke, const std::shared_ptr<Document>& document) {
        const std::string& command = invoke.command();
        if (command == "set_checked") {
            Result<NodePtr> item = node_of_kinds(invoke, *document, {Kind::Check}, "has no check mark");
            if (!item) {
                return item.error();
            }
            // The new state must be given as a boolean under checked.
            Result<bool> checked = bool_arg(invoke, "checked");
            if (!checked) {
                return checked.error();
            }
            (*item)->checked = *checked;
            return json(nullptr);
        }
        if (command == "set_icon") {
            Result<NodePtr> item = node_of_kinds(invoke, *document, {Kind::Icon}, "has no icon");
            if (!item) {
                return item.error();
            }
            const json* icon = find_arg(invoke, "icon");
            // A missing icon argument is passed to image_ref as null.
            Result<std::shared_ptr<const Image>> image =
                image_ref(invoke, *document, "icon", icon != nullptr ? *icon : json());
            if (!image) {
                return image.error();
            }
            (*item)->icon = std::move(*image);
            return json(nullptr);
        }
        if (command == "set_accelerator") {
            Result<NodePtr> item =
                node_of_kinds(invoke, *document, {Kind::Item, Kind::Check, Kind::Icon}, "has no accelerator");
            if (!item) {
                return item.error();
            }
            Result<std::optional<std::string>> accelerator = optional_text_arg(invoke, "accelerator");
            if (!accelerator) {
                return accelerator.error();
            }
            if (*accelerator) {
                if (Result<Accelerator> parsed = parse_accelerator(**accelerator); !parsed) {
                    return parsed.error();
                }
            }
            (*item)->accelerator = accelerator->value_or("");
            return json(nullptr);
        }
        Result<NodePtr> item =
            node_of_kinds(invoke, *document, {Kind::Submenu, Kind::Item, Kind::Check, Kind::Icon},
                          command == "set_text" ? "has no text" : "cannot be enabled or disabled");
        if (!item) {
            return item.error();
        }
        if (command == "set_text") {
            Result<std::string> text = text_arg(invoke, "text");
            if (!text) {
                return text.error();
            }
            (*item)->text = std::move(*text);
        } else {
            Result<bool> enabled = bool_arg(invoke, "enabled");
            if (!enabled) {
                return enabled.error();
            }
            (*item)->enabled = *enabled;
        }
        return json(nullptr);
    }

    // The table through which each document's menu nodes are looked up, added and closed.
    std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<Plugin> make_menu_plugin(std::shared_ptr<ResourceTable> table) {
    return std::make_unique<MenuPlugin>(std::move(table));
}

}  // namespace fw::detail
