/*
 * Checks that a tray icon built through TrayIconBuilder stays with the application after the
 * builder and every handle are gone, that its icon and menu handlers still reach the test, and
 * that destroying the App lets the icon go.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app_fixture.hpp"
#include "framework/tray.hpp"

namespace fw::testing {
namespace {

Result<std::shared_ptr<TrayIcon>> fake_tray_icon(TrayIconOptions options) {
    // This factory is given to build_with in place of a platform icon. FakeTrayIcon keeps the
    // options, so the test can fire the handlers itself.
    return std::shared_ptr<TrayIcon>(std::make_shared<FakeTrayIcon>(std::move(options)));
}

TEST(TrayIconBuilder, TheApplicationKeepsTheIconWithItsHandlersUntilTheAppGoes) {
    auto world = std::make_shared<FakeWorld>();
    // The App is held in an optional, so it can be destroyed at the end while the test keeps
    // observing the icon.
    std::optional<App> app(start(AppBuilder(), world));
    std::vector<std::string> icon_events;
    std::vector<std::string> menu_events;
    std::weak_ptr<TrayIcon> built_icon;
    {
        TrayIconBuilder builder;
        builder.id("main-tray")
            .on_tray_icon_event(
                [&](const TrayIconHandle& icon, const TrayIconEvent&) { icon_events.push_back(icon.id()); })
            .on_menu_event([&](const AppHandle& handle, const MenuEvent& event) {
                // The handle passed to the menu handler must refer to the same application state
                // as the App.
                EXPECT_EQ(handle.state(), app->handle().state());
                menu_events.push_back(event.id);
            });
        Result<TrayIconHandle> built = std::move(builder).build_with(app->handle(), &fake_tray_icon);
        ASSERT_TRUE(built.ok()) << built.error().message;
        // Only a weak_ptr is kept outside this scope, so the test itself never keeps the icon
        // alive.
        built_icon = built->icon();
    }

    // Every handle is gone; the application still holds the icon and its handlers work.
    auto icon = std::dynamic_pointer_cast<FakeTrayIcon>(built_icon.lock());
    ASSERT_NE(icon, nullptr);
    icon->options.on_icon_event(TrayIconEvent{});
    icon->options.on_menu_event(MenuEvent{"quit"});
    EXPECT_EQ(icon_events, std::vector<std::string>{"main-tray"});
    EXPECT_EQ(menu_events, std::vector<std::string>{"quit"});

    // The handlers hold the application; destroying the App still lets the icon go.
    icon.reset();
    app.reset();
    // An expired icon shows that the handlers holding the application form no cycle that keeps the
    // icon alive.
    EXPECT_TRUE(built_icon.expired());
}

}  // namespace
}  // namespace fw::testing
