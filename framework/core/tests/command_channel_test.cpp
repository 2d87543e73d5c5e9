/*
 * Tests the path of a page's command from the scripted web view into the application: the access
 * check against the fixture's grants, the single answer every call gets, the bounds kept while a
 * request is parsed, parsing away from the event loop, and the dropping of requests whose document
 * has ended. The fixture builds an application with the echo plugin and its own handler for
 * "own_command", which records the arguments it was given. Tests send bodies through FakeWorld and
 * read the Answer, draining the event loop while parsing or a task runs elsewhere.
 */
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
    // With the name "echo", the page reaches these commands as "plugin:echo|<command>".
    std::string_view name() const override { return "echo"; }
    bool handle(Invoke invoke) override {
        if (invoke.command() == "answer") {
            // Echoes the arguments and the label of the calling web view; the first table case
            // expects {"args":{"k":1},"webview":"main"} for a call from "main".
            invoke.resolve({{"args", invoke.json()}, {"webview", invoke.webview_label()}});
        } else if (invoke.command() == "twice") {
            // Records whether each reply was taken, so the test can show that the reject counts
            // and the resolve after it does not.
            first_accepted = invoke.reject("first");
            second_accepted = invoke.resolve("second");
        } else if (invoke.command() == "later") {
            // The Invoke is moved into the task, so the reply comes from another thread after
            // handle has returned true.
            spawn([invoke = std::move(invoke)]() mutable { invoke.resolve("from a task"); });
        } else if (invoke.command() == "silent") {
            // Handled, never answered: the call is rejected once the Invoke is gone.
        } else {
            // False leaves the command unhandled by this plugin.
            return false;
        }
        return true;
    }
    // Each flag starts at the opposite of the value the test expects, so a passing test shows that
    // both assignments ran.
    bool first_accepted = false;
    bool second_accepted = true;
};

struct Channel : ::testing::Test {
    void SetUp() override {
        AppBuilder builder;
        auto echo = std::make_unique<EchoPlugin>();
        plugin = echo.get();
        builder.plugin(std::move(echo));
        // Compares the name exactly: "Own_command" misses it and gets "Command Own_command not
        // found".
        builder.invoke_handler([this](Invoke invoke) {
            if (invoke.command() != "own_command") {
                return false;
            }
            // Keeps the dumped arguments, so tests can show which calls got past the check and
            // reached the handler.
            own_calls.push_back(invoke.json().dump());
            return invoke.resolve(nullptr);
        });
        // start runs the application until its loop returns, so the windows exist before any test
        // sends.
        app.emplace(start(std::move(builder), world));
    }

    // The default URL has a query and a fragment; only its origin decides the check, so such calls
    // are still local.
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
    // Another port or the http scheme is another origin, so even the app's own command is refused;
    // shell|open and app|app_hide are granted, but no shell plugin is registered and the app
    // plugin has no app_hide, so they fail after the check.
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
        {"plugin:app|app_hide", local, Answer::Kind::Rejected, "Command app_hide not found"},
        {"plugin:app|version", local, Answer::Kind::Resolved, "\"1.2.3\""},
        {"plugin:chorvo-channel-io|fetch", "https://elsewhere.test/", Answer::Kind::Rejected,
         "no channel data"},
        {"plugin:echo|silent", local, Answer::Kind::Rejected, "command silent ended without a reply"},
    };
    // Each case must get exactly one answer, whether it is resolved or rejected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.url);
        const Answer answer = call(request(c.command, {{"k", 1}}), c.url);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.answers, 1);
    }
    // Only the first case reached the handler; every other own_command call was refused by its
    // name or its origin.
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
    // The fourth argument is a page key that is not page_key(): the request is dropped without any
    // answer.
    auto answer = world->send("main", request("own_command"), "https://app.test/", "0123");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(world->read(answer).kind, Answer::Kind::Dropped);
    EXPECT_TRUE(own_calls.empty());
    // Counting newlines checks that exactly one line was written to standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(Channel, MalformedRequestsAndRawBytes) {
    // Text after the closing brace makes the whole body count as not a JSON object.
    EXPECT_EQ(call("not json").text, "invalid page command: the request is not a JSON object");
    EXPECT_EQ(call(R"({"cmd":"own_command","args":{}} trailing)").text,
              "invalid page command: the request is not a JSON object");
    EXPECT_EQ(call(R"({"cmd":"own_command","bytes":[1,300]})").text,
              "invalid page command: bytes must be an array of numbers 0 to 255");

    std::vector<std::uint8_t> received;
    AppBuilder builder;
    // This second application's handler takes any command name, so "bytes_command" reaches it.
    builder.invoke_handler([&](Invoke invoke) {
        EXPECT_TRUE(invoke.has_bytes());
        EXPECT_TRUE(invoke.json().is_null());
        // With "bytes" in the request, args holds the byte vector and json() is null.
        received = std::get<std::vector<std::uint8_t>>(invoke.args());
        return invoke.resolve(true);
    });
    auto world2 = std::make_shared<FakeWorld>();
    App app2 = start(std::move(builder), world2);
    auto answer = world2->send("main", R"({"cmd":"bytes_command","bytes":[0,7,255]})", "https://app.test/");
    EXPECT_EQ(world2->read(answer).text, "true");
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0, 7, 255}));
}

