/*
 * Parses accelerator texts and registers global hot keys with a GlobalHotkeys backend that is made
 * on first use. It serves both program code (register_shortcut and related calls) and pages (the
 * register, unregister and is_registered commands). Each key is identified by shortcut_id.
 * registered_ maps that id to its accelerator under mutex_, so is_registered can be asked from any
 * thread, while program_owned_ and page_owned_ record who registered the key. Program calls move
 * to the main thread through on_main and block there for the answer; page commands call the
 * *_on_main helpers directly. A page can neither register nor unregister a key the program owns,
 * and a document's keys are released when it ends.
 */
#include "framework/plugins/global_shortcut.hpp"

#include <future>
#include <string>
#include <utility>
#include <vector>

#include "framework/command_args.hpp"
#include "framework/invoke.hpp"

namespace fw::plugins {
namespace {

using nlohmann::json;

// Keeps the accelerator text exactly as the page wrote it, so the page callback's payload echoes
// that text back rather than a re-serialised form.
struct ParsedShortcut {
    std::string text;
    Accelerator accelerator;
};

// The "shortcuts" argument: one accelerator text or a list of them, every one parsed.
Result<std::vector<ParsedShortcut>> shortcuts_arg(const Invoke& invoke) {
    const json& args = invoke.json();
    // A missing key and a value of the wrong type give different errors; null counts as the wrong
    // type, since it is neither a string nor an array.
    if (!args.is_object() || !args.contains("shortcuts")) {
        return Error{missing_key(invoke, "shortcuts")};
    }
    const json& value = args.at("shortcuts");
    std::vector<std::string> texts;
    // A single string becomes a one-element list, so callers always receive a vector.
    if (value.is_string()) {
        texts.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const json& item : value) {
            if (!item.is_string()) {
                return Error{wrong_type(invoke, "shortcuts", "a string or an array of strings")};
            }
            texts.push_back(item.get<std::string>());
        }
    } else {
        return Error{wrong_type(invoke, "shortcuts", "a string or an array of strings")};
    }
    // Parsing starts only after the whole shape has been checked. It stops at the first text that
    // fails: the call gets that text's parse error and no partial list.
    std::vector<ParsedShortcut> parsed;
    for (std::string& text : texts) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator) {
            return accelerator.error();
        }
        parsed.push_back({std::move(text), *accelerator});
    }
    return parsed;
}

// Drops the texts so refusal_for_page can check the accelerators alone.
std::vector<Accelerator> accelerators_of(const std::vector<ParsedShortcut>& shortcuts) {
    std::vector<Accelerator> accelerators;
    for (const ParsedShortcut& shortcut : shortcuts) {
        accelerators.push_back(shortcut.accelerator);
    }
    return accelerators;
}

// Any state other than Pressed is reported as "Released".
const char* state_name(ShortcutState state) {
    return state == ShortcutState::Pressed ? "Pressed" : "Released";
}

}  // namespace

// Modifier bits fill the upper 16 bits and the key code the lower ones, so accelerators with the
// same modifiers and key always share an id; the maps below are keyed by it. Example: modifier
// bits 0x0002 with key value 0x41 give (2 << 16) | 0x41 = 0x20041.
std::uint32_t shortcut_id(const Accelerator& shortcut) {
    return (std::uint32_t{shortcut.modifiers.bits()} << 16) | static_cast<std::uint32_t>(shortcut.key);
}

GlobalShortcutPlugin::GlobalShortcutPlugin(HotkeysFactory hotkeys) : factory_(std::move(hotkeys)) {}

GlobalShortcutPlugin::~GlobalShortcutPlugin() = default;

Status GlobalShortcutPlugin::initialize(const AppHandle& app, const nlohmann::json&) {
    app_ = app;
    return ok();
}

// The backend is created on first use, so a plugin that never registers a key never makes one.
// unregister_on_main checks hotkeys_ for null instead of calling this.
GlobalHotkeys& GlobalShortcutPlugin::hotkeys() {
    if (!hotkeys_) {
        hotkeys_ = factory_();
    }
    return *hotkeys_;
}

// Runs body on the main thread and returns its result. On the main thread the body runs inline,
// which also avoids waiting on itself. Elsewhere it is wrapped in a packaged_task that is shared
// with the posted closure, and this thread blocks on the future until the main loop has run it; an
// exception thrown by body resurfaces from result.get(). app_ must be set.
template <typename F>
auto GlobalShortcutPlugin::on_main(F body) -> decltype(body()) {
    if (app_->on_main_thread()) {
        return body();
    }
    auto task = std::make_shared<std::packaged_task<decltype(body())()>>(std::move(body));
    auto result = task->get_future();
    app_->run_on_main([task] { (*task)(); });
    return result.get();
}

