// The window, webview, app and path command groups on the scripted backend: what each command answers from
// the native window's state, the errors of bad arguments, and the window events that reach the pages.

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.hpp"
#include "framework/bundle_type.hpp"

namespace fw::testing {
namespace {

using nlohmann::json;

// The page URL given with every call in these tests.
constexpr const char* kLocal = "https://app.test/";

// The authority built in SetUp grants exactly this list: the fixture's granted keys plus each
// command named here, with its group prefix, for example "plugin:window|title".
std::vector<std::string> group_keys() {
    std::vector<std::string> keys = kGrantedKeys;
    for (const char* command : {"scale_factor",
                                "inner_position",
                                "outer_position",
                                "inner_size",
                                "outer_size",
                                "is_fullscreen",
                                "is_minimized",
                                "is_maximized",
                                "is_focused",
                                "is_decorated",
                                "is_resizable",
                                "is_maximizable",
                                "is_minimizable",
                                "is_closable",
                                "is_enabled",
                                "is_always_on_top",
                                "title",
                                "theme",
                                "current_monitor",
                                "primary_monitor",
                                "monitor_from_point",
                                "available_monitors",
                                "cursor_position",
                                "activity_name",
                                "scene_identifier",
                                "internal_toggle_maximize",
                                "set_fullscreen",
                                "toggle_maximize",
                                "start_dragging",
                                "get_all_windows"}) {
        keys.push_back(std::string("plugin:window|") + command);
    }
    for (const char* command : {"webview_position", "webview_size", "internal_toggle_devtools"}) {
        keys.push_back(std::string("plugin:webview|") + command);
    }
    for (const char* command : {"bundle_type", "register_listener", "remove_listener"}) {
        keys.push_back(std::string("plugin:app|") + command);
    }
    for (const char* command : {"resolve_directory", "resolve", "join", "basename", "is_absolute"}) {
        keys.push_back(std::string("plugin:path|") + command);
    }
    return keys;
}

// Builds a monitor at horizontal offset x whose work area starts 32 pixels below its top and is 32
// pixels shorter (1024 - 32 = 992). For the two monitors in SetUp, "left" covers x from 0 to 1280
// and "right" covers x from 1280 to 3200.
Monitor monitor(std::string name, int x, int width) {
    Monitor monitor;
    monitor.name = std::move(name);
    monitor.position = {x, 0};
    monitor.size = {static_cast<std::uint32_t>(width), 1024};
    monitor.work_area_position = {x, 32};
    monitor.work_area_size = {static_cast<std::uint32_t>(width), 992};
    return monitor;
}

// Starts an app with the windows "main" and "other", then sets the native state of "main" that the
// queries below answer from.
struct Groups : ::testing::Test {
    void SetUp() override {
        Context context = make_context({"main", "other"});
        context.authority = make_authority(group_keys());
        // The window states exist only once the app has started, so they are edited after start.
        app.emplace(start(AppBuilder(), world, std::move(context)));
        auto state = world->window("main");
        state->window.inner_position = {110, 240};
        state->window.outer_position = {100, 200};
        state->window.inner_size = {1280, 820};
        // The outer frame is bigger than and offset from the inner area, so each query shows which
        // of the two it reads.
        state->window.outer_size = {1300, 870};
        state->window.webview_size = {1280, 820};
        // The scale factor is stored as an integer but answered as the JSON number "2.0".
        state->window.scale_factor = 2;
        state->window.maximized = true;
        // The cursor at (1500, 300) lies on "right", while the window's outer position (100, 200)
        // lies on "left".
        state->monitors = {monitor("left", 0, 1280), monitor("right", 1280, 1920)};
        state->cursor = {1500, 300};
    }

