#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.hpp"
#include "framework/event.hpp"

namespace fw::testing {
namespace {

TEST(EventName, OnlyLettersDigitsAndFourMarks) {
    for (const char* name : {"chorvo:toggle-mute", "app-audio:pcm", "a/b_c:1", "X"}) {
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    }
    for (const char* name : {"", "with space", "dot.name", "ümlaut", "semi;colon", "new\nline", "*"}) {
        EXPECT_FALSE(is_valid_event_name(name)) << name;
    }
    EXPECT_EQ(check_event_name("a.b").error().message,
              "invalid event name a.b: only letters, digits, '-', '/', ':' and '_' are allowed");
}

struct Events : ::testing::Test {
    void SetUp() override { app.emplace(start(AppBuilder(), world, make_context({"main", "other"}))); }

    // The page of a window listens through the event plugin; returns the event id.
    std::string listen(const std::string& label, const std::string& event, int handler) {
        auto answer =
            world->send(label, request("plugin:event|listen", {{"event", event}, {"handler", handler}}),
                        "https://app.test/");
        return world->read(answer).text;
    }

    std::vector<std::string> scripts(const std::string& label) {
        world->drain();
        return world->window(label)->scripts;
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
};

TEST_F(Events, EmitReachesOnlyListenersOfThatName) {
    const std::string id = listen("main", "chorvo:toggle-mute", 7);
    listen("other", "quibly:update", 9);
    ASSERT_TRUE(app->handle().emit("chorvo:toggle-mute", nullptr).ok());

    ASSERT_EQ(scripts("main").size(), 1u);
    EXPECT_EQ(scripts("main")[0],
              "void (window.__WEBSHELL_INTERNALS__ && window.__WEBSHELL_INTERNALS__.dispatchEvent("
              "{\"event\":\"chorvo:toggle-mute\",\"listeners\":[[" +
                  id + ",7]],\"payload\":null}))");
    EXPECT_TRUE(scripts("other").empty());

    EXPECT_FALSE(app->handle().emit("bad name", nullptr).ok());
}

TEST_F(Events, EmitToTargetsOneWebviewAndPayloadIsEscaped) {
    listen("main", "e", 1);
    listen("other", "e", 2);
    ASSERT_TRUE(app->handle().emit_to("other", "e", "</script>\u2028\"'").ok());
    EXPECT_TRUE(scripts("main").empty());
    ASSERT_EQ(scripts("other").size(), 1u);
    EXPECT_NE(scripts("other")[0].find(R"("payload":"</script>\u2028\"'")"), std::string::npos);
}

TEST_F(Events, UnlistenAndPageLoadStartedRemoveListeners) {
    const std::string first = listen("main", "e", 1);
    listen("main", "e", 2);
    auto answer =
        world->send("main", request("plugin:event|unlisten", {{"event", "e"}, {"eventId", std::stoi(first)}}),
                    "https://app.test/");
    EXPECT_EQ(world->read(answer).text, "null");
    app->handle().emit("e", 1);
    ASSERT_EQ(scripts("main").size(), 1u);
    EXPECT_NE(scripts("main")[0].find("[[" + std::to_string(std::stoi(first) + 1) + ",2]]"),
              std::string::npos);

    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Finished, "https://app.test/"});
    app->handle().emit("e", 2);
    EXPECT_EQ(scripts("main").size(), 2u);
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/"});
    app->handle().emit("e", 3);
    EXPECT_EQ(scripts("main").size(), 2u);
}

TEST_F(Events, PageCommandsEmitAndRejectBadArguments) {
    listen("main", "from-page", 3);
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"plugin:event|emit", {{"event", "from-page"}, {"payload", {1, 2}}}, "null"},
        {"plugin:event|emit_to",
         {{"target", {{"kind", "Any"}, {"label", "main"}}}, {"event", "from-page"}},
         "null"},
        {"plugin:event|emit",
         {{"payload", 1}},
         "invalid args `event` for command `emit`: command emit missing required key event"},
        {"plugin:event|listen",
         {{"event", "a b"}, {"handler", 1}},
         "invalid event name a b: only letters, digits, '-', '/', ':' and '_' are allowed"},
        {"plugin:event|listen",
         {{"event", "x"}, {"handler", "1"}},
         "invalid args `handler` for command `listen`: expected an unsigned 32-bit integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + c.args.dump());
        auto answer = world->send("main", request(c.command, c.args), "https://app.test/");
        EXPECT_EQ(world->read(answer).text, c.answer);
    }
    EXPECT_EQ(scripts("main").size(), 2u);
}

TEST_F(Events, EmitFromAnotherThreadIsDeliveredThroughTheEventLoopInOrder) {
    listen("main", "tick", 5);
    std::thread emitter([&] {
        for (int i = 0; i < 20; ++i) {
            app->handle().emit("tick", i);
        }
    });
    emitter.join();
    EXPECT_TRUE(world->window("main")->scripts.empty());
    const auto delivered = scripts("main");
    ASSERT_EQ(delivered.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_NE(delivered[i].find("\"payload\":" + std::to_string(i) + "}"), std::string::npos);
    }
}

TEST_F(Events, PageCallbacksGoToTheirWebview) {
    app->handle().call_page_callback("other", 42, {{"state", "Pressed"}});
    EXPECT_EQ(
        scripts("other"),
        std::vector<std::string>{"void (window.__WEBSHELL_INTERNALS__ && "
                                 "window.__WEBSHELL_INTERNALS__.runCallback(42, {\"state\":\"Pressed\"}))"});
}

}  // namespace
}  // namespace fw::testing
