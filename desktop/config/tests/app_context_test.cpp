/*
 * Checks that context_thread_body, given an asset table, returns an AppContext whose
 * configuration, package data, icons, assets, page scripts and access authority all come from the
 * program's fixed values. The builder runs once and each member is then inspected, so the test
 * fails if any of those fixed values changes.
 */
#include <gtest/gtest.h>

#include "desktop/app_context.hpp"
#include "desktop/compiled_settings.hpp"
#include "framework/page_scripts.hpp"

namespace {

TEST(AppContext, HoldsEveryMemberBuiltFromTheFixedValues) {
    desktop::AssetTable assets;
    assets.assets["a.txt"] = {1, 2, 3};
    // The table goes in with one entry so the test can see that context.assets hands back the same
    // bytes under the same key.
    const desktop::AppContext context = desktop::context_thread_body(assets);

    const desktop::AppConfiguration& config = context.configuration;
    EXPECT_EQ(config.identity.identifier, "online.quibly.vell");
    ASSERT_EQ(config.app.windows.size(), 1u);
    ASSERT_TRUE(config.build.development_url && config.build.distribution_url);
    EXPECT_EQ(config.build.distribution_url->href(), desktop::web_app_origin_text());
    // Both build URLs must be the same href, the web app origin, so a development build loads the
    // same place as a distribution build.
    EXPECT_EQ(config.build.development_url->href(), config.build.distribution_url->href());
    ASSERT_EQ(config.plugins.size(), 1u);
    EXPECT_TRUE(config.plugins.contains("updater"));

    EXPECT_EQ(context.package.name, "Quibly Vell");
    EXPECT_EQ(context.package.version.to_string(), "2.3.2");
    // The package version must equal the configuration's version string once parsed, which keeps
    // the two from drifting apart.
    EXPECT_EQ(context.package.version, *fw::Version::parse(*config.identity.version));
    EXPECT_EQ(context.package.package_name, "chorvo-desktop");
    EXPECT_FALSE(context.package.authors.empty());
    EXPECT_NE(context.package.description.find("lightweight Chorvo desktop client"), std::string_view::npos);

    EXPECT_FALSE(context.app_icon.has_value());
    EXPECT_FALSE(context.tray_icon.has_value());
    ASSERT_TRUE(context.assets);
    EXPECT_EQ(context.assets->assets.at("a.txt"), (std::vector<std::uint8_t>{1, 2, 3}));

    ASSERT_TRUE(context.page_scripts.has_value());
    ASSERT_EQ(context.page_scripts->size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Compares data() pointers rather than text, so each script must be the same storage that
        // fw::page_scripts() returns.
        EXPECT_EQ((*context.page_scripts)[i].data(), fw::page_scripts()[i].data());
    }

    // These counts are the same 14 catalogues and 116 allowed commands checked in the catalogue
    // and permission-set tests.
    EXPECT_EQ(context.authority.catalogues().size(), 14u);
    EXPECT_EQ(context.authority.permissions().allowed.size(), 116u);
    // The configured origin is local content for the authority.
    EXPECT_TRUE(context.authority.is_local_content(std::string(desktop::web_app_origin_text()) + "x?y#z"));
}

}  // namespace
