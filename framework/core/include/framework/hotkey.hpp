#pragma once

#include <functional>
#include <memory>

#include "framework/accelerator.hpp"
#include "framework/unit.hpp"

namespace fw {

enum class HotkeyState { Pressed, Released };

// System-wide hot keys: key combinations that reach this program whatever window has the keyboard focus.
//
// Registration and unregistration happen on the event-loop thread. For every keystroke of a registered
// combination the callback gets exactly two calls: Pressed at once on the event-loop thread, then Released
// from a short-lived watcher thread that checks whether the main key is still down at its start and then
// every 50 ms. Key repetition while the combination is held gives no further calls.
class GlobalHotkeys {
  public:
    using Callback = std::function<void(HotkeyState)>;

    virtual ~GlobalHotkeys() = default;

    // Fails with a clear text when the system refuses the combination (for instance because another
    // program holds it) or when it is already registered here; nothing is recorded then.
    virtual Status register_hotkey(const Accelerator& accelerator, Callback callback) = 0;

    // Releases the combination. False when it was not registered. A watcher that is already running for
    // a press still delivers its Released call.
    virtual bool unregister_hotkey(const Accelerator& accelerator) = 0;

    virtual bool is_registered(const Accelerator& accelerator) const = 0;
};

// The platform backend's implementation (X11 on Linux, the system hot-key API on Windows). Call it on the
// event-loop thread once the platform's event loop is initialised.
std::unique_ptr<GlobalHotkeys> create_global_hotkeys();

}  // namespace fw
