#pragma once

// The built-in command groups over the pages' resource table: `image`, `menu`, `tray` and `resources`, with
// the argument readers they share. All four hold one ResourceTable; `resources` ends a document's table when
// the document ends.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/invoke.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"
#include "resource_table.hpp"

namespace fw::detail {

struct AppState;

// Adds the four groups, sharing one table.
void add_resource_plugins(std::vector<std::unique_ptr<Plugin>>& plugins);

std::unique_ptr<Plugin> make_image_plugin(std::shared_ptr<ResourceTable> table);
std::unique_ptr<Plugin> make_menu_plugin(std::shared_ptr<ResourceTable> table);
std::unique_ptr<Plugin> make_tray_plugin(std::shared_ptr<ResourceTable> table);
std::unique_ptr<Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> table);

// What a command gives back: the value the page's call resolves with, or the text it rejects with.
using Answer = Result<nlohmann::json>;
void answer(Invoke& invoke, const Answer& result);

// Argument readers: the value of `key`, or the rejection text of command_args.hpp.
const nlohmann::json* find_arg(const Invoke& invoke, std::string_view key);
// A text of at most ResourceTable::kMaxTextBytes.
Result<std::string> text_arg(const Invoke& invoke, std::string_view key);
// Absent or null: nullopt.
Result<std::optional<std::string>> optional_text_arg(const Invoke& invoke, std::string_view key);
Result<std::string> bounded_text(const Invoke& invoke, std::string_view key, const nlohmann::json& value);

// The image that `value` names: an image's rid in the document; null gives null.
Result<std::shared_ptr<const Image>> image_ref(const Invoke& invoke, ResourceTable::Document& document,
                                               std::string_view key, const nlohmann::json& value);

// "menu|set_as_windows_menu_for_nsapp is unsupported on this platform"-style rejection for the command.
std::string unsupported_command(const Invoke& invoke, std::string_view group);

// An item of a menu on show was activated: a check item flips its mark, the item's page callback gets its
// id, and the document's tray menus show the new state.
void activate_menu_item(const std::weak_ptr<AppState>& state, DocumentId document_id,
                        const std::weak_ptr<ResourceTable::Document>& document,
                        const std::shared_ptr<MenuNode>& item);
// Hands every tray icon of the document its menu as it is now.
void refresh_tray_menus(ResourceTable::Document& document);

// The application state behind the call.
const std::shared_ptr<AppState>& state_of(const Invoke& invoke);

}  // namespace fw::detail
