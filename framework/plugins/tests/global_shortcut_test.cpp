/*
 * Tests the global-shortcut plugin against ScriptedHotkeys, a fake system hot-key table that the
 * plugin builds through a factory. The fake lets a test mark keys as held by another program,
 * inspect the registered callbacks and press keys. Each test starts an app whose main page is
 * granted the five shortcut commands. Page calls go through FakeWorld with a token that tells
 * documents apart, while the program-side API is called on the plugin directly. Together the tests
 * cover argument errors, all-or-nothing registration, page and program ownership, release on frame
 * detach or navigation, and event delivery.
 */
#include "framework/plugins/global_shortcut.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../core/tests/app_fixture.hpp"
#include "reply_recorder.hpp"

namespace fw::testing {
namespace {

using plugins::GlobalShortcutPlugin;
using plugins::ShortcutEvent;
using plugins::ShortcutState;

// Hot keys of a scripted system: some combinations are held by "another program"; the test presses keys.
class ScriptedHotkeys final : public GlobalHotkeys {
  public:
    // Registrations are keyed by the accelerator's canonical text, so "CommandOrControl+Shift+M"
    // and "shift+ctrl+m" both land on "Control+Shift+M". A key in held_elsewhere is refused before
    // the duplicate check, giving the "another program" text that the tests compare word for word.
    Status register_hotkey(const Accelerator& accelerator, Callback callback) override {
        const std::string name = accelerator.to_string();
        if (held_elsewhere.contains(name)) {
            return Error{"the hot key " + name + " is already registered by another program"};
        }
        if (callbacks.contains(name)) {
            return Error{"the hot key " + name + " is already registered"};
        }
        callbacks[name] = std::move(callback);
        return ok();
    }
    // Returns true only when an entry was actually removed, so unregistering a key that is not
    // held yields false.
    bool unregister_hotkey(const Accelerator& accelerator) override {
        return callbacks.erase(accelerator.to_string()) == 1;
    }
    bool is_registered(const Accelerator& accelerator) const override {
        return callbacks.contains(accelerator.to_string());
    }

    // Models one key press by calling the stored callback with Pressed and then Released. name
    // must be the canonical text; at() throws when it has no registration, so pressing an
    // unregistered key fails the test loudly.
    void keystroke(const std::string& name) {
        callbacks.at(name)(HotkeyState::Pressed);
        callbacks.at(name)(HotkeyState::Released);
    }

    // Canonical names that register_hotkey refuses as taken by another program; SetUp puts
    // Control+Shift+K here.
    std::set<std::string> held_elsewhere;
    // Live registrations by canonical name; tests read, copy and count these callbacks directly.
    std::map<std::string, Callback> callbacks;
};

// Commands granted to the test page's authority in SetUp, in the plugin:global-shortcut|name form
// that call() builds.
const std::vector<std::string> kShortcutCommands = {
    "plugin:global-shortcut|register",      "plugin:global-shortcut|register_all",
    "plugin:global-shortcut|unregister",    "plugin:global-shortcut|unregister_all",
    "plugin:global-shortcut|is_registered",
};

struct GlobalShortcut : ::testing::Test {
    // The plugin is handed a factory rather than a hot-key object, and system is set only when the
    // plugin runs that factory. It can therefore still be null, which the bad-arguments and thread
    // tests allow for. plugin and system are raw pointers into objects the app owns, valid while
    // app is engaged.
    void SetUp() override {
        AppBuilder builder;
        auto plugin_owned = std::make_unique<GlobalShortcutPlugin>([this] {
            auto hotkeys = std::make_unique<ScriptedHotkeys>();
            hotkeys->held_elsewhere = {"Control+Shift+K"};
            system = hotkeys.get();
            return hotkeys;
        });
        plugin = plugin_owned.get();
        builder.plugin(std::move(plugin_owned));
        Context context = make_context();
        context.authority = make_authority(kShortcutCommands);
        app.emplace(start(std::move(builder), world, std::move(context)));
    }

    Answer call(const std::string& command, const nlohmann::json& args, const std::string& token = {}) {
        return world->call("main", request("plugin:global-shortcut|" + command, args), "https://app.test/",
                           page_key(), token);
    }