Status GlobalShortcutPlugin::register_shortcut(const Accelerator& shortcut, ShortcutHandler handler) {
    // Without an application there is no main thread to post to, so the call fails before the
    // backend is touched.
    if (!app_) {
        return Error{"the global-shortcut plugin is not registered with an application"};
    }
    // The lambda captures by reference, which holds only because on_main does not return until the
    // body has run.
    return on_main([&] {
        Status done = register_on_main(shortcut, std::move(handler));
        // Only a successful registration marks the key as program-owned, and that mark is what
        // later stops pages from registering or unregistering it.
        if (done) {
            program_owned_.insert(shortcut_id(shortcut));
        }
        return done;
    });
}

Status GlobalShortcutPlugin::register_on_main(const Accelerator& shortcut, ShortcutHandler handler) {
    const std::uint32_t id = shortcut_id(shortcut);
    // The callback copies the app handle, the accelerator and the id, so it stays usable after
    // this call returns. It turns the backend's HotkeyState into a ShortcutEvent.
    auto callback = [app = *app_, shortcut, id, handler = std::move(handler)](HotkeyState state) {
        handler(app, shortcut, ShortcutEvent{id, state});
    };
    Status done = hotkeys().register_hotkey(shortcut, std::move(callback));
    if (done) {
        // registered_ is written under mutex_ because is_registered reads it from whatever thread
        // asks.
        std::lock_guard lock(mutex_);
        registered_[id] = shortcut;
    }
    return done;
}

Status GlobalShortcutPlugin::unregister_shortcut(const Accelerator& shortcut) {
    if (!app_) {
        return Error{"the global-shortcut plugin is not registered with an application"};
    }
    return on_main([&] { return unregister_on_main(shortcut); });
}

Status GlobalShortcutPlugin::unregister_on_main(const Accelerator& shortcut) {
    // The ownership marks and the registered_ entry are dropped before the backend is asked, so
    // this bookkeeping is cleared even when the backend reports the key as unknown.
    page_owned_.erase(shortcut_id(shortcut));
    program_owned_.erase(shortcut_id(shortcut));
    {
        std::lock_guard lock(mutex_);
        registered_.erase(shortcut_id(shortcut));
    }
    // With no backend yet, nothing was ever registered; that case reports the same error as a key
    // the backend does not know.
    if (!hotkeys_ || !hotkeys_->unregister_hotkey(shortcut)) {
        return Error{"the hot key " + shortcut.to_string() + " is not registered"};
    }
    return ok();
}

void GlobalShortcutPlugin::unregister_all() {
    if (!app_) {
        return;
    }
    on_main([&] {
        // The map is copied under the lock and walked unlocked, because unregister_on_main takes
        // the same mutex and erases from registered_.
        std::map<std::uint32_t, Accelerator> all;
        {
            std::lock_guard lock(mutex_);
            all = registered_;
        }
        for (const auto& [id, shortcut] : all) {
            (void)unregister_on_main(shortcut);
        }
    });
}

bool GlobalShortcutPlugin::is_registered(const Accelerator& shortcut) const {
    std::lock_guard lock(mutex_);
    return registered_.contains(shortcut_id(shortcut));
}

bool GlobalShortcutPlugin::handle(Invoke invoke) {
    const std::string& command = invoke.command();
    // "register" and "register_all" share one path, since shortcuts_arg accepts either a single
    // text or a list. Any other command returns false as unhandled.
    if (command == "register" || command == "register_all") {
        register_from_page(std::move(invoke));
    } else if (command == "unregister") {
        unregister_from_page(std::move(invoke));
    } else if (command == "unregister_all") {
        unregister_all_from_page(std::move(invoke));
    } else if (command == "is_registered") {
        is_registered_from_page(std::move(invoke));
    } else {
        return false;
    }
    return true;
}

void GlobalShortcutPlugin::on_document_ended(DocumentId document) {
    std::vector<Accelerator> owned;
    {
        std::lock_guard lock(mutex_);
        // Keys are collected under the lock and unregistered afterwards, because
        // unregister_on_main locks mutex_ itself. Each page-owned id has a registered_ entry,
        // since both are set on success and erased together, so at() finds it.
        for (const auto& [id, owner] : page_owned_) {
            if (owner == document) {
                owned.push_back(registered_.at(id));
            }
        }
    }
    for (const Accelerator& shortcut : owned) {
        (void)unregister_on_main(shortcut);
    }
}