    // Sends a command from the "main" window with empty arguments unless told otherwise, and
    // returns the answer the page would get.
    Answer call(const std::string& command, const json& args = json::object(),
                const std::string& label = "main") {
        return world->call(label, request(command, args), kLocal);
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
};

// The JSON text the monitor queries answer with, keys in alphabetical order. Its scaleFactor is
// 1.0, although monitor() sets no scale factor.
const std::string kLeft =
    R"({"name":"left","position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1024,"width":1280},)"
    R"("workArea":{"position":{"x":0,"y":32},"size":{"height":992,"width":1280}}})";
const std::string kRight =
    R"({"name":"right","position":{"x":1280,"y":0},"scaleFactor":1.0,"size":{"height":1024,"width":1920},)"
    R"("workArea":{"position":{"x":1280,"y":32},"size":{"height":992,"width":1920}}})";

TEST_F(Groups, WindowQueriesAnswerFromTheNativeWindow) {
    struct Case {
        std::string command;
        json args;
        Answer::Kind kind;
        std::string text;
    };
    const auto resolved = Answer::Kind::Resolved;
    const auto rejected = Answer::Kind::Rejected;
    // monitor_from_point with x = 1280.5 falls on "right" (1280 ≤ x < 3200), and x = -1 is left of
    // every monitor, so the answer is null. x = 1e300 is not a screen coordinate and is rejected.
    // Each missing or badly typed argument is rejected with an error that names the key.
    const std::vector<Case> cases = {
        {"scale_factor", {}, resolved, "2.0"},
        {"inner_position", {}, resolved, R"({"x":110,"y":240})"},
        {"outer_position", {}, resolved, R"({"x":100,"y":200})"},
        {"inner_size", {}, resolved, R"({"height":820,"width":1280})"},
        {"outer_size", {}, resolved, R"({"height":870,"width":1300})"},
        {"is_maximized", {}, resolved, "true"},
        {"is_fullscreen", {}, resolved, "false"},
        {"is_focused", {}, resolved, "true"},
        {"is_closable", {}, resolved, "true"},
        {"is_always_on_top", {}, resolved, "false"},
        {"theme", {}, resolved, R"("light")"},
        {"title", {}, resolved, R"("title of main")"},
        {"available_monitors", {}, resolved, "[" + kLeft + "," + kRight + "]"},
        {"primary_monitor", {}, resolved, kLeft},
        {"current_monitor", {}, resolved, kLeft},
        {"cursor_position", {}, resolved, R"({"x":1500,"y":300})"},
        {"monitor_from_point", {{"x", 1280.5}, {"y", 10}}, resolved, kRight},
        {"monitor_from_point", {{"x", -1}, {"y", 10}}, resolved, "null"},
        {"monitor_from_point",
         {{"x", 1e300}, {"y", 10}},
         rejected,
         "invalid args `x` for command `monitor_from_point`: expected a screen coordinate"},
        {"monitor_from_point",
         {{"x", 1}},
         rejected,
         "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key "
         "y"},
        {"activity_name",
         {},
         rejected,
         "Command activity_name is unsupported on this platform: it belongs to Android apps"},
        {"scene_identifier",
         {},
         rejected,
         "Command scene_identifier is unsupported on this platform: it belongs to iOS apps"},
        {"set_fullscreen",
         {},
         rejected,
         "invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key "
         "value"},
        {"set_fullscreen",
         {{"value", "yes"}},
         rejected,
         "invalid args `value` for command `set_fullscreen`: expected a boolean"},
        {"start_dragging", {}, rejected, "no mouse button is down"},
        {"is_visible", {{"label", "nowhere"}}, rejected, "window nowhere not found"},
        {"get_all_windows", {}, resolved, R"(["main","other"])"},
        {"webview_position", {}, resolved, R"({"x":0,"y":0})"},
        {"webview_size", {}, resolved, R"({"height":820,"width":1280})"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the assertion output, since every case runs through the same
        // two checks.
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // Commands whose names start with "webview" go to the webview group; all others go to the
        // window group.
        const Answer answer = call(
            std::string(c.command.starts_with("webview") ? "plugin:webview|" : "plugin:window|") + c.command,
            c.args.is_null() ? json::object() : c.args);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.text, c.text);
    }
}

TEST_F(Groups, WindowActionsChangeTheNativeWindow) {
    auto main = world->window("main");
    // Each action answers null, and the query after it shows the change on the native window.
    EXPECT_EQ(call("plugin:window|set_fullscreen", {{"value", true}}).text, "null");
    EXPECT_EQ(call("plugin:window|is_fullscreen").text, "true");
    // SetUp left the window maximized, so this toggle leaves it unmaximized.
    EXPECT_EQ(call("plugin:window|toggle_maximize").text, "null");
    EXPECT_EQ(call("plugin:window|is_maximized").text, "false");
    // As a title-bar double click: nothing for a window that may not be resized.
    main->window.resizable = false;
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize").text, "null");
    EXPECT_EQ(call("plugin:window|is_maximized").text, "false");
    main->window.resizable = true;
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize").text, "null");
    EXPECT_EQ(call("plugin:window|is_maximized").text, "true");
    // start_dragging works only while a mouse button is down; otherwise it is rejected, as in the
    // query cases.
    main->button_down = true;
    EXPECT_EQ(call("plugin:window|start_dragging").text, "null");
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools").text, "null");
    // The native calls are recorded in order. The blocked internal_toggle_maximize left no record,
    // so only two "toggle maximize" entries appear.
    EXPECT_EQ(main->calls, (std::vector<std::string>{"fullscreen on", "toggle maximize", "toggle maximize",
                                                     "start dragging", "toggle devtools"}));
}

TEST_F(Groups, WindowEventsReachThePagesOfThatWindowOnly) {
    // Both windows listen to all six window events, so the final check shows that the events of
    // "main" reach none of the pages of "other".
    for (const char* label : {"main", "other"}) {
        for (const char* event : {"webshell://resize", "webshell://move", "webshell://focus",
                                  "webshell://blur", "webshell://scale-change", "webshell://theme-changed"}) {
            ASSERT_EQ(
                world->call(label, request("plugin:event|listen", {{"event", event}, {"handler", 1}}), kLocal)
                    .kind,
                Answer::Kind::Resolved);
        }
    }
    WindowHost& host = *world->window("main")->host;
    for (WindowEvent event :
         {WindowEvent::resized(640, 480), WindowEvent::moved(-5, 7), WindowEvent::focus(true),
          WindowEvent::focus(false), WindowEvent::scale_factor_changed(2, 1280, 960),
          WindowEvent::theme_changed(Theme::Dark), WindowEvent(WindowEvent::Kind::CloseRequested)}) {
        // All events go to the host of "main" only. CloseRequested has none of the six listened
        // events, so no message is expected for it.
        host.window_event("main", event);
    }
    // Delivers the queued messages before the test reads what the pages received.
    world->drain();
    std::vector<json> seen;
    for (const std::string& text : world->delivered("main")) {
        const json message = json::parse(text);
        // Only the event name and payload are compared, so other fields of a message do not affect
        // the test.
        seen.push_back({message["event"], message["payload"]});
    }
    EXPECT_EQ(
        seen,
        (std::vector<json>{
            {"webshell://resize", {{"width", 640}, {"height", 480}}},
            {"webshell://move", {{"x", -5}, {"y", 7}}},
            {"webshell://focus", nullptr},
            {"webshell://blur", nullptr},
            {"webshell://scale-change", {{"scaleFactor", 2.0}, {"size", {{"width", 1280}, {"height", 960}}}}},
            {"webshell://theme-changed", "dark"},
        }));
    EXPECT_TRUE(world->delivered("other").empty());
}

TEST_F(Groups, AppCommands) {
    const std::optional<std::string_view> type = bundle_type();
    // The expected answer comes from the same bundle_type(), so the test holds for a build with or
    // without a bundle type: a JSON string or null.
    EXPECT_EQ(call("plugin:app|bundle_type").text, type ? json(*type).dump() : "null");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 4}}).text, "null");
    // A listener is removed by its channelId, the same number given as handler when it was
    // registered.
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 4}}).text, "null");
    EXPECT_EQ(
        call("plugin:app|register_listener", {{"event", "back-button"}}).text,
        "invalid args `handler` for command `register_listener`: command register_listener missing required "
        "key handler");
}

