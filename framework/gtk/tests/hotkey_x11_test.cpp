#include <gtest/gtest.h>

#include "framework/accelerator.hpp"
#include "framework/hotkey.hpp"
#include "tray_hotkey_x_session.hpp"
// Xlib after the framework and test headers: it defines Status, None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fw::HotkeyState;
using fw::test::pump_for;
using fw::test::pump_until;
using fw::test::run_pumping;

fw::Accelerator accelerator(const char* text) {
    auto parsed = fw::parse_accelerator(text);
    if (!parsed) {
        throw std::runtime_error(parsed.error().message);
    }
    return *parsed;
}

// The calls one hot key received, with the thread of each.
struct Recorder {
    struct Call {
        HotkeyState state;
        std::thread::id thread;
    };

    fw::GlobalHotkeys::Callback callback() {
        return [this](HotkeyState state) {
            std::lock_guard lock(mutex);
            calls.push_back({state, std::this_thread::get_id()});
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    std::vector<Call> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<Call> calls;
};

// Another X client of the same server, for grabs that compete with ours.
class OtherClient {
  public:
    OtherClient() : display_(XOpenDisplay(fw::test::x_display().c_str())) {}
    ~OtherClient() { XCloseDisplay(display_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Grabs the key on the root window; returns the X error code (0 when the grab succeeded).
    int grab(KeySym keysym, unsigned modifiers) {
        last_error_ = 0;
        XErrorHandler previous = XSetErrorHandler(&OtherClient::record_error);
        XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return last_error_;
    }

    void ungrab(KeySym keysym, unsigned modifiers) {
        XUngrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_));
        XSync(display_, False);
    }

  private:
    static int record_error(Display*, XErrorEvent* event) {
        last_error_ = event->error_code;
        return 0;
    }

    static inline int last_error_ = 0;
    Display* display_;
};

class HotkeyX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        fw::test::x_display();
        hotkeys_ = fw::create_global_hotkeys();
    }

    void TearDown() override {
        // Every keystroke of a test has ended, so no watcher is left behind.
        hotkeys_.reset();
    }

    void register_or_fail(const char* text, const std::shared_ptr<Recorder>& recorder) {
        auto done = hotkeys_->register_hotkey(accelerator(text),
                                              [recorder](HotkeyState state) { recorder->callback()(state); });
        ASSERT_TRUE(done.ok()) << done.error().message;
    }

    static int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run_pumping(args);
    }

    // Types the sentinel hot key and waits for both of its calls. Every X event sent before it has been
    // handled by then.
    void sync_with_sentinel() {
        const std::size_t before = sentinel_->count();
        ASSERT_EQ(xdotool({"key", "ctrl+shift+k"}), 0);
        ASSERT_TRUE(pump_until([&] { return sentinel_->count() == before + 2; }));
    }

    std::unique_ptr<fw::GlobalHotkeys> hotkeys_;
    std::shared_ptr<Recorder> mute_ = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> sentinel_ = std::make_shared<Recorder>();
};

TEST_F(HotkeyX11Test, KeystrokeGivesPressedOnTheLoopThreadThenReleasedFromAWatcher) {
    register_or_fail("CommandOrControl+Shift+M", mute_);
    register_or_fail("Ctrl+Shift+K", sentinel_);
    EXPECT_TRUE(hotkeys_->is_registered(accelerator("Control+Shift+M")));

    ASSERT_EQ(xdotool({"key", "ctrl+shift+m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 2; }));
    // Plain M and other modifier sets are not the hot key.
    ASSERT_EQ(xdotool({"key", "m", "ctrl+m", "ctrl+alt+shift+m"}), 0);
    sync_with_sentinel();

    const auto calls = mute_->snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].state, HotkeyState::Pressed);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[1].state, HotkeyState::Released);
    EXPECT_NE(calls[1].thread, std::this_thread::get_id());
}

TEST_F(HotkeyX11Test, HoldingTheKeysGivesNoFurtherEventsAndReleaseFollowsTheMainKey) {
    register_or_fail("Ctrl+Shift+M", mute_);
    register_or_fail("Ctrl+Shift+K", sentinel_);

    ASSERT_EQ(xdotool({"keydown", "ctrl+shift+m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 1; }));
    // Held well past the server's auto-repeat delay: the repeats are no new keystrokes.
    pump_for(1500ms);
    EXPECT_EQ(mute_->count(), 1u);

    // Control and Shift go up first: the keystroke lasts while M is down.
    ASSERT_EQ(xdotool({"keyup", "ctrl+shift"}), 0);
    pump_for(300ms);
    EXPECT_EQ(mute_->count(), 1u);

    ASSERT_EQ(xdotool({"keyup", "m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 2; }));
    sync_with_sentinel();
    const auto calls = mute_->snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].state, HotkeyState::Pressed);
    EXPECT_EQ(calls[1].state, HotkeyState::Released);
}

TEST_F(HotkeyX11Test, CapsLockAndNumLockDoNotHideTheHotKey) {
    register_or_fail("Ctrl+Shift+M", mute_);
    register_or_fail("Ctrl+Shift+K", sentinel_);

    ASSERT_EQ(xdotool({"key", "Num_Lock"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 2; }));
    ASSERT_EQ(xdotool({"key", "Caps_Lock"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 4; }));
    ASSERT_EQ(xdotool({"key", "Num_Lock", "Caps_Lock"}), 0);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+m"}), 0);
    ASSERT_TRUE(pump_until([&] { return mute_->count() == 6; }));
}

TEST_F(HotkeyX11Test, RegistrationFailsWhileAnotherClientHoldsTheKey) {
    OtherClient other;
    ASSERT_EQ(other.grab(XK_m, ControlMask | ShiftMask), 0);

    auto refused = hotkeys_->register_hotkey(accelerator("CmdOrCtrl+Shift+M"), mute_->callback());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "the hot key Control+Shift+M is already registered by another program");
    EXPECT_FALSE(hotkeys_->is_registered(accelerator("Ctrl+Shift+M")));

    // Nothing of ours is left behind: once the other client lets go, the key can be registered, and a second
    // registration here is refused.
    other.ungrab(XK_m, ControlMask | ShiftMask);
    register_or_fail("Ctrl+Shift+M", mute_);
    auto twice = hotkeys_->register_hotkey(accelerator("Shift+Ctrl+m"), mute_->callback());
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message, "the hot key Control+Shift+M is already registered");
}

TEST_F(HotkeyX11Test, UnregisterStopsEventsAndReleasesEveryGrab) {
    register_or_fail("Ctrl+Shift+M", mute_);
    register_or_fail("Ctrl+Shift+K", sentinel_);

    EXPECT_TRUE(hotkeys_->unregister_hotkey(accelerator("Ctrl+Shift+M")));
    EXPECT_FALSE(hotkeys_->unregister_hotkey(accelerator("Ctrl+Shift+M")));
    EXPECT_FALSE(hotkeys_->is_registered(accelerator("Ctrl+Shift+M")));

    ASSERT_EQ(xdotool({"key", "ctrl+shift+m"}), 0);
    sync_with_sentinel();
    EXPECT_EQ(mute_->count(), 0u);

    OtherClient other;
    for (unsigned locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        EXPECT_EQ(other.grab(XK_m, ControlMask | ShiftMask | locks), 0) << "lock modifiers " << locks;
    }
}

}  // namespace
