#pragma once

// An application on the scripted backend, with a small permission set: a few plugin commands granted to
// every window for local content (pages of https://app.test) and for https://app.test itself.

#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "framework/access.hpp"
#include "framework/app.hpp"

namespace fw::testing {

inline std::shared_ptr<AccessAuthority> make_authority(const std::vector<std::string>& keys) {
    PermissionSet permissions;
    for (const std::string& key : keys) {
        for (const bool remote : {false, true}) {
            AccessGrant grant;
            if (remote) {
                grant.context = GrantContext::remote(*OriginPattern::compile("https://app.test"));
            }
            grant.window_labels.push_back(*GlobPattern::compile("*"));
            permissions.allowed[key].push_back(std::move(grant));
        }
    }
    return std::make_shared<AccessAuthority>(
        build_access_authority(CatalogueTable{}, std::move(permissions), parse_url("https://app.test/")));
}

inline const std::vector<std::string> kGrantedKeys = {
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",  "plugin:event|emit_to",
    "plugin:app|version",  "plugin:app|app_hide",   "plugin:shell|open",  "plugin:echo|answer",
    "plugin:echo|twice",   "plugin:echo|later",     "plugin:echo|silent", "plugin:window|is_visible",
};

inline Context make_context(std::vector<std::string> labels = {"main"}) {
    Context context;
    context.package = {"app.test.id", "Test App", "1.2.3"};
    context.start_url = "https://app.test/";
    for (std::string& label : labels) {
        WindowSpec spec;
        spec.label = std::move(label);
        context.windows.push_back(std::move(spec));
    }
    context.authority = make_authority(kGrantedKeys);
    return context;
}

// Builds the application and runs its start (windows, setup hook) on the scripted loop.
inline App start(AppBuilder builder, std::shared_ptr<FakeWorld> world, Context context = make_context()) {
    Result<App> app = std::move(builder).build(std::move(context), std::make_unique<FakeBackend>(world));
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().message);
    EXPECT_THROW(app->run(), LoopReturned);
    return std::move(*app);
}

inline std::string request(const std::string& command,
                           const nlohmann::json& args = nlohmann::json::object()) {
    return nlohmann::json{{"cmd", command}, {"args", args}}.dump();
}

}  // namespace fw::testing
