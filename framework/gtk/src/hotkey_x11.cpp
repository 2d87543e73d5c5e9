// System-wide hot keys on X11: passive key grabs on the root window, presses read through GDK's event
// filter, releases found by polling the keyboard state on a connection of the watcher thread's own.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "hotkey_x11_keys.hpp"
// Xlib defines Status as a macro; the framework has a type of that name.
#undef Status

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/failure.hpp"
#include "framework/handle.hpp"
#include "framework/hotkey.hpp"
#include "framework/task.hpp"

namespace fw {
namespace {

constexpr auto kReleasePollInterval = std::chrono::milliseconds(50);

using DisplayPtr = Handle<Display*, &XCloseDisplay>;

// Turns framework modifiers into X core modifier bits, with Alt as Mod1 and Super as Mod4; for
// example Control+Alt gives ControlMask | Mod1Mask. filter compares this value with an event's
// state after masking it with kRelevantModifiers.
unsigned x11_modifiers(Modifiers modifiers) {
    unsigned mask = 0;
    if (modifiers.has(Modifier::Shift)) {
        mask |= ShiftMask;
    }
    if (modifiers.has(Modifier::Control)) {
        mask |= ControlMask;
    }
    if (modifiers.has(Modifier::Alt)) {
        mask |= Mod1Mask;
    }
    if (modifiers.has(Modifier::Super)) {
        mask |= Mod4Mask;
    }
    return mask;
}

// filter compares only these bits, so Caps Lock, Num Lock or any other modifier in an event's
// state cannot stop a match.
constexpr unsigned kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The modifier bit that Num Lock sets on this server, 0 when no modifier carries it.
unsigned num_lock_mask(Display* display) {
    // A keysym with no keycode gives 0, and the loop condition then skips the scan, so the mask
    // stays 0.
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return 0;
    }
    unsigned mask = 0;
    // The modifier map has 8 rows of max_keypermod keycodes each. If Num Lock's keycode sits in
    // row 4, the mask is 1 << 4, which is Mod2Mask. A later row that also holds it overwrites an
    // earlier one.
    for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) {
                mask = 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

bool key_is_down(Display* display, KeyCode keycode) {
    std::array<char, 32> keys{};
    // XQueryKeymap fills 32 bytes with one bit per keycode 0 to 255. Keycode 38, for example, is
    // bit 38 % 8 = 6 of byte 38 / 8 = 4.
    XQueryKeymap(display, keys.data());
    return (static_cast<unsigned char>(keys[keycode / 8]) & (1u << (keycode % 8))) != 0;
}

// State shared between a registration and the watcher threads of its presses.
struct Binding {
    Accelerator accelerator;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    // Lets watch_release open a connection of its own from its thread instead of sharing GDK's.
    std::string display_name;
    GlobalHotkeys::Callback callback;
    // on_press sets this with exchange and the end of watch_release clears it. While it is set,
    // further presses are dropped, so each keystroke gives exactly one Pressed and one Released.
    std::atomic<bool> held{false};
};

// Delivers Released once the main key is up: checked at once, then every 50 ms.
void watch_release(const std::shared_ptr<Binding>& binding) {
    // If the connection cannot be opened, display is empty, the loop is skipped and Released
    // follows at once.
    DisplayPtr display(XOpenDisplay(binding->display_name.c_str()));
    // Only the main key is polled, so letting go of a modifier first does not end the keystroke.
    while (display && key_is_down(display.get(), binding->keycode)) {
        std::this_thread::sleep_for(kReleasePollInterval);
    }
    // The keystroke ends even when the handler fails, so that the next press is heard.
    struct EndKeystroke {
        Binding& binding;
        ~EndKeystroke() { binding.held = false; }
    } end{*binding};
    // Runs on the thread that on_press started, not on the thread that runs GDK's filter.
    binding->callback(HotkeyState::Released);
}

class X11GlobalHotkeys final : public GlobalHotkeys {
  public:
    X11GlobalHotkeys() {
        GdkDisplay* display = gdk_display_get_default();
        // Without an X11 display gdk_display_ stays null: every register_hotkey then returns an
        // error and the destructor skips cleanup.
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            return;
        }
        gdk_display_ = display;
        xdisplay_ = GDK_DISPLAY_XDISPLAY(display);
        root_ = DefaultRootWindow(xdisplay_);
        // Read once, so a later remapping of Num Lock is not seen by lock_variants.
        num_lock_ = num_lock_mask(xdisplay_);
        root_window_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        // Passive grabs on the root window deliver the key events there, where this filter sees
        // them before GDK does.
        gdk_window_add_filter(root_window_, &X11GlobalHotkeys::filter, this);
    }

    ~X11GlobalHotkeys() override {
        if (gdk_display_ == nullptr) {
            return;
        }
        // Ungrabs every combination before the filter goes away. A pending watch_release holds its
        // own shared_ptr, so its Binding outlives this object.
        while (!bindings_.empty()) {
            unregister_hotkey(bindings_.back()->accelerator);
        }
        gdk_window_remove_filter(root_window_, &X11GlobalHotkeys::filter, this);
    }

    X11GlobalHotkeys(const X11GlobalHotkeys&) = delete;
    X11GlobalHotkeys& operator=(const X11GlobalHotkeys&) = delete;

    Status register_hotkey(const Accelerator& accelerator, Callback callback) override {
        const std::string name = accelerator.to_string();
        if (gdk_display_ == nullptr) {
            return Error{"the hot key " + name +
                         " cannot be registered: global hot keys need an X11 display"};
        }
        // Checked before any grab, so a duplicate never reaches the X server.
        if (is_registered(accelerator)) {
            return Error{"the hot key " + name + " is already registered"};
        }
        const KeySym keysym = gtk::keysym_of(accelerator.key);
        // NoSymbol and a keysym that the current keymap lacks both end up as keycode 0.
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
        if (keycode == 0) {
            return Error{"the hot key " + name + " cannot be registered: the key " +
                         std::string(key_name(accelerator.key)) + " is not on this keyboard"};
        }

        auto binding = std::make_shared<Binding>();
        binding->accelerator = accelerator;
        binding->keycode = keycode;
        binding->modifiers = x11_modifiers(accelerator.modifiers);
        binding->display_name = DisplayString(xdisplay_);
        binding->callback = std::move(callback);

        // The trap collects X errors from all the grabs below; pop returns an error code, 0 when
        // there was none.
        gdk_x11_display_error_trap_push(gdk_display_);
        // One grab per lock variant, so the hot key fires whatever the state of Caps Lock and Num
        // Lock: 4 grabs when Num Lock has its own bit, otherwise 2.
        for (unsigned variant : lock_variants()) {
            XGrabKey(xdisplay_, keycode, binding->modifiers | variant, root_, False, GrabModeAsync,
                     GrabModeAsync);
        }
        const int error = gdk_x11_display_error_trap_pop(gdk_display_);
        if (error != 0) {
            // Undoes the grabs that did succeed. ungrab ignores errors for variants that were
            // never grabbed.
            ungrab(*binding);
            // The X server answers BadAccess when another client already holds a grab on the same
            // key and modifiers.
            if (error == BadAccess) {
                return Error{"the hot key " + name + " is already registered by another program"};
            }
            return Error{"the hot key " + name + " cannot be registered: X error " + std::to_string(error)};
        }
        bindings_.push_back(std::move(binding));
        return ok();
    }

    bool unregister_hotkey(const Accelerator& accelerator) override {
        auto it = std::find_if(bindings_.begin(), bindings_.end(),
                               [&](const auto& b) { return b->accelerator == accelerator; });
        if (it == bindings_.end()) {
            return false;
        }
        // erase drops only the list's reference; a running watcher keeps the Binding alive through
        // its own.
        ungrab(**it);
        bindings_.erase(it);
        return true;
    }

    bool is_registered(const Accelerator& accelerator) const override {
        return std::any_of(bindings_.begin(), bindings_.end(),
                           [&](const auto& b) { return b->accelerator == accelerator; });
    }

  private:
    // The grabs of one combination: with and without Caps Lock and Num Lock.
    std::vector<unsigned> lock_variants() const {
        std::vector<unsigned> variants{0, LockMask};
        // When Num Lock carries no modifier, or the same bit as Caps Lock, the two variants above
        // already cover it.
        if (num_lock_ != 0 && num_lock_ != LockMask) {
            variants.push_back(num_lock_);
            variants.push_back(num_lock_ | LockMask);
        }
        return variants;
    }

    void ungrab(const Binding& binding) {
        gdk_x11_display_error_trap_push(gdk_display_);
        for (unsigned variant : lock_variants()) {
            XUngrabKey(xdisplay_, binding.keycode, binding.modifiers | variant, root_);
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display_);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11GlobalHotkeys*>(data);
        const auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) {
            return GDK_FILTER_CONTINUE;
        }
        // With Control+Alt pressed and Caps Lock on, the state is ControlMask | Mod1Mask |
        // LockMask; masking leaves ControlMask | Mod1Mask, which equals the binding's modifiers.
        const unsigned modifiers = event->xkey.state & kRelevantModifiers;
        auto it = std::find_if(self->bindings_.begin(), self->bindings_.end(), [&](const auto& b) {
            return b->keycode == event->xkey.keycode && b->modifiers == modifiers;
        });
        if (it == self->bindings_.end()) {
            return GDK_FILTER_CONTINUE;
        }
        // Releases of a bound key are swallowed as well; Released comes only from watch_release.
        if (event->type == KeyPress) {
            on_press(*it);
        }
        return GDK_FILTER_REMOVE;
    }

    // Takes the shared_ptr by value so that the thread's lambda can copy it and keep the Binding
    // alive.
    static void on_press(std::shared_ptr<Binding> binding) {
        // The X server repeats a held key as further presses; the watcher's release ends the keystroke.
        if (binding->held.exchange(true)) {
            return;
        }
        // The watcher starts only after the Pressed callback returns, so Released cannot arrive
        // before Pressed.
        guard_callback([&] {
            binding->callback(HotkeyState::Pressed);
            spawn_thread([binding] { watch_release(binding); });
        });
    }

    // Null means no X11 display; register_hotkey and the destructor check it.
    GdkDisplay* gdk_display_ = nullptr;
    Display* xdisplay_ = nullptr;
    Window root_ = 0;
    unsigned num_lock_ = 0;
    GdkWindow* root_window_ = nullptr;  // owned by GDK
    // Searched linearly both by the filter and by registration.
    std::vector<std::shared_ptr<Binding>> bindings_;
};

}  // namespace

// Always returns an object. On a display that is not X11, every registration it accepts fails with
// an error.
std::unique_ptr<GlobalHotkeys> create_global_hotkeys() {
    return std::make_unique<X11GlobalHotkeys>();
}

}  // namespace fw
