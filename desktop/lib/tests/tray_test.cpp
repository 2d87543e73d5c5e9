/*
 * Tests the tray's menu, icon and shortcut handlers against the framework's fake world. The
 * fixture starts an app with a plain builder and clears the main window's recorded calls. Each
 * test therefore sees only the hide, show and focus calls its own handlers make. Page events are
 * checked by registering a listener through the event plugin's listen command, then counting
 * delivered messages that name the toggle-mute event.
 */
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "desktop/handlers.hpp"
#include "desktop/tray.hpp"

namespace desktop {
namespace {

// Does nothing but report a fixed id and being embedded, so a TrayIconHandle can be built without
// a real tray.
class StubTrayIcon final : public fw::TrayIcon {
  public:
    const std::string& id() const override { return id_; }
    bool is_embedded() const override { return true; }
    void set_icon(std::optional<fw::Image>) override {}
    void set_menu(std::optional<fw::Menu>) override {}
    void set_tooltip(std::optional<std::string>) override {}
    void set_title(std::optional<std::string>) override {}
    void set_visible(bool) override {}
    void set_menu_on_left_click(bool) override {}

  private:
    std::string id_ = "1-1";
};

class TrayHandlers : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.emplace(fw::testing::start(fw::AppBuilder(), world_));
        main_ = world_->window("main");
        main_->calls.clear();
    }
    fw::AppHandle handle() const { return app_->handle(); }

    std::shared_ptr<fw::testing::FakeWorld> world_ = std::make_shared<fw::testing::FakeWorld>();
    std::optional<fw::App> app_;
    std::shared_ptr<fw::testing::FakeWindowState> main_;
};

TEST(TrayMenu, ToggleThenQuit) {
    const fw::Menu menu = tray_menu();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, "toggle");
    EXPECT_EQ(menu.items[0].text, "Toggle Window");
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_EQ(menu.items[1].id, "quit");
    EXPECT_EQ(menu.items[1].text, "Quit Chorvo");
    EXPECT_TRUE(menu.items[1].enabled);
}

TEST_F(TrayHandlers, ToggleHidesVisibleAndShowsAndFocusesHidden) {
    // The window starts visible, so the first toggle hides it, and the second shows it and then
    // gives it focus, in that order.
    toggle_main_window(handle());
    EXPECT_FALSE(main_->visible);
    toggle_main_window(handle());
    EXPECT_TRUE(main_->visible);
    EXPECT_EQ(main_->calls, (std::vector<std::string>{"hide", "show", "focus"}));
}

TEST_F(TrayHandlers, OnlyLeftReleaseToggles) {
    const fw::TrayIconHandle tray(std::make_shared<StubTrayIcon>(), handle());
    using Kind = fw::TrayIconEvent::Kind;
    const struct {
        Kind kind;
        fw::MouseButton button;
        fw::MouseButtonState state;
        bool toggles;
    } cases[] = {
        {Kind::Click, fw::MouseButton::Left, fw::MouseButtonState::Down, false},
        {Kind::Click, fw::MouseButton::Right, fw::MouseButtonState::Up, false},
        {Kind::Click, fw::MouseButton::Middle, fw::MouseButtonState::Up, false},
        {Kind::DoubleClick, fw::MouseButton::Left, fw::MouseButtonState::Up, false},
        {Kind::Enter, fw::MouseButton::Left, fw::MouseButtonState::Up, false},
        {Kind::Leave, fw::MouseButton::Left, fw::MouseButtonState::Up, false},
        {Kind::Click, fw::MouseButton::Left, fw::MouseButtonState::Up, true},
    };
    // Cases run in order on the same window, so each expectation compares against the visibility
    // left by the case before; only the last one, a left-button release on a click, flips it.
    for (const auto& c : cases) {
        const bool before = main_->visible;
        fw::TrayIconEvent event;
        event.kind = c.kind;
        event.button = c.button;
        event.button_state = c.state;
        handle_tray_icon_event(tray, event);
        EXPECT_EQ(main_->visible, c.toggles ? !before : before);
    }
}

TEST_F(TrayHandlers, MenuIdsMatchExactly) {
    // A case change, a trailing blank, an empty id and an extra character all miss, and no call
    // reaches the window.
    for (const char* id : {"Toggle", "toggle ", "", "quit2"}) {
        handle_tray_menu_event(handle(), fw::MenuEvent{id});
    }
    EXPECT_TRUE(main_->calls.empty());
    handle_tray_menu_event(handle(), fw::MenuEvent{"toggle"});
    EXPECT_FALSE(main_->visible);
}

// A page listener of "chorvo:toggle-mute" in the window with the label; the event reaches its document.
void listen_for_toggle_mute(fw::testing::FakeWorld& world, const std::string& label) {
    // The request goes to the window with the given label, from a page URL; the test stops if the
    // listen command is not resolved.
    const auto answer =
        world.send(label,
                   fw::testing::request(
                       "plugin:event|listen",
                       {{"event", "chorvo:toggle-mute"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}),
                   "https://app.test/");
    world.drain();
    ASSERT_EQ(world.read(answer).kind, fw::testing::Answer::Kind::Resolved) << world.read(answer).text;
}

std::size_t toggle_mute_events(fw::testing::FakeWorld& world, const std::string& label) {
    std::size_t count = 0;
    // Counts every delivered message that contains the event name anywhere, so two emits give two.
    for (const std::string& message : world.delivered(label)) {
        count += message.find("chorvo:toggle-mute") != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST_F(TrayHandlers, ShortcutEmitsToggleMuteToThePage) {
    listen_for_toggle_mute(*world_, "main");
    handle_toggle_mute_shortcut(handle());
    handle_toggle_mute_shortcut(handle());
    EXPECT_EQ(toggle_mute_events(*world_, "main"), 2u);
}

TEST(ShortcutWithoutMainWindow, NoEventNoToggle) {
    auto world = std::make_shared<fw::testing::FakeWorld>();
    // The context holds only a window labelled "side", so there is no main window for the shortcut
    // or the toggle to reach.
    fw::App app = fw::testing::start(fw::AppBuilder(), world, fw::testing::make_context({"side"}));
    listen_for_toggle_mute(*world, "side");
    world->window("side")->calls.clear();
    handle_toggle_mute_shortcut(app.handle());
    toggle_main_window(app.handle());
    // The side window's listener receives nothing and the window records no calls: without a main
    // window, both handlers do nothing.
    EXPECT_EQ(toggle_mute_events(*world, "side"), 0u);
    EXPECT_TRUE(world->window("side")->calls.empty());
}

}  // namespace
}  // namespace desktop