// {"cmd": command, "args": `arrays` arrays around 0}
std::string nested(const std::string& command, std::size_t arrays) {
    // For example nested("c", 2) gives {"cmd":"c","args":[[0]]}: three levels, counting the
    // request object.
    return R"({"cmd":")" + command + R"(","args":)" + std::string(arrays, '[') + "0" +
           std::string(arrays, ']') + "}";
}

// {"cmd": command, "args": [`strings` times ""]}
std::string many_strings(const std::string& command, std::size_t strings) {
    // A comma goes before every string but the first: many_strings("c", 2) gives
    // {"cmd":"c","args":["",""]}.
    std::string body = R"({"cmd":")" + command + R"(","args":[)";
    for (std::size_t i = 0; i < strings; ++i) {
        body += i == 0 ? R"("")" : R"(,"")";
    }
    return body + "]}";
}

TEST_F(Channel, RequestsAreBoundedWhileTheyAreParsedAndRefusedOnesAreNeverParsed) {
    const std::string deeper = "invalid page command: the request is nested deeper than 128 levels";
    const std::string larger = "invalid page command: the request is larger than 1 MiB";
    const std::string more =
        "invalid page command: the request holds more than 16384 objects, arrays and strings";
    const std::string local = "https://app.test/";
    const std::string head = R"({"cmd":"own_command","args":{}})";
    // Pads so that body and URL together are exactly 1 MiB: 1048576 - 17 - 31 = 1048528 spaces,
    // since the URL is 17 bytes and head is 31.
    const std::string fill(1024 * 1024 - local.size() - head.size(), ' ');
    struct Case {
        std::string name;
        std::string body;
        std::string url;
        std::string answer;  // empty: resolved
    };
    const std::vector<Case> cases = {
        // The request object and 127 arrays: 128 levels.
        {"deepest accepted", nested("plugin:echo|answer", 127), local, ""},
        {"one level more", nested("plugin:echo|answer", 128), local, deeper},
        {"200,000 levels", nested("plugin:echo|answer", 200000), local, deeper},
        {"200,000 levels in an event", nested("plugin:event|emit", 200000), local, deeper},
        {"200,000 levels from another origin", nested("own_command", 200000), "https://elsewhere.test/",
         "Command own_command not allowed by ACL"},
        // The object, its two keys, the command text and the array: 5 of the 16384.
        {"most strings", many_strings("own_command", 16379), local, ""},
        {"one string more", many_strings("own_command", 16380), local, more},
        {"at the size limit", head + fill, local, ""},
        {"over the size limit", head + fill + " ", local, larger},
        // The frame's URL counts, and is judged away from the event loop when long.
        {"a long address", head, local + "?" + std::string(100000, 'q'), ""},
        {"a long address of another origin", head, "https://elsewhere.test/?" + std::string(100000, 'q'),
         "Command own_command not allowed by ACL"},
        {"an address over the size limit", head, local + "?" + fill, larger},
    };
    // The origin case of 200,000 levels gets the ACL refusal, not the depth error: the check comes
    // before any parsing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the case, the caller gets exactly one answer.
        const Answer answer = world->call("main", c.body, c.url);
        EXPECT_EQ(answer.answers, 1);
        if (c.answer.empty()) {
            EXPECT_EQ(answer.kind, Answer::Kind::Resolved) << answer.text;
        } else {
            EXPECT_EQ(answer.text, c.answer);
        }
    }
}

