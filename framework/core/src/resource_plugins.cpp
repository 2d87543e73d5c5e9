// The `resources` group, the argument readers of the resource groups, and their registration.

#include "resource_plugins.hpp"

#include "app_state.hpp"
#include "framework/backend.hpp"
#include "framework/command_args.hpp"

namespace fw::detail {

using nlohmann::json;

namespace {

// `resources|close` {rid}: releases one of the document's resources. Ends each document's table with it.
class ResourcesPlugin final : public Plugin {
  public:
    explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    std::string_view name() const override { return "resources"; }

    // Answers only "close"; for any other command it returns false and leaves the invoke
    // unanswered.
    bool handle(Invoke invoke) override {
        if (invoke.command() != "close") {
            return false;
        }
        answer(invoke, close(invoke));
        return true;
    }

    void on_document_ended(DocumentId document) override { table_->end(document); }

  private:
    // The call's document is looked up, and created if the page had none yet, before the rid is
    // closed; a successful close resolves the call with JSON null.
    Answer close(const Invoke& invoke) {
        Result<std::uint32_t> rid = id_arg(invoke, "rid");
        if (!rid) {
            return rid.error();
        }
        auto document = table_->document(invoke.document());
        if (!document) {
            return document.error();
        }
        if (Status closed = ResourceTable::close(**document, *rid); !closed) {
            return closed.error();
        }
        return json(nullptr);
    }

    std::shared_ptr<ResourceTable> table_;
};

}  // namespace

// All four groups share the same table, so rids made through one group are found by the others,
// and ending a document through `resources` empties it for all of them.
void add_resource_plugins(std::vector<std::unique_ptr<Plugin>>& plugins) {
    auto table = std::make_shared<ResourceTable>();
    plugins.push_back(make_image_plugin(table));
    plugins.push_back(make_menu_plugin(table));
    plugins.push_back(make_tray_plugin(table));
    plugins.push_back(std::make_unique<ResourcesPlugin>(table));
}

std::unique_ptr<Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> table) {
    return std::make_unique<ResourcesPlugin>(std::move(table));
}

void answer(Invoke& invoke, const Answer& result) {
    if (result) {
        invoke.resolve(*result);
    } else {
        invoke.reject(result.error().message);
    }
}

// Arguments that are not a JSON object count as having no keys, so every key reads as missing.
const json* find_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    if (!args.is_object()) {
        return nullptr;
    }
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Result<std::string> bounded_text(const Invoke& invoke, std::string_view key, const json& value) {
    if (!value.is_string()) {
        return Error{wrong_type(invoke, key, "a string")};
    }
    const auto& text = value.get_ref<const std::string&>();
    // The limit counts bytes, not characters; a text of exactly kMaxTextBytes passes.
    if (text.size() > ResourceTable::kMaxTextBytes) {
        return Error{wrong_type(
            invoke, key, "a string of at most " + std::to_string(ResourceTable::kMaxTextBytes) + " bytes")};
    }
    return text;
}

Result<std::string> text_arg(const Invoke& invoke, std::string_view key) {
    const json* value = find_arg(invoke, key);
    if (value == nullptr) {
        return Error{missing_key(invoke, key)};
    }
    return bounded_text(invoke, key, *value);
}

Result<std::optional<std::string>> optional_text_arg(const Invoke& invoke, std::string_view key) {
    const json* value = find_arg(invoke, key);
    // Absent and null both give nullopt, but a present value of any type other than string is
    // still rejected.
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>();
    }
    Result<std::string> text = bounded_text(invoke, key, *value);
    if (!text) {
        return text.error();
    }
    return std::optional<std::string>(std::move(*text));
}

Result<std::shared_ptr<const Image>> image_ref(const Invoke& invoke, ResourceTable::Document& document,
                                               std::string_view key, const json& value) {
    if (value.is_null()) {
        return std::shared_ptr<const Image>();
    }
    // Only a non-negative integer that fits in 32 bits passes; negative, fractional or larger
    // numbers and other types get the type rejection.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        return Error{wrong_type(invoke, key,
                                "the id of an image made by image.new, image.fromBytes or "
                                "image.fromPath")};
    }
    return ResourceTable::get<const Image>(document, static_cast<Rid>(value.get<std::uint64_t>()),
                                           "an image");
}

std::string unsupported_command(const Invoke& invoke, std::string_view group) {
    return unsupported_on_platform(std::string(group) + "|" + invoke.command());
}

void activate_menu_item(const std::weak_ptr<AppState>& state, DocumentId document_id,
                        const std::weak_ptr<ResourceTable::Document>& document,
                        const std::shared_ptr<MenuNode>& item) {
    // The document and the app are held weakly: once the document has ended, activation does
    // nothing, and once the app state is gone the callback is skipped.
    std::shared_ptr<ResourceTable::Document> held = document.lock();
    if (!held) {
        return;
    }
    // The mark flips before the tray menus are rebuilt and before the callback runs, so both see
    // the new state. A handler of 0 means there is no callback.
    if (item->kind == MenuNode::Kind::Check) {
        item->checked = !item->checked;
        refresh_tray_menus(*held);
    }
    if (item->handler != 0) {
        if (std::shared_ptr<AppState> app = state.lock()) {
            app->call_page_callback(document_id, item->handler, item->id);
        }
    }
}

void refresh_tray_menus(ResourceTable::Document& document) {
    for (auto& [rid, resource] : document.resources) {
        auto* tray = std::get_if<std::shared_ptr<PageTray>>(&resource);
        if (tray == nullptr || !(*tray)->menu) {
            continue;
        }
        // Each tray rebuilds its shown-items map. When the menu no longer unfolds (too deep or too
        // many items), the icon is handed no menu instead of an outdated one.
        Result<Menu> menu = menu_to_show(*(*tray)->menu, (*tray)->shown);
        (*tray)->icon->set_menu(menu ? std::optional<Menu>(std::move(*menu)) : std::nullopt);
    }
}

// Returns a reference to the state held by the app behind the invoke, not a copy.
const std::shared_ptr<AppState>& state_of(const Invoke& invoke) {
    return invoke.app().state();
}

}  // namespace fw::detail