TEST_F(Groups, PathCommands) {
    // A directory number within range, together with a relative path, resolves to an absolute
    // folder that ends in the path given.
    const Answer data = call("plugin:path|resolve_directory", {{"directory", 14}, {"path", "x/y"}});
    ASSERT_EQ(data.kind, Answer::Kind::Resolved) << data.text;
    const std::string folder = json::parse(data.text).get<std::string>();
    EXPECT_TRUE(std::filesystem::path(folder).is_absolute()) << folder;
    EXPECT_NE(folder.find("app.test.id"), std::string::npos) << folder;
    EXPECT_TRUE(folder.ends_with("y")) << folder;

    // 24 is one past the accepted range of 1 to 23, so the command is rejected with that range in
    // the message.
    EXPECT_EQ(
        call("plugin:path|resolve_directory", {{"directory", 24}}).text,
        "invalid args `directory` for command `resolve_directory`: expected a BaseDirectory number from 1 "
        "to 23");
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 11}, {"path", 5}}).text,
              "invalid args `path` for command `resolve_directory`: expected a string");
    EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", 1}}}).text,
              "invalid args `paths` for command `join`: expected a list of strings");
    EXPECT_EQ(call("plugin:path|basename", {{"path", "a/b.txt"}, {"ext", ".txt"}}).text, R"("b")");
    EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "a"}}).text, "false");
    // resolve with an empty list of paths answers with the current directory.
    const Answer resolved = call("plugin:path|resolve", {{"paths", json::array()}});
    // The UTF-8 path is copied byte for byte into a std::string, so it compares with the string
    // parsed from JSON.
    const std::u8string current = std::filesystem::current_path().u8string();
    EXPECT_EQ(json::parse(resolved.text).get<std::string>(), std::string(current.begin(), current.end()));
}

}  // namespace
}  // namespace fw::testing