std::optional<std::string> GlobalShortcutPlugin::refusal_for_page(const std::vector<Accelerator>& shortcuts,
                                                                  std::string_view action) const {
    // Every requested key is checked before any is touched, so a request that mixes page and
    // program keys is refused as a whole. The first program-owned key found names the refusal.
    for (const Accelerator& shortcut : shortcuts) {
        if (program_owned_.contains(shortcut_id(shortcut))) {
            return "the hot key " + shortcut.to_string() + " belongs to the program: a page cannot " +
                   std::string(action) + " it";
        }
    }
    return std::nullopt;
}

void GlobalShortcutPlugin::register_from_page(Invoke invoke) {
    // A call from no document (DocumentId::none) is refused, since page-owned keys are tracked by
    // document.
    if (invoke.document() == DocumentId::none) {
        invoke.reject("global shortcuts can only be registered by local content");
        return;
    }
    auto shortcuts = shortcuts_arg(invoke);
    if (!shortcuts) {
        invoke.reject(shortcuts.error().message);
        return;
    }
    // The ownership check comes before the handler is read, so its refusal is reported ahead of a
    // bad handler argument.
    if (auto refusal = refusal_for_page(accelerators_of(*shortcuts), "register")) {
        invoke.reject(*refusal);
        return;
    }
    auto handler = id_arg(invoke, "handler");
    if (!handler) {
        invoke.reject(handler.error().message);
        return;
    }
    // Every shortcut or none: a refusal undoes the registrations of this call.
    std::vector<Accelerator> done;
    for (const ParsedShortcut& shortcut : *shortcuts) {
        // Each key gets its own callback, which captures the document, the page's callback id and
        // the original text. A press or release sends {shortcut, id, state} with state "Pressed"
        // or "Released".
        ShortcutHandler to_page = [document = invoke.document(), callback = *handler, text = shortcut.text](
                                      const AppHandle& app, const Accelerator&, const ShortcutEvent& event) {
            app.call_page_callback(
                document, callback,
                json{{"shortcut", text}, {"id", event.id}, {"state", state_name(event.state)}});
        };
        Status registered = register_on_main(shortcut.accelerator, std::move(to_page));
        if (!registered) {
            // Rollback walks done, which holds the keys this call has registered so far, in the
            // order they were added.
            for (const Accelerator& undo : done) {
                (void)unregister_on_main(undo);
            }
            invoke.reject(registered.error().message);
            return;
        }
        done.push_back(shortcut.accelerator);
        // Ownership is recorded per key; if registering the same key succeeds for another
        // document, that document becomes its owner.
        page_owned_[shortcut_id(shortcut.accelerator)] = invoke.document();
    }
    invoke.resolve(nullptr);
}

void GlobalShortcutPlugin::unregister_from_page(Invoke invoke) {
    // Unlike register, this does not check the calling document.
    auto shortcuts = shortcuts_arg(invoke);
    if (!shortcuts) {
        invoke.reject(shortcuts.error().message);
        return;
    }
    if (auto refusal = refusal_for_page(accelerators_of(*shortcuts), "unregister")) {
        invoke.reject(*refusal);
        return;
    }
    // Every key must be registered before any is removed, so one unknown key refuses the whole
    // request and leaves all the keys in place.
    for (const ParsedShortcut& shortcut : *shortcuts) {
        if (!is_registered(shortcut.accelerator)) {
            invoke.reject("the hot key " + shortcut.accelerator.to_string() + " is not registered");
            return;
        }
    }
    for (const ParsedShortcut& shortcut : *shortcuts) {
        (void)unregister_on_main(shortcut.accelerator);
    }
    invoke.resolve(nullptr);
}

void GlobalShortcutPlugin::unregister_all_from_page(Invoke invoke) {
    std::vector<Accelerator> pages;
    {
        std::lock_guard lock(mutex_);
        // Releases the page-owned keys of every document, not only the caller's; program-owned
        // keys stay.
        for (const auto& [id, owner] : page_owned_) {
            pages.push_back(registered_.at(id));
        }
    }
    for (const Accelerator& shortcut : pages) {
        (void)unregister_on_main(shortcut);
    }
    invoke.resolve(nullptr);
}

void GlobalShortcutPlugin::is_registered_from_page(Invoke invoke) {
    // Takes a single text rather than a list, and answers whether the parsed key is in
    // registered_, whoever owns it.
    Result<std::string> text = string_arg(invoke, "shortcut");
    if (!text) {
        invoke.reject(text.error().message);
        return;
    }
    auto shortcut = parse_accelerator(*text);
    if (!shortcut) {
        invoke.reject(shortcut.error().message);
        return;
    }
    invoke.resolve(is_registered(*shortcut));
}

}  // namespace fw::plugins
