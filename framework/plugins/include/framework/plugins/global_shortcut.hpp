#pragma once

// The global-shortcut plugin: system-wide keyboard shortcuts with a handler per shortcut.
//
// For every keystroke of a registered shortcut the handler is called twice: with Pressed at once on the
// event-loop thread, then with Released from a short-lived watcher thread that checks the main key at once
// and then every 50 ms. Holding the keys gives no further calls. The plugin does not filter by state.
//
// Page commands ("plugin:global-shortcut|<command>"):
//   register, register_all  {"shortcuts": text or [text, ...], "handler": callback id} -> null
//       Registers every shortcut or none. Each event calls the page callback with
//       {"shortcut": the text as given, "id": the shortcut's id, "state": "Pressed" or "Released"}, in the
//       document that registered it. The shortcuts belong to that document: they are unregistered when it
//       ends. Only local content can register ("global shortcuts can only be registered by local content").
//   unregister              {"shortcuts": text or [text, ...]} -> null; every one must be registered
//   unregister_all          {} -> null; unregisters the shortcuts that pages registered
// The shortcuts that the program registered itself (register_shortcut) are not the pages': a page can neither
// unregister nor register one of them ("the hot key <name> belongs to the program: a page cannot unregister
// it").
//   is_registered           {"shortcut": text} -> true or false

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/accelerator.hpp"
#include "framework/app_handle.hpp"
#include "framework/hotkey.hpp"
#include "framework/plugin.hpp"

namespace fw::plugins {

using ShortcutState = HotkeyState;

// One event of a shortcut: the shortcut's id (see shortcut_id) and whether the keys went down or up.
struct ShortcutEvent {
    std::uint32_t id = 0;
    ShortcutState state = ShortcutState::Pressed;
};

// The id of a shortcut, derived from its modifiers and main key; equal shortcuts have equal ids.
std::uint32_t shortcut_id(const Accelerator& shortcut);

using ShortcutHandler = std::function<void(const AppHandle&, const Accelerator&, const ShortcutEvent&)>;

class GlobalShortcutPlugin final : public Plugin {
  public:
    using HotkeysFactory = std::function<std::unique_ptr<GlobalHotkeys>()>;

    // The platform's hot keys by default; they are created on first use, on the event-loop thread.
    explicit GlobalShortcutPlugin(HotkeysFactory hotkeys = &create_global_hotkeys);
    ~GlobalShortcutPlugin() override;

    static constexpr std::string_view kName = "global-shortcut";
    std::string_view name() const override { return kName; }
    Status initialize(const AppHandle& app, const nlohmann::json& config) override;
    bool handle(Invoke invoke) override;
    void on_document_ended(DocumentId document) override;

    // Registers the shortcut with its handler. Fails, recording nothing, when the system refuses it (for
    // instance because another program holds it) or when it is registered already. Runs on the event-loop
    // thread; from another thread it waits for the event loop.
    Status register_shortcut(const Accelerator& shortcut, ShortcutHandler handler);
    // Fails when the shortcut is not registered.
    Status unregister_shortcut(const Accelerator& shortcut);
    void unregister_all();
    bool is_registered(const Accelerator& shortcut) const;

  private:
    Status register_on_main(const Accelerator& shortcut, ShortcutHandler handler);
    Status unregister_on_main(const Accelerator& shortcut);
    template <typename F>
    auto on_main(F body) -> decltype(body());
    GlobalHotkeys& hotkeys();

    std::optional<std::string> refusal_for_page(const std::vector<Accelerator>& shortcuts,
                                                std::string_view action) const;
    void register_from_page(Invoke invoke);
    void unregister_from_page(Invoke invoke);
    void unregister_all_from_page(Invoke invoke);
    void is_registered_from_page(Invoke invoke);

    HotkeysFactory factory_;
    std::unique_ptr<GlobalHotkeys> hotkeys_;  // event-loop thread only
    std::optional<AppHandle> app_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, Accelerator> registered_;  // by shortcut id, under mutex_
    std::map<std::uint32_t, DocumentId> page_owned_;   // shortcuts that a page registered: event-loop thread
    std::set<std::uint32_t> program_owned_;            // shortcuts of register_shortcut: event-loop thread
};

}  // namespace fw::plugins