TEST_F(Channel, LoneSurrogatesReadAsReplacementCharacters) {
    // A lone high, a lone low, a pair, an escaped backslash before "ud800" (text, not an escape), and lone
    // ones in a key and at the end of a value.
    const std::string body =
        R"({"cmd":"plugin:echo|answer","args":{"s":"\ud800x\udc00y\uD83D\uDE00z\\ud800","k\udbff":"\ud800"}})";
    const Answer answer = call(body);
    ASSERT_EQ(answer.kind, Answer::Kind::Resolved) << answer.text;
    // The echoed arguments show how the surrogates were read.
    const nlohmann::json args = nlohmann::json::parse(answer.text)["args"];
    EXPECT_EQ(args["s"], "\uFFFDx\uFFFDy\U0001F600z\\ud800");
    EXPECT_EQ(args["k\uFFFD"], "\uFFFD");
}

TEST_F(Channel, LongRequestsAreParsedAwayFromTheEventLoopAndCommandsKeepTheirOrder) {
    // 10000 strings make a request long enough to be parsed away from the event loop; the short
    // one behind it keeps its place and waits.
    const auto first = world->send("main", many_strings("own_command", 10000), "https://app.test/");
    const auto second = world->send("main", request("own_command", {{"n", 2}}), "https://app.test/");
    // Neither has run yet: the long one is parsed elsewhere, and the short one waits behind it.
    EXPECT_TRUE(own_calls.empty());
    EXPECT_EQ(world->read(second).kind, Answer::Kind::None);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Drains the loop until the answer comes, for at most ten seconds.
    while (world->read(second).kind == Answer::Kind::None && std::chrono::steady_clock::now() < deadline) {
        world->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(world->read(first).text, "null");
    EXPECT_EQ(world->read(second).text, "null");
    ASSERT_EQ(own_calls.size(), 2u);
    // The short command ran second, after the long one sent before it.
    EXPECT_EQ(own_calls[1], R"({"n":2})");

    // A command whose document ends while its request is parsed does not run.
    const auto late = world->send("main", many_strings("own_command", 10000), "https://app.test/");
    // A new page starting in "main" ends the document while its request is still being parsed, so
    // the request is dropped and the handler is not called.
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/"});
    while (world->read(late).kind == Answer::Kind::None && std::chrono::steady_clock::now() < deadline) {
        world->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(world->read(late).kind, Answer::Kind::Dropped);
    EXPECT_EQ(own_calls.size(), 2u);
}

// Runs the event loop until the answer has come (bounded).
void wait_answered(FakeWorld& world, const std::shared_ptr<Answer>& answer) {
    // Polls until the answer's kind is no longer None, or ten seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (world.read(answer).kind == Answer::Kind::None && std::chrono::steady_clock::now() < deadline) {
        world.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Channel, RefusedRequestsAreNeverReadAndTheBytesInFlightAreBounded) {
    // {"cmd":"own_command","args":"xxx..."} of almost 1 MiB.
    const std::string local = "https://app.test/";
    // About 1,000,033 bytes: under the 1 MiB limit for a single request.
    const std::string big = R"({"cmd":"own_command","args":")" + std::string(1000 * 1000, 'x') + R"("})";
    struct Source {
        std::string url;
        std::optional<std::string> origin;
    };
    // A foreign origin, and a local URL whose origin is "null", as for a sandboxed document; both
    // fail the check.
    for (const Source& source : {Source{"https://elsewhere.test/", {}}, Source{local, "null"}}) {
        SCOPED_TRACE(source.url + " " + source.origin.value_or(""));
        // Fifty refused requests of about 1 MB each: none is read, so none counts against the
        // bound.
        for (int i = 0; i < 50; ++i) {
            const auto answer = world->send("main", big, source.url, page_key(),
                                            source.origin ? "sandboxed" : "foreign", source.origin);
            EXPECT_EQ(world->read(answer).text, "Command own_command not allowed by ACL");
        }
        // check runs only the access check on the request.
        EXPECT_EQ(world->read(world->check("main", big, source.url, source.origin)).text,
                  "Command own_command not allowed by ACL");
        EXPECT_EQ(world->requests_read(), 0u);
    }
    // The check of a command that would pass it reads nothing either.
    EXPECT_EQ(world->read(world->check("main", big, local)).text, "null");
    EXPECT_EQ(world->requests_read(), 0u);
    EXPECT_TRUE(own_calls.empty());

    // Local content: the requests wait for the worker and the event loop; the 17th is beyond the bound.
    std::vector<std::shared_ptr<Answer>> answers;
    // 16 requests hold about 16,000,528 bytes, under 16 MiB (16,777,216); the 17th would bring the
    // total to about 17,000,561, so it is refused.
    for (int i = 0; i < 17; ++i) {
        answers.push_back(world->send("main", big, local));
    }
    EXPECT_EQ(world->read(answers.back()).text,
              "invalid page command: more than 16 MiB of the web view's requests are waiting to be handled");
    // Only the 16 accepted requests were read.
    EXPECT_EQ(world->requests_read(), 16u);
    answers.pop_back();
    for (const auto& answer : answers) {
        wait_answered(*world, answer);
        EXPECT_EQ(world->read(answer).text, "null");
    }
    // Once they were handled, the web view may send as much again.
    const auto again = world->send("main", big, local);
    wait_answered(*world, again);
    EXPECT_EQ(world->read(again).text, "null");
}

TEST_F(Channel, MessagesOfAReplacedPageRegisterNoDocumentOfTheNextPage) {
    const std::string local = "https://app.test/";
    // A long request of the old page is on its way; behind it, a frame of the old page starts (its first
    // poll) and listens. The next page commits before the event loop handles them.
    const auto first = world->send("main", many_strings("own_command", 10000), local);
    const auto listen = world->send("main", request("plugin:event|listen", {{"event", "e"}, {"handler", 1}}),
                                    local, page_key(), "old frame");
    // The new page commits before either of them is handled.
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, local});
    wait_answered(*world, first);
    wait_answered(*world, listen);
    EXPECT_EQ(world->read(first).kind, Answer::Kind::Dropped);
    EXPECT_EQ(world->read(listen).kind, Answer::Kind::Dropped);
    EXPECT_TRUE(own_calls.empty());
    // The old frame's document is told it has ended, so it knows it gets no events.
    EXPECT_TRUE(world->document("old frame").ended);

    // A document of the new page listens and gets the event; the old frame, still sending, gets nothing.
    const Answer fresh = world->call("main", request("plugin:event|listen", {{"event", "e"}, {"handler", 2}}),
                                     local, page_key(), "new page");
    EXPECT_EQ(fresh.kind, Answer::Kind::Resolved) << fresh.text;
    // A listen from the old frame after the commit is dropped as well.
    EXPECT_EQ(world
                  ->call("main", request("plugin:event|listen", {{"event", "e"}, {"handler", 3}}), local,
                         page_key(), "old frame")
                  .kind,
              Answer::Kind::Dropped);
    // The emit reaches only the document that listened after the commit.
    ASSERT_TRUE(app->handle().emit("e", 1).ok());
    world->drain();
    EXPECT_EQ(world->document("new page").delivered.size(), 1u);
    EXPECT_TRUE(world->document("old frame").delivered.empty());
}

TEST_F(Channel, AnswerFromATaskArrivesOnce) {
    // It goes through the event loop, in its place among what was made for the document.
    auto answer = world->send("main", request("plugin:echo|later"), "https://app.test/");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits on the number of answers, which stays 0 until the task's reply has gone through the
    // event loop.
    while (world->read(answer).answers == 0 && std::chrono::steady_clock::now() < deadline) {
        world->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(world->read(answer).text, "\"from a task\"");
    // The reply from the task is counted exactly once.
    EXPECT_EQ(world->read(answer).answers, 1);
}

}  // namespace
}  // namespace fw::testing