    // Dereferences the parse result unchecked, so text must be a valid accelerator.
    static Accelerator shortcut(const char* text) { return *parse_accelerator(text); }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
    GlobalShortcutPlugin* plugin = nullptr;
    ScriptedHotkeys* system = nullptr;
};

TEST_F(GlobalShortcut, PageRegistersShortcutsAndItsCallbackHearsEveryEvent) {
    // Spellings are normalized: "alt + f5" answers to "Alt+F5" and CommandOrControl to Ctrl. A
    // single request may carry an array of shortcuts, all under one handler.
    const Answer registered =
        call("register", {{"shortcuts", {"CommandOrControl+Shift+M", "alt + f5"}}, {"handler", 9}});
    EXPECT_EQ(registered.kind, Answer::Kind::Resolved) << registered.text;
    EXPECT_EQ(registered.text, "null");
    EXPECT_EQ(call("is_registered", {{"shortcut", "Ctrl+Shift+M"}}).text, "true");
    EXPECT_EQ(call("is_registered", {{"shortcut", "Alt+F5"}}).text, "true");
    EXPECT_EQ(call("is_registered", {{"shortcut", "Alt+F6"}}).text, "false");

    // The delivered payload keeps the spelling the page registered, CommandOrControl+Shift+M. Its
    // id is shortcut_id of the parsed accelerator, so it matches whichever spelling is parsed.
    system->keystroke("Control+Shift+M");
    const std::uint32_t id = plugins::shortcut_id(shortcut("Ctrl+Shift+M"));
    const std::string id_text = std::to_string(id);
    EXPECT_EQ(
        world->delivered("main"),
        (std::vector<std::string>{R"({"callback":9,"payload":{"id":)" + id_text +
                                      R"(,"shortcut":"CommandOrControl+Shift+M","state":"Pressed"}})",
                                  R"({"callback":9,"payload":{"id":)" + id_text +
                                      R"(,"shortcut":"CommandOrControl+Shift+M","state":"Released"}})"}));

    // unregister accepts a single string as well as an array.
    EXPECT_EQ(call("unregister", {{"shortcuts", "Ctrl+Shift+M"}}).text, "null");
    EXPECT_EQ(call("is_registered", {{"shortcut", "Ctrl+Shift+M"}}).text, "false");
    EXPECT_FALSE(system->is_registered(shortcut("Ctrl+Shift+M")));
    // unregister_all also removes the remaining Alt+F5, leaving the system table empty.
    EXPECT_EQ(call("unregister_all", nlohmann::json::object()).text, "null");
    EXPECT_TRUE(system->callbacks.empty());
}

TEST_F(GlobalShortcut, PageShortcutsEndWithTheirDocument) {
    // Alt+K is registered under the "frame" document and Alt+L under the top one. Detaching the
    // frame releases Alt+K from both the plugin and the system without any navigation.
    ASSERT_EQ(call("register", {{"shortcuts", "Alt+K"}, {"handler", 9}}, "frame").kind,
              Answer::Kind::Resolved);
    ASSERT_EQ(call("register", {{"shortcuts", "Alt+L"}, {"handler", 9}}).kind, Answer::Kind::Resolved);
    // The frame's document goes away: its shortcut is released at once, the top document's stays.
    world->detach("frame");
    EXPECT_FALSE(system->is_registered(shortcut("Alt+K")));
    EXPECT_FALSE(plugin->is_registered(shortcut("Alt+K")));
    EXPECT_TRUE(system->is_registered(shortcut("Alt+L")));

    // A key press that was on its way when the page was left reaches nobody, and a new page releases the
    // rest.
    auto pressed = system->callbacks.at("Alt+L");
    // A Started page load in the main window releases every shortcut the previous document
    // registered, which empties the fake's table.
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/next"});
    EXPECT_TRUE(system->callbacks.empty());
    pressed(HotkeyState::Pressed);
    // Asked from the new document's token, Alt+L is not registered for it either.
    EXPECT_EQ(call("is_registered", {{"shortcut", "Alt+L"}}, "next page").text, "false");
    EXPECT_TRUE(world->delivered("main").empty());

    // Only a local document can own a page shortcut (a call from none: as a Remote grant would let through).
    Recorder remote;
    // Calling handle() directly with a Recorder invocation carries no document. handle still
    // returns true because it answered, and the answer is the refusal text.
    EXPECT_TRUE(plugin->handle(remote.invoke("register", {{"shortcuts", "Alt+M"}, {"handler", 1}})));
    EXPECT_EQ(remote.text(), "global shortcuts can only be registered by local content");
    EXPECT_TRUE(system->callbacks.empty());
}

TEST_F(GlobalShortcut, RegistrationIsAllOrNothing) {
    // Ctrl+Shift+K is held elsewhere, so the whole request fails, and Ctrl+Shift+J from the same
    // list must not stay in the plugin or the fake.
    const Answer refused =
        call("register_all", {{"shortcuts", {"Ctrl+Shift+J", "Ctrl+Shift+K"}}, {"handler", 1}});
    EXPECT_EQ(refused.kind, Answer::Kind::Rejected);
    EXPECT_EQ(refused.text, "the hot key Control+Shift+K is already registered by another program");
    EXPECT_FALSE(plugin->is_registered(shortcut("Ctrl+Shift+J")));
    EXPECT_TRUE(system->callbacks.empty());

    EXPECT_EQ(call("register", {{"shortcuts", "Ctrl+Shift+J"}, {"handler", 1}}).kind, Answer::Kind::Resolved);
    // This list fails on Control+Shift+J, which the page already holds. Ctrl+Shift+L from the same
    // list is not left registered, and the earlier J registration survives.
    const Answer twice =
        call("register", {{"shortcuts", {"Ctrl+Shift+L", "Control+Shift+J"}}, {"handler", 2}});
    EXPECT_EQ(twice.text, "the hot key Control+Shift+J is already registered");
    EXPECT_FALSE(plugin->is_registered(shortcut("Ctrl+Shift+L")));
    EXPECT_TRUE(plugin->is_registered(shortcut("Ctrl+Shift+J")));
}

// A shortcut that the program registered itself stays the program's: a page can neither unregister nor
// register it, and unregister_all from a page leaves it.
TEST_F(GlobalShortcut, ThePagesCannotTouchTheProgramsShortcut) {
    // Counts calls to the program's own handler.
    int heard = 0;
    ASSERT_TRUE(
        plugin->register_shortcut(shortcut("CommandOrControl+Shift+M"), [&](auto&&...) { ++heard; }).ok());
    ASSERT_EQ(call("register", {{"shortcuts", "Alt+K"}, {"handler", 9}}).kind, Answer::Kind::Resolved);

    // The refusals spell the program's key in different ways, so the ownership check is shown to
    // work on the parsed accelerator. The mixed unregister shows that one program key refuses the
    // whole list.
    const struct {
        const char* command;
        nlohmann::json args;
        const char* text;
    } refusals[] = {
        {"unregister",
         {{"shortcuts", "Ctrl+Shift+M"}},
         "the hot key Control+Shift+M belongs to the program: a page cannot unregister it"},
        {"unregister",
         {{"shortcuts", {"Alt+K", "CommandOrControl+Shift+M"}}},
         "the hot key Control+Shift+M belongs to the program: a page cannot unregister it"},
        {"register",
         {{"shortcuts", "shift+ctrl+m"}, {"handler", 9}},
         "the hot key Control+Shift+M belongs to the program: a page cannot register it"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.command + std::string(" ") + refusal.args.dump());
        const Answer answer = call(refusal.command, refusal.args);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_EQ(answer.text, refusal.text);
    }
    EXPECT_TRUE(plugin->is_registered(shortcut("Alt+K"))) << "a refused call changes nothing";
    // unregister_all from a page answers null rather than refusing over the program's key; it
    // removes only the page's Alt+K.
    EXPECT_EQ(call("unregister_all", nlohmann::json::object()).text, "null");
    EXPECT_FALSE(system->is_registered(shortcut("Alt+K")));
    EXPECT_EQ(call("is_registered", {{"shortcut", "Ctrl+Shift+M"}}).text, "true");

    // The program's handler runs for both Pressed and Released, hence 2, and nothing goes to the
    // page.
    system->keystroke("Control+Shift+M");
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(world->delivered("main").empty());
}

TEST_F(GlobalShortcut, BadArgumentsAreRejectedWithClearTexts) {
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string text;
    };
    // Each case is refused. Missing or mistyped keys name the argument and command, while
    // unparsable shortcuts carry the accelerator parser's own message.
    const std::vector<Case> cases{
        {"register",
         {{"handler", 1}},
         "invalid args `shortcuts` for command `register`: command register missing required key shortcuts"},
        {"register",
         {{"shortcuts", 5}, {"handler", 1}},
         "invalid args `shortcuts` for command `register`: expected a string or an array of strings"},
        {"register",
         {{"shortcuts", {"Ctrl+M", 5}}, {"handler", 1}},
         "invalid args `shortcuts` for command `register`: expected a string or an array of strings"},
        {"register",
         {{"shortcuts", "Ctrl+Shift"}, {"handler", 1}},
         "invalid accelerator \"Ctrl+Shift\": no main key after the modifiers"},
        {"register",
         {{"shortcuts", "Ctrl+M"}},
         "invalid args `handler` for command `register`: command register missing required key handler"},
        {"register",
         {{"shortcuts", "Ctrl+M"}, {"handler", -1}},
         "invalid args `handler` for command `register`: expected an unsigned 32-bit integer"},
        {"unregister", {{"shortcuts", "Ctrl+M"}}, "the hot key Control+M is not registered"},
        {"is_registered", nlohmann::json::object(),
         "invalid args `shortcut` for command `is_registered`: command is_registered missing required key "
         "shortcut"},
        {"is_registered",
         {{"shortcut", "Ctrl+Nope"}},
         "invalid accelerator \"Ctrl+Nope\": unknown key or modifier \"Nope\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        const Answer answer = call(c.command, c.args);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected);
        EXPECT_EQ(answer.text, c.text);
    }
    // system is null if the plugin never ran its factory; either way no registration may remain.
    EXPECT_TRUE(system == nullptr || system->callbacks.empty());
}

TEST_F(GlobalShortcut, HandlerGetsTheApplicationTheShortcutAndEachEvent) {
    std::vector<std::pair<Accelerator, ShortcutEvent>> events;
    const Accelerator mute = shortcut("CommandOrControl+Shift+M");
    // Registration from another thread runs on the event loop and waits for it.
    Status registered = Error{"not run"};
    std::thread other([&] {
        registered = plugin->register_shortcut(
            mute, [&](const AppHandle& handle, const Accelerator& which, const ShortcutEvent& event) {
                EXPECT_EQ(handle.package_info().name, "Test App");
                events.emplace_back(which, event);
            });
    });
    // The other thread blocks until its registration runs on the event loop, so this thread keeps
    // draining FakeWorld's queue. It waits first for system to exist and then for the key to
    // appear; only then can join return.
    while (!system || !system->is_registered(mute)) {
        world->drain();
        std::this_thread::yield();
    }
    other.join();
    ASSERT_TRUE(registered.ok());
    EXPECT_TRUE(plugin->is_registered(mute));

    system->keystroke("Control+Shift+M");
    // One keystroke gives exactly two events, each with the application handle and the registered
    // accelerator.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, mute);
    EXPECT_EQ(events[0].second.state, ShortcutState::Pressed);
    EXPECT_EQ(events[1].second.state, ShortcutState::Released);
    // The id is shortcut_id of the accelerator, and a different key such as Ctrl+M gets a
    // different id.
    EXPECT_EQ(events[0].second.id, plugins::shortcut_id(mute));
    EXPECT_NE(plugins::shortcut_id(mute), plugins::shortcut_id(shortcut("Ctrl+M")));

    // The program gets the same held-elsewhere refusal as a page, and nothing is left registered.
    const Status refused = plugin->register_shortcut(shortcut("Ctrl+Shift+K"), [](auto&&...) {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "the hot key Control+Shift+K is already registered by another program");
    EXPECT_FALSE(plugin->is_registered(shortcut("Ctrl+Shift+K")));

    // A second unregister of the same key fails with the not-registered text.
    EXPECT_TRUE(plugin->unregister_shortcut(mute).ok());
    EXPECT_EQ(plugin->unregister_shortcut(mute).error().message,
              "the hot key Control+Shift+M is not registered");
}

}  // namespace
}  // namespace fw::testing
