/*
 * Checks the permission set that build_permission_set makes from the real catalogues and a remote
 * origin. It covers the exact commands allowed for window "main", the number and order of grants
 * per command, and that nothing is denied or scoped. Two further tests show the remote grants
 * following whatever origin is passed, and the build failing when that origin cannot be turned
 * into a pattern.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/permission_catalogues.hpp"
#include "desktop/permission_set.hpp"

namespace {

// Given without a trailing slash; the remote grants must hand this exact text back from source().
constexpr const char* kRemote = "https://app.chorvo.example";

// The commands window "main" is granted, by plugin.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "toolkit_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title",
                "set_fullscreen",     "start_dragging",     "toggle_maximize"}},
};

// These five commands are expected to carry four grants (two local, two remote); every other
// granted command carries two. That gives 5×4 + 111×2 = 242.
const std::set<std::string> kFourGrants = {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                           "plugin:event|unlisten", "plugin:window|is_fullscreen"};

TEST(PermissionSet, IsExactlyTheGrantedTableWithItsGrantLists) {
    auto set = desktop::build_permission_set(desktop::build_permission_catalogues(), kRemote);
    ASSERT_TRUE(set.ok()) << set.error().message;

    std::vector<std::string> expected_keys;
    // Builds "plugin:<plugin>|<command>" keys and sorts them. Comparing with the set's keys
    // therefore requires allowed to iterate in sorted key order.
    for (const auto& [plugin, commands] : kGranted) {
        for (const auto& command : commands) {
            expected_keys.push_back("plugin:" + plugin + "|" + command);
        }
    }
    std::sort(expected_keys.begin(), expected_keys.end());
    std::vector<std::string> keys;
    for (const auto& [key, grants] : set->allowed) {
        keys.push_back(key);
    }
    // 116 is the sum of the command lists in kGranted.
    ASSERT_EQ(keys.size(), 116u);
    EXPECT_EQ(keys, expected_keys);

    std::size_t grant_count = 0;
    for (const auto& [key, grants] : set->allowed) {
        ASSERT_EQ(grants.size(), kFourGrants.contains(key) ? 4u : 2u) << key;
        grant_count += grants.size();
        for (std::size_t i = 0; i < grants.size(); ++i) {
            const fw::AccessGrant& grant = grants[i];
            // Grants alternate local then remote, so even indexes must be Local with no origin and
            // odd indexes Remote with one.
            const bool remote = i % 2 == 1;
            EXPECT_EQ(grant.context.kind,
                      remote ? fw::GrantContext::Kind::Remote : fw::GrantContext::Kind::Local);
            EXPECT_EQ(grant.context.origin.has_value(), remote);
            if (remote) {
                EXPECT_EQ(grant.context.origin->source(), kRemote);
            }
            ASSERT_EQ(grant.window_labels.size(), 1u);
            EXPECT_EQ(grant.window_labels[0].source(), "main");
            EXPECT_TRUE(grant.webview_labels.empty());
            EXPECT_FALSE(grant.scope.has_value());
        }
    }
    // One label glob per grant and one origin pattern per remote grant.
    EXPECT_EQ(grant_count, 242u);
    // Nothing is denied or scoped, and there is no command manifest of the program's own.
    EXPECT_TRUE(set->denied.empty());
    EXPECT_TRUE(set->command_scopes.empty());
    EXPECT_TRUE(set->global_scopes.empty());
    EXPECT_FALSE(set->has_own_command_manifest);
}

TEST(PermissionSet, RemoteGrantsFollowAnotherConfiguredOrigin) {
    // A build against a local test server grants its origin instead.
    auto set = desktop::build_permission_set(desktop::build_permission_catalogues(), "http://127.0.0.1:8123");
    ASSERT_TRUE(set.ok()) << set.error().message;
    // Index 1 is the first remote grant of event|listen, whose origin must be the test server text
    // passed in.
    const auto& remote = set->allowed.at("plugin:event|listen")[1].context.origin;
    ASSERT_TRUE(remote.has_value());
    // The pattern ignores path, query and fragment, but a different port or scheme does not match.
    EXPECT_TRUE(remote->matches(*fw::parse_url("http://127.0.0.1:8123/page?x#y")));
    EXPECT_FALSE(remote->matches(*fw::parse_url("http://127.0.0.1:8124/")));
    EXPECT_FALSE(remote->matches(*fw::parse_url("https://127.0.0.1:8123/")));
}

TEST(PermissionSet, FailsWhenTheRemotePatternDoesNotCompile) {
    // The unclosed IPv6 bracket keeps the origin from compiling into a pattern, so the whole build
    // reports failure.
    auto set = desktop::build_permission_set(desktop::build_permission_catalogues(), "https://[::1");
    EXPECT_FALSE(set.ok());
}

}  // namespace
