/*
 * Tests tray icons against a real tray. Each test starts trayer as a child process on the X
 * display and creates icons whose icon and menu events the fixture records. It then drives the
 * pointer and keyboard with xdotool and checks the events and the pop-up menu. Menus are found
 * among this process's GTK toplevels, and their items are located on screen so that a click can be
 * aimed at one. Between each action and its check, the helpers wait through pump_until, pump_for
 * or run_pumping.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tray.hpp"
#include "tray_hotkey_x_session.hpp"
// Xlib after the framework and test headers: it defines Status, None, True and False as macros.
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;
using fw::MouseButton;
using fw::MouseButtonState;
using fw::TrayIconEvent;
using fw::test::pump_for;
using fw::test::pump_until;
using fw::test::run_pumping;

// Opaque pixels of one colour, four RGBA bytes each. For example, size 22 gives 22*22 = 484
// pixels, or 1936 bytes.
fw::Image solid_image(std::uint32_t size) {
    fw::Image image;
    image.width = size;
    image.height = size;
    for (std::uint32_t i = 0; i < size * size; ++i) {
        image.rgba.insert(image.rgba.end(), {200, 40, 40, 255});
    }
    return image;
}

// The mapped pop-up menu of this process, or null.
GtkMenu* open_menu() {
    // Each toplevel's child is checked, since a pop-up menu sits inside a toplevel window. If
    // several are mapped, the last in the list wins.
    GtkMenu* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
        if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) {
            found = GTK_MENU(child);
        }
    }
    g_list_free(toplevels);
    return found;
}

// Screen position of the centre of the menu's item at index.
std::pair<int, int> item_centre(GtkMenu* menu, guint index) {
    // The item's position inside the menu's toplevel plus that window's origin gives root
    // coordinates, which is the form xdotool mousemove takes without --window. Freeing the list
    // leaves the items, which the menu holds.
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    auto* item = GTK_WIDGET(g_list_nth_data(items, index));
    g_list_free(items);
    GtkWidget* toplevel = gtk_widget_get_toplevel(item);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(item, toplevel, 0, 0, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
    return {origin_x + x + gtk_widget_get_allocated_width(item) / 2,
            origin_y + y + gtk_widget_get_allocated_height(item) / 2};
}

class TrayGtkTest : public ::testing::Test {
  protected:
    // Each test gets a fresh trayer. A failed assertion in start_tray ends SetUp, and with it the
    // test.
    void SetUp() override {
        fw::test::x_display();
        start_tray();
    }

    void start_tray() {
        Display* display = gdk_x11_get_default_xdisplay();
        // A tray on screen 0 owns the selection _NET_SYSTEM_TRAY_S0, so its owner tells whether a
        // tray runs. The first wait makes sure no earlier tray still holds it; the second waits
        // until trayer has taken it.
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(display, selection) == 0; }))
            << "another tray runs on this display";
        tray_.emplace(std::vector<std::string>{"trayer", "--height", "32", "--widthtype", "request"});
        ASSERT_TRUE(pump_until([&] { return XGetSelectionOwner(display, selection) != 0; }))
            << "trayer did not start";
    }

    void TearDown() override {
        // Escape closes a menu left open by a failed test. Icons are dropped before the tray
        // process is stopped.
        if (open_menu() != nullptr) {
            xdotool({"key", "Escape"});
        }
        icons_.clear();
        tray_.reset();
    }

    // A tray icon with the menu "Toggle Window", "Quit Chorvo", recording its events, shown in the tray.
    std::shared_ptr<fw::TrayIcon> make_icon(bool menu_on_left_click = true,
                                            std::optional<fw::Image> image = solid_image(22)) {
        fw::TrayIconOptions options;
        options.icon = std::move(image);
        // The title carries the icon's index in icons_, which is how point_at_icon finds its
        // window later. After icons_.clear(), the next icon reuses index 0.
        options.title = "tray-test-" + std::to_string(icons_.size());
        options.menu =
            fw::Menu{{{.id = "toggle", .text = "Toggle Window"}, {.id = "quit", .text = "Quit Chorvo"}}};
        options.menu_on_left_click = menu_on_left_click;
        options.on_icon_event = [this](const TrayIconEvent& event) { icon_events_.push_back(event); };
        options.on_menu_event = [this](const fw::MenuEvent& event) { menu_events_.push_back(event.id); };
        auto created = fw::create_tray_icon(std::move(options));
        EXPECT_TRUE(created.ok());
        // On failure this returns null, and the failed EXPECT above marks the test.
        if (!created) {
            return nullptr;
        }
        icons_.push_back(*created);
        // The test waits for is_embedded so that it acts only once the tray has taken the icon.
        EXPECT_TRUE(pump_until([&] { return (*created)->is_embedded(); })) << "the icon is not in the tray";
        return *created;
    }

    // The X window that shows the icon: of the windows named by its title, the one that is viewable.
    Window icon_window(const std::string& title) {
        Display* display = gdk_x11_get_default_xdisplay();
        std::optional<Window> found;
        // The search is retried while waiting, because the window may not exist or be mapped yet.
        // The result is 0 when none turns up.
        pump_until([&] {
            found = find_viewable(display, DefaultRootWindow(display), title);
            return found.has_value();
        });
        return found.value_or(0);
    }

    // Searches the window tree depth-first from window and returns the first viewable match in
    // that order. A window whose name matches but is not viewable is skipped, and its children are
    // still searched.
    static std::optional<Window> find_viewable(Display* display, Window window, const std::string& title) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            const bool match = title == name;
            XFree(name);
            XWindowAttributes attributes{};
            if (match && XGetWindowAttributes(display, window, &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                return window;
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && !found; ++i) {
                found = find_viewable(display, children[i], title);
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        return found;
    }

    static int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run_pumping(args);
    }

    void point_at_icon(std::size_t index) {
        const Window window = icon_window("tray-test-" + std::to_string(index));
        ASSERT_NE(window, 0ul);
        // The pointer goes to 8,8 relative to the icon's window, near its top-left corner.
        ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(window), "8", "8"}), 0);
    }

    // Waits until at least count events are recorded; the tests check the exact count separately.
    bool wait_for_event(std::size_t count) {
        return pump_until([&] { return icon_events_.size() >= count; });
    }

    std::optional<fw::e2e::Process> tray_;
    std::vector<std::shared_ptr<fw::TrayIcon>> icons_;
    std::vector<TrayIconEvent> icon_events_;
    std::vector<std::string> menu_events_;
};

TEST_F(TrayGtkTest, ButtonPressAndReleaseGiveClicksAndTheRightReleasesOpenTheMenu) {
    struct Case {
        const char* xbutton;
        MouseButton button;
        bool menu_on_left_click;
        bool opens_menu;
    };
    // A right release opens the menu in both settings, a left release opens it only with
    // menu_on_left_click, and a middle release never does. A press never opens it.
    const std::vector<Case> cases{
        {"1", MouseButton::Left, true, true},    {"3", MouseButton::Right, true, true},
        {"2", MouseButton::Middle, true, false}, {"1", MouseButton::Left, false, false},
        {"3", MouseButton::Right, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("button ") + c.xbutton + (c.menu_on_left_click ? "" : ", no menu on left"));
        // Each case starts from a fresh icon and empty records, so its events begin at index 0 and
        // icons_.size() - 1 is 0.
        icons_.clear();
        icon_events_.clear();
        auto icon = make_icon(c.menu_on_left_click);
        ASSERT_NE(icon, nullptr);
        point_at_icon(icons_.size() - 1);

        ASSERT_EQ(xdotool({"mousedown", c.xbutton}), 0);
        ASSERT_TRUE(wait_for_event(1));
        EXPECT_EQ(icon_events_[0].kind, TrayIconEvent::Kind::Click);
        EXPECT_EQ(icon_events_[0].button, c.button);
        EXPECT_EQ(icon_events_[0].button_state, MouseButtonState::Down);
        EXPECT_EQ(icon_events_[0].id, icon->id());
        EXPECT_EQ(open_menu(), nullptr) << "the menu opened on a press";

        ASSERT_EQ(xdotool({"mouseup", c.xbutton}), 0);
        ASSERT_TRUE(wait_for_event(2));
        EXPECT_EQ(icon_events_[1].kind, TrayIconEvent::Kind::Click);
        EXPECT_EQ(icon_events_[1].button, c.button);
        EXPECT_EQ(icon_events_[1].button_state, MouseButtonState::Up);
        if (c.opens_menu) {
            EXPECT_TRUE(pump_until([] { return open_menu() != nullptr; }));
            ASSERT_EQ(xdotool({"key", "Escape"}), 0);
            EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
        } else {
            // When no menu should open there is nothing to wait for, so a fixed 300 ms gives a
            // late menu time to appear before the check.
            pump_for(300ms);
            EXPECT_EQ(open_menu(), nullptr);
        }
        // A press and its release give exactly two events and nothing more.
        EXPECT_EQ(icon_events_.size(), 2u);
    }
    // Escape closes a menu without choosing an item, so no case may produce a menu event.
    EXPECT_TRUE(menu_events_.empty());
}

TEST_F(TrayGtkTest, ClickingAMenuItemDeliversItsId) {
    auto icon = make_icon();
    ASSERT_NE(icon, nullptr);
    point_at_icon(0);
    // Each round opens the menu with a right click, clicks the centre of one item with button 1,
    // and expects only that item's id.
    for (const auto& [index, id] : std::vector<std::pair<guint, std::string>>{{1, "quit"}, {0, "toggle"}}) {
        ASSERT_EQ(xdotool({"click", "3"}), 0);
        ASSERT_TRUE(pump_until([] { return open_menu() != nullptr; }));
        const auto [x, y] = item_centre(open_menu(), index);
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
        ASSERT_TRUE(pump_until([&] { return !menu_events_.empty(); }));
        EXPECT_EQ(menu_events_, std::vector<std::string>{id});
        EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
        menu_events_.clear();
        // Clicking the item moved the pointer away, so it goes back over the icon for the next
        // round's right click.
        point_at_icon(0);
    }
}

TEST_F(TrayGtkTest, DoubleClickIsReportedWithItsButton) {
    auto icon = make_icon();
    ASSERT_NE(icon, nullptr);
    point_at_icon(0);
    // Two middle clicks 60 ms apart, which the test expects to count as a double click.
    ASSERT_EQ(xdotool({"click", "--repeat", "2", "--delay", "60", "2"}), 0);
    ASSERT_TRUE(wait_for_event(5));
    std::vector<std::pair<TrayIconEvent::Kind, MouseButtonState>> seen;
    for (const auto& event : icon_events_) {
        EXPECT_EQ(event.button, MouseButton::Middle);
        // Only Click events keep their button_state; other kinds are recorded as Up, so the
        // comparison ignores their state.
        seen.emplace_back(
            event.kind, event.kind == TrayIconEvent::Kind::Click ? event.button_state : MouseButtonState::Up);
    }
    using K = TrayIconEvent::Kind;
    // The double click shows up as one extra event between the second press and the second
    // release, five events in all.
    const std::vector<std::pair<K, MouseButtonState>> expected{{K::Click, MouseButtonState::Down},
                                                               {K::Click, MouseButtonState::Up},
                                                               {K::Click, MouseButtonState::Down},
                                                               {K::DoubleClick, MouseButtonState::Up},
                                                               {K::Click, MouseButtonState::Up}};
    EXPECT_EQ(seen, expected);
}

TEST_F(TrayGtkTest, IconComesBackWhenTheTrayRestarts) {
    auto icon = make_icon();
    ASSERT_NE(icon, nullptr);
    // Stopping trayer frees the selection. The icon must notice that it lost its embedding, then
    // reappear in the new tray without any call from the test.
    tray_.reset();
    ASSERT_TRUE(pump_until([&] { return !icon->is_embedded(); }));

    start_tray();
    ASSERT_TRUE(pump_until([&] { return icon->is_embedded(); }));
    point_at_icon(0);
    ASSERT_EQ(xdotool({"click", "3"}), 0);
    EXPECT_TRUE(pump_until([] { return open_menu() != nullptr; }));
    // The right click gives a press and then a release, so the release is the second event.
    ASSERT_TRUE(wait_for_event(2));
    EXPECT_EQ(icon_events_[1].button, MouseButton::Right);
    EXPECT_EQ(icon_events_[1].button_state, MouseButtonState::Up);
}

TEST_F(TrayGtkTest, UnusableImagesGiveAnIconWithoutImageAndGeneratedIdsAreDistinct) {
    // The image is one byte short of width*height*4. Like the empty Image below, it must still
    // give an icon that gets embedded.
    fw::Image short_of_bytes = solid_image(16);
    short_of_bytes.rgba.pop_back();
    auto first = make_icon(true, short_of_bytes);
    auto second = make_icon(true, fw::Image{});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Generated ids must begin with the process id and a dash.
    const std::string prefix = std::to_string(getpid()) + "-";
    EXPECT_EQ(first->id().rfind(prefix, 0), 0u) << first->id();
    EXPECT_NE(first->id(), second->id());
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Font matching in fontconfig (through Pango, whenever a menu lays out its text) drops patterns that it
// never frees. Those are the font library's own and are not reported; every other leak still is. Weak, so a
// test binary may give a definition of its own.
extern "C" __attribute__((used, weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
