#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "framework/task.hpp"

namespace fw::testing {
namespace {

// A plugin whose commands answer once, twice, later from a task, or never.
class EchoPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "echo"; }
    bool handle(Invoke invoke) override {
        if (invoke.command() == "answer") {
            invoke.resolve({{"args", invoke.json()}, {"webview", invoke.webview_label()}});
        } else if (invoke.command() == "twice") {
            first_accepted = invoke.reject("first");
            second_accepted = invoke.resolve("second");
        } else if (invoke.command() == "later") {
            spawn([invoke = std::move(invoke)]() mutable { invoke.resolve("from a task"); });
        } else if (invoke.command() == "silent") {
            // Handled, never answered: the call is rejected once the Invoke is gone.
        } else {
            return false;
        }
        return true;
    }
    bool first_accepted = false;
    bool second_accepted = true;
};

struct Channel : ::testing::Test {
    void SetUp() override {
        AppBuilder builder;
        auto echo = std::make_unique<EchoPlugin>();
        plugin = echo.get();
        builder.plugin(std::move(echo));
        builder.invoke_handler([this](Invoke invoke) {
            if (invoke.command() != "own_command") {
                return false;
            }
            own_calls.push_back(invoke.json().dump());
            return invoke.resolve(nullptr);
        });
        app.emplace(start(std::move(builder), world));
    }

    Answer call(const std::string& body, const std::string& url = "https://app.test/chat?x=1#y") {
        ::testing::internal::CaptureStderr();
        Answer answer = world->read(world->send("main", body, url));
        stderr_text = ::testing::internal::GetCapturedStderr();
        return answer;
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
    EchoPlugin* plugin = nullptr;
    std::vector<std::string> own_calls;
    std::string stderr_text;
};

TEST_F(Channel, EveryCommandGetsTheCheckAndExactlyOneAnswer) {
    struct Case {
        std::string command;
        std::string url;
        Answer::Kind kind;
        std::string text;
    };
    const std::string local = "https://app.test/any/path?q#f";
    const std::string other_port = "https://app.test:8443/";
    const std::vector<Case> cases = {
        {"own_command", local, Answer::Kind::Resolved, "null"},
        {"Own_command", local, Answer::Kind::Rejected, "Command Own_command not found"},
        {"own_command", other_port, Answer::Kind::Rejected, "Command own_command not allowed by ACL"},
        {"own_command", "http://app.test/", Answer::Kind::Rejected, "Command own_command not allowed by ACL"},
        {"plugin:echo|answer", local, Answer::Kind::Resolved, R"({"args":{"k":1},"webview":"main"})"},
        {"plugin:echo|answer", other_port, Answer::Kind::Rejected,
         "Command plugin:echo|answer not allowed by ACL"},
        {"plugin:echo|undeclared", local, Answer::Kind::Rejected,
         "Command plugin:echo|undeclared not allowed by ACL"},
        {"plugin:window", local, Answer::Kind::Rejected, "Command plugin:window not allowed by ACL"},
        {"plugin:shell|open", local, Answer::Kind::Rejected, "plugin shell not found"},
        {"plugin:app|register_listener", local, Answer::Kind::Rejected,
         "Command register_listener not found"},
        {"plugin:app|version", local, Answer::Kind::Resolved, "\"1.2.3\""},
        {"plugin:chorvo-channel-io|fetch", "https://elsewhere.test/", Answer::Kind::Rejected,
         "no channel data"},
        {"plugin:echo|silent", local, Answer::Kind::Rejected, "command silent ended without a reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.url);
        const Answer answer = call(request(c.command, {{"k", 1}}), c.url);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.answers, 1);
    }
    EXPECT_EQ(own_calls, std::vector<std::string>{R"({"k":1})"});
}

TEST_F(Channel, OnlyTheFirstAnswerCounts) {
    const Answer answer = call(request("plugin:echo|twice"));
    EXPECT_EQ(answer.answers, 1);
    EXPECT_EQ(answer.text, "first");
    EXPECT_TRUE(plugin->first_accepted);
    EXPECT_FALSE(plugin->second_accepted);
}

TEST_F(Channel, WrongPageKeyIsDroppedWithOneLineOnStandardError) {
    ::testing::internal::CaptureStderr();
    auto answer = world->send("main", request("own_command"), "https://app.test/", "0123");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(world->read(answer).kind, Answer::Kind::Dropped);
    EXPECT_TRUE(own_calls.empty());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(Channel, MalformedRequestsAndRawBytes) {
    EXPECT_EQ(call("not json").text, "invalid page command: the request is not a JSON object");
    EXPECT_EQ(call(R"({"args":{}})").text, "invalid page command: no command name");
    EXPECT_EQ(call(R"({"cmd":"own_command","bytes":[1,300]})").text,
              "invalid page command: bytes must be an array of numbers 0 to 255");

    std::vector<std::uint8_t> received;
    AppBuilder builder;
    builder.invoke_handler([&](Invoke invoke) {
        EXPECT_TRUE(invoke.has_bytes());
        EXPECT_TRUE(invoke.json().is_null());
        received = std::get<std::vector<std::uint8_t>>(invoke.args());
        return invoke.resolve(true);
    });
    auto world2 = std::make_shared<FakeWorld>();
    App app2 = start(std::move(builder), world2);
    auto answer = world2->send("main", R"({"cmd":"bytes_command","bytes":[0,7,255]})", "https://app.test/");
    EXPECT_EQ(world2->read(answer).text, "true");
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0, 7, 255}));
}

TEST_F(Channel, AnswerFromATaskArrivesOnce) {
    auto answer = world->send("main", request("plugin:echo|later"), "https://app.test/");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world->read(answer).answers == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(world->read(answer).text, "\"from a task\"");
    EXPECT_EQ(world->read(answer).answers, 1);
}

}  // namespace
}  // namespace fw::testing
