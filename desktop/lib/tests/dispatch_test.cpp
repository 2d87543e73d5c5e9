/*
 * Drives the program's command dispatcher, page-load handler and window-event handler through the
 * framework's scripted backend, and checks each reply. SetUp registers the three handlers on a
 * builder and starts the app with the context built from an empty argument. Each test then sends
 * JSON request bodies through the fake world and polls for the single answer. IN_CALL and
 * CAPTURE_GENERATION are process-wide. The tests therefore compare them with values read at their
 * own start, or rely on earlier steps leaving IN_CALL false.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "desktop/app_context.hpp"
#include "desktop/capture_session.hpp"
#include "desktop/compiled_settings.hpp"
#include "desktop/dispatch.hpp"
#include "desktop/framework_context.hpp"
#include "desktop/handlers.hpp"
#include "desktop/in_call.hpp"

namespace desktop {
namespace {

using fw::testing::Answer;

// The program's own context and callbacks on the framework's scripted backend: page commands pass the real
// permission check before they reach the dispatcher.
class ShellCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fw::AppBuilder builder;
        builder.invoke_handler(dispatch_command)
            .on_page_load(handle_page_load)
            .on_window_event(handle_window_event);
        app_.emplace(
            fw::testing::start(std::move(builder), world_, framework_context(build_app_context({}))));
    }

    // Sends a command from a page of the web app's own origin and waits (bounded) for its answer.
    Answer call(const std::string& body, const std::string& frame_url = std::string(web_app_origin_text())) {
        // send queues the request for the window labelled "main" and returns a ticket to read the
        // answer with; each turn drains the fake world so that pending work can produce that
        // answer.
        const auto answer = world_->send("main", body, frame_url);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            world_->drain();
            const Answer seen = world_->read(answer);
            // After ten seconds without an answer, the None answer is returned, so a hung command
            // fails the expectations instead of blocking the run.
            if (seen.kind != Answer::Kind::None || std::chrono::steady_clock::now() > deadline) {
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Builds the request body with the framework's helper; args defaults to an empty JSON object.
    Answer call_command(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        return call(fw::testing::request(command, args));
    }

    std::shared_ptr<fw::testing::FakeWorld> world_ = std::make_shared<fw::testing::FakeWorld>();
    std::optional<fw::App> app_;
};

struct Expected {
    Answer::Kind kind;
    std::string text;
};

// answers must be 1: a command has to be answered exactly once, neither dropped nor answered
// twice.
void expect_answer(const Answer& answer, const Expected& expected) {
    EXPECT_EQ(answer.kind, expected.kind);
    EXPECT_EQ(answer.text, expected.text);
    EXPECT_EQ(answer.answers, 1);
}

TEST_F(ShellCommands, RepliesOfEveryCommand) {
    // Read before any command, so the final check counts only this test's moves of the capture
    // generation.
    const std::uint64_t generation = CAPTURE_GENERATION.load();
    const struct {
        const char* command;
        nlohmann::json args;
        Expected expected;
    } cases[] = {
        {"head_tracking_start", {{"app", 1}, {"x", "y"}}, {Answer::Kind::Resolved, R"("unsupported")"}},
        {"head_tracking_available", nlohmann::json::array(), {Answer::Kind::Resolved, R"("unsupported")"}},
        {"head_tracking_stop", {}, {Answer::Kind::Resolved, "null"}},
        {"update_state", {}, {Answer::Kind::Resolved, R"({"status":"idle"})"}},
        {"update_install", {}, {Answer::Kind::Resolved, "null"}},
        {"app_audio_available", {}, {Answer::Kind::Resolved, "false"}},
        {"app_audio_stop", {}, {Answer::Kind::Resolved, "null"}},
        {"app_audio_start", {}, {Answer::Kind::Resolved, "false"}},
        {"app_audio_start", {{"windowId", nullptr}}, {Answer::Kind::Resolved, "false"}},
        {"app_audio_start", {{"windowId", "000123"}}, {Answer::Kind::Resolved, "false"}},
    };
    // Arguments the commands do not use, such as the extra keys or the array given to
    // head_tracking_available, change no reply; a null or numeric-looking string windowId also
    // gives false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        expect_answer(call_command(c.command, c.args), c.expected);
    }
    // app_audio_stop moved the counter once, each start once more (its own stop).
    EXPECT_EQ(CAPTURE_GENERATION.load(), generation + 4);
}

TEST_F(ShellCommands, SetInCallStoresOnlyAcceptedValues) {
    const std::string prefix = "invalid args `on` for command `set_in_call`: ";
    // The extra key is ignored and true is stored. Starting from true makes the rejections below
    // observable, because storing "false", 0 or null as a boolean would have cleared the flag.
    expect_answer(call_command("set_in_call", {{"on", true}, {"extra", 1}}),
                  {Answer::Kind::Resolved, "null"});
    EXPECT_TRUE(IN_CALL.load());

    const struct {
        std::string body;
        std::string rejection;
    } rejected[] = {
        {fw::testing::request("set_in_call", nlohmann::json::object()),
         "command set_in_call missing required key on"},
        {fw::testing::request("set_in_call", {{"on", "false"}}),
         R"(invalid type: string "false", expected a boolean)"},
        {fw::testing::request("set_in_call", {{"on", 0}}), "invalid type: integer `0`, expected a boolean"},
        {fw::testing::request("set_in_call", {{"on", nullptr}}), "invalid type: null, expected a boolean"},
        {R"({"cmd":"set_in_call","bytes":[123,125]})",
         "command set_in_call expected a value for key on but the IPC call used a bytes payload"},
    };
    // Each rejection carries the shared prefix naming the argument and the command; the last body
    // sends a bytes payload instead of JSON arguments.
    for (const auto& r : rejected) {
        SCOPED_TRACE(r.body);
        expect_answer(call(r.body), {Answer::Kind::Rejected, prefix + r.rejection});
        EXPECT_TRUE(IN_CALL.load());
    }

    // Only a real boolean false clears the flag, which also leaves it false for the tests that
    // follow.
    expect_answer(call_command("set_in_call", {{"on", false}}), {Answer::Kind::Resolved, "null"});
    EXPECT_FALSE(IN_CALL.load());
}

TEST_F(ShellCommands, WindowIdOfTheWrongTypeRunsNothing) {
    const std::uint64_t generation = CAPTURE_GENERATION.load();
    // The wrong windowId type is refused while the arguments are parsed, before the command body
    // runs, so the capture generation does not move.
    expect_answer(call_command("app_audio_start", {{"windowId", 123}}),
                  {Answer::Kind::Rejected,
                   "invalid args `windowId` for command `app_audio_start`: invalid type: integer `123`, "
                   "expected a string"});
    EXPECT_EQ(CAPTURE_GENERATION.load(), generation);
}

TEST_F(ShellCommands, NamesMatchExactly) {
    // A case change, a trailing blank, a missing letter and a trailing newline all miss, and the
    // reply quotes the name exactly as sent.
    for (const char* name : {"Set_in_call", "set_in_call ", "set_in_cal", "SET_IN_CALL", "update_state\n"}) {
        SCOPED_TRACE(name);
        expect_answer(call_command(name, {{"on", true}}),
                      {Answer::Kind::Rejected, std::string("Command ") + name + " not found"});
    }
    // None of the near-miss names reached set_in_call, so the flag keeps the false it had before.
    EXPECT_FALSE(IN_CALL.load());
}

TEST_F(ShellCommands, OtherOriginsReachNoCommand) {
    // A foreign host and a plain-http URL are both stopped by the permission check before
    // dispatch, for a state-changing command and a read-only one alike.
    for (const char* url : {"https://elsewhere.example/", "http://app.chorvo.example/"}) {
        SCOPED_TRACE(url);
        expect_answer(call(fw::testing::request("set_in_call", {{"on", true}}), url),
                      {Answer::Kind::Rejected, "Command set_in_call not allowed by ACL"});
        expect_answer(call(fw::testing::request("update_state"), url),
                      {Answer::Kind::Rejected, "Command update_state not allowed by ACL"});
    }
    EXPECT_FALSE(IN_CALL.load());
}

TEST_F(ShellCommands, CloseHidesAndPageLoadsStopCapture) {
    auto main = world_->window("main");
    main->host->window_event("main", *std::make_unique<fw::WindowEvent>(fw::WindowEvent::Kind::Resized));
    fw::WindowEvent close(fw::WindowEvent::Kind::CloseRequested);
    main->host->window_event("main", close);
    // Closing is turned into hiding: the close is prevented and the window becomes invisible.
    EXPECT_TRUE(close.close_prevented());
    EXPECT_FALSE(main->visible);

    const std::uint64_t generation = CAPTURE_GENERATION.load();
    // A finished load leaves capture alone; only a load that starts moves the generation, and so
    // does the window's destruction.
    main->host->page_load("main", fw::PageLoadEvent{fw::PageLoadEvent::Kind::Finished, "https://x/"});
    EXPECT_EQ(CAPTURE_GENERATION.load(), generation);
    main->host->page_load("main", fw::PageLoadEvent{fw::PageLoadEvent::Kind::Started, "https://x/"});
    EXPECT_EQ(CAPTURE_GENERATION.load(), generation + 1);
    fw::WindowEvent destroyed(fw::WindowEvent::Kind::Destroyed);
    main->host->window_event("main", destroyed);
    EXPECT_EQ(CAPTURE_GENERATION.load(), generation + 2);
}

}  // namespace
}  // namespace desktop
