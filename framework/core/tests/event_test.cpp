#include <gtest/gtest.h>

#include <thread>

#include "app_fixture.hpp"
#include "framework/event.hpp"

namespace fw::testing {
namespace {

using nlohmann::json;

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

// A plugin that tells which document called it, and which documents ended.
class DocumentsPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "echo"; }
    bool handle(Invoke invoke) override {
        invoke.resolve(static_cast<std::uint64_t>(invoke.document()));
        return true;
    }
    void on_document_ended(DocumentId document) override { ended.push_back(document); }
    std::vector<DocumentId> ended;
};

constexpr const char* kLocal = "https://app.test/";

// Every case runs twice: with documents that poll for their batches, and with documents of top-level frames
// that their batches are pushed to.
struct Events : ::testing::TestWithParam<bool> {
    void SetUp() override {
        world->push = GetParam();
        AppBuilder builder;
        auto owned = std::make_unique<DocumentsPlugin>();
        plugin = owned.get();
        builder.plugin(std::move(owned));
        app.emplace(start(std::move(builder), world, make_context({"main", "other"})));
    }

    // A document of a window's web view listens through the event plugin; the answer (the event id).
    Answer listen(const std::string& label, const std::string& event, int handler,
                  const std::string& token = {}, const std::string& url = kLocal) {
        return world->call(label, request("plugin:event|listen", {{"event", event}, {"handler", handler}}),
                           url, page_key(), token);
    }

    DocumentId document_of(const std::string& label, const std::string& token) {
        return DocumentId{
            std::stoull(world->call(label, request("plugin:echo|answer"), kLocal, page_key(), token).text)};
    }

    // The batches that reached the document, by its poll or pushed.
    std::vector<std::string> batches(const std::string& token) {
        const FakeDocument document = world->document(token);
        return GetParam() ? document.pushes : document.batches;
    }

    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
    DocumentsPlugin* plugin = nullptr;
};

INSTANTIATE_TEST_SUITE_P(PolledAndPushed, Events, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pushed" : "Polled";
                         });

TEST_P(Events, EmitReachesOnlyTheDocumentsListeningToThatName) {
    const std::string id = listen("main", "chorvo:toggle-mute", 7).text;
    listen("other", "quibly:update", 9);
    ASSERT_TRUE(app->handle().emit("chorvo:toggle-mute", nullptr).ok());

    EXPECT_EQ(world->delivered("main"),
              std::vector<std::string>{R"({"event":"chorvo:toggle-mute","listeners":[[)" + id +
                                       R"(,7]],"payload":null})"});
    EXPECT_TRUE(world->delivered("other").empty());
    EXPECT_FALSE(app->handle().emit("bad name", nullptr).ok());
}

TEST_P(Events, EmitToTargetsOneWebviewAndPayloadTravelsAsJson) {
    listen("main", "e", 1);
    listen("other", "e", 2);
    ASSERT_TRUE(app->handle().emit_to("other", "e", "</script>\u2028\"'").ok());
    EXPECT_TRUE(world->delivered("main").empty());
    ASSERT_EQ(world->delivered("other").size(), 1u);
    EXPECT_EQ(json::parse(world->delivered("other")[0])["payload"], "</script>\u2028\"'");
}

TEST_P(Events, StringPayloadsArriveAsExactJsonWhetherOrNotTheyNeedEscaping) {
    const std::string id = listen("main", "s", 1, "top").text;
    const std::string base64(10240, 'A');
    const struct {
        std::string payload;
        std::string text;  // as it must reach the page
    } cases[] = {
        {"", R"("")"},
        {base64 + "+/9z=", "\"" + base64 + "+/9z=\""},
        {" ~\x7f", "\" ~\x7f\""},
        {base64 + "\"", "\"" + base64 + "\\\"\""},
        {"a\\b", R"("a\\b")"},
        {std::string("\n\t\x01\x1f", 4) + base64, R"("\n\t\u0001\u001f)" + base64 + "\""},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\xc3\xa9\xe2\x80\xa8", "\"\xc3\xa9\xe2\x80\xa8\""},   // UTF-8 as it is
        {"a\xff" + base64, "\"a\xef\xbf\xbd" + base64 + "\""},  // invalid UTF-8 replaced
    };
    for (const auto& [payload, text] : cases) {
        ASSERT_TRUE(app->handle().emit("s", payload).ok());
        world->drain();
        EXPECT_EQ(batches("top").back(),
                  R"([{"event":"s","listeners":[[)" + id + R"(,1]],"payload":)" + text + "}]")
            << json(payload).dump(-1, ' ', true, json::error_handler_t::replace);
    }
    EXPECT_EQ(batches("top").size(), std::size(cases));
}

TEST_P(Events, EachFrameDocumentGetsItsOwnEventsAndOnlyLocalContentListens) {
    const std::string top = listen("main", "e", 1, "top").text;
    const std::string frame = listen("main", "e", 2, "frame").text;
    const Answer foreign = listen("main", "e", 3, "foreign", "https://elsewhere.test/");
    EXPECT_EQ(foreign.text, "Command plugin:event|listen not allowed by ACL");
    // A sandboxed document at a local URL: its origin is opaque.
    const Answer sandboxed =
        world->call("main", request("plugin:event|listen", {{"event", "e"}, {"handler", 4}}), kLocal,
                    page_key(), "sandboxed", "null");
    EXPECT_EQ(sandboxed.text, "Command plugin:event|listen not allowed by ACL");

    app->handle().emit("e", 5);
    world->drain();
    EXPECT_EQ(world->document("top").delivered,
              std::vector<std::string>{R"({"event":"e","listeners":[[)" + top + R"(,1]],"payload":5})"});
    EXPECT_EQ(world->document("frame").delivered,
              std::vector<std::string>{R"({"event":"e","listeners":[[)" + frame + R"(,2]],"payload":5})"});
    for (const std::string token : {"foreign", "sandboxed"}) {
        EXPECT_TRUE(world->document(token).delivered.empty()) << token;
        EXPECT_TRUE(world->document(token).ended) << token << " is told it gets no events";
    }
}

TEST_P(Events, ListenWithoutALocalDocumentIsRefused) {
    // A call from no local document (as a Remote grant would let through for a page of another origin).
    struct Sink final : ReplySink {
        std::string* text;
        void resolve(std::string json_text) override { *text = json_text; }
        void reject(std::string message) override { *text = message; }
        void drop() override {}
    };
    std::string text;
    auto sink = std::make_unique<Sink>();
    sink->text = &text;
    app->handle().find_plugin("event")->handle(Invoke::with_sink(
        "listen", json{{"event", "e"}, {"handler", 1u}}, "main", "main", app->handle(), std::move(sink)));
    EXPECT_EQ(text, "event listeners are only available to local content");
}

TEST_P(Events, UnlistenDetachAndANewPageEndWhatDocumentsRegistered) {
    const std::string first = listen("main", "e", 1).text;
    listen("main", "e", 2);
    EXPECT_EQ(
        world
            ->call("main", request("plugin:event|unlisten", {{"event", "e"}, {"eventId", std::stoi(first)}}),
                   kLocal)
            .text,
        "null");
    app->handle().emit("e", 1);
    ASSERT_EQ(world->delivered("main").size(), 1u);
    EXPECT_NE(world->delivered("main")[0].find("[[" + std::to_string(std::stoi(first) + 1) + ",2]]"),
              std::string::npos);

    // A frame's document goes away: its listeners go with it, and so does a listen that comes too late.
    const DocumentId frame = document_of("main", "frame");
    listen("main", "e", 3, "frame");
    world->detach("frame");
    EXPECT_EQ(plugin->ended, std::vector<DocumentId>{frame});
    EXPECT_EQ(listen("main", "e", 4, "frame").kind, Answer::Kind::Dropped);
    app->handle().emit("e", 2);
    EXPECT_EQ(world->delivered("main").size(), 2u);

    // Load finished changes nothing; a new page (committed) ends every document of the web view, the top one
    // included, and tells the plugins before the page-load handlers hear of it.
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Finished, kLocal});
    app->handle().emit("e", 3);
    EXPECT_EQ(world->delivered("main").size(), 3u);
    const DocumentId top = document_of("main", "");
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, kLocal});
    EXPECT_EQ(plugin->ended, (std::vector<DocumentId>{frame, top}));
    EXPECT_TRUE(world->document("document of main").ended);
    // A listen that the old page sent while the navigation went on comes too late.
    EXPECT_EQ(listen("main", "e", 5).kind, Answer::Kind::Dropped);
    app->handle().emit("e", 4);
    EXPECT_EQ(world->delivered("main").size(), 3u);

    // The next page's documents start afresh.
    listen("main", "e", 6, "next page");
    app->handle().emit("e", 5);
    EXPECT_EQ(world->document("next page").delivered.size(), 1u);
}

TEST_P(Events, ADestroyedWindowEndsItsDocuments) {
    const DocumentId other = document_of("other", "");
    world->window("other")->host->page_gone("other");
    EXPECT_EQ(plugin->ended, std::vector<DocumentId>{other});
    const DocumentId again = document_of("other", "after the crash");
    ASSERT_TRUE(app->handle().get_window("other")->destroy().ok());
    EXPECT_EQ(plugin->ended, (std::vector<DocumentId>{other, again}));
}

TEST_P(Events, PageCommandsEmitAndRejectBadArguments) {
    listen("main", "from-page", 3);
    struct Case {
        std::string command;
        json args;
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
        EXPECT_EQ(world->call("main", request(c.command, c.args), kLocal).text, c.answer);
    }
    EXPECT_EQ(world->delivered("main").size(), 2u);
}

TEST_P(Events, EmitFromAnotherThreadIsDeliveredThroughTheEventLoopInOrder) {
    listen("main", "tick", 5);
    std::thread emitter([&] {
        for (int i = 0; i < 20; ++i) {
            app->handle().emit("tick", i);
        }
    });
    emitter.join();
    EXPECT_TRUE(world->window("main")->delivered.empty());
    const auto delivered = world->delivered("main");
    ASSERT_EQ(delivered.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(json::parse(delivered[i])["payload"], i);
    }
}

TEST_P(Events, WhatArrivesWhileADocumentIsBusyComesInOneBatchLater) {
    listen("main", "tick", 5);
    // The first event answers the waiting poll; the next ones wait for the bridge to poll again.
    for (int i = 0; i < 3; ++i) {
        app->handle().emit("tick", i);
    }
    EXPECT_EQ(world->window("main")->delivered.size(), 1u);
    EXPECT_EQ(world->delivered("main").size(), 3u);
}

TEST_P(Events, PageCallbacksGoToTheirDocumentWhileItLives) {
    const DocumentId frame = document_of("other", "frame");
    document_of("other", "top");
    app->handle().call_page_callback(frame, 42, {{"state", "Pressed"}});
    world->drain();
    EXPECT_EQ(world->document("frame").delivered,
              std::vector<std::string>{R"({"callback":42,"payload":{"state":"Pressed"}})"});
    EXPECT_TRUE(world->document("top").delivered.empty());

    world->detach("frame");
    app->handle().call_page_callback(frame, 43, nullptr);
    EXPECT_EQ(world->delivered("other").size(), 1u);
}

TEST_P(Events, AnAnswerComesAfterTheEventsMadeBeforeIt) {
    const std::string id = listen("main", "tick", 5, "top").text;
    // Events from another thread that the event loop has not taken yet, and one that the document has not
    // taken (it is busy with the batch before): the answer to its next command waits for both.
    app->handle().emit("tick", 0);
    std::thread emitter([&] {
        for (int i = 1; i <= 3; ++i) {
            app->handle().emit("tick", i);
        }
    });
    emitter.join();
    const auto answer = world->send("main", request("plugin:echo|answer"), kLocal, page_key(), "top");
    EXPECT_EQ(world->read(answer).kind, Answer::Kind::None) << "the answer overtook queued events";
    world->drain();
    ASSERT_EQ(world->read(answer).kind, Answer::Kind::Resolved);
    std::vector<std::string> expected;
    for (int i = 0; i <= 3; ++i) {
        expected.push_back(R"({"event":"tick","listeners":[[)" + id + R"(,5]],"payload":)" +
                           std::to_string(i) + "}");
    }
    expected.push_back("answer " + world->read(answer).text);
    const std::vector<std::string> timeline = world->document("top").timeline;
    EXPECT_EQ(std::vector<std::string>(timeline.end() - 5, timeline.end()), expected);

    // With nothing queued the answer goes at once; so do answers of a document that ends while they wait.
    EXPECT_EQ(world->send("main", request("plugin:echo|answer"), kLocal, page_key(), "top")->kind,
              Answer::Kind::Resolved);
    app->handle().emit("tick", 4);
    app->handle().emit("tick", 5);
    const auto waiting = world->send("main", request("plugin:echo|answer"), kLocal, page_key(), "top");
    EXPECT_EQ(world->read(waiting).kind, Answer::Kind::None);
    world->detach("top");
    EXPECT_EQ(world->read(waiting).kind, Answer::Kind::Resolved);
}

TEST_P(Events, AStreamIsBoundedPerDocumentAndTheDocumentHearsWhatItLost) {
    const std::string pcm = listen("main", "s", 1, "top").text;
    const std::string lost = listen("main", "s-dropped", 2, "top").text;
    const std::string plain = listen("main", "plain", 4, "top").text;
    listen("main", "s", 3, "deaf");  // hears the stream, not its drop reports
    const std::string message = R"({"event":"s","listeners":[[)" + pcm + R"(,1]],"payload":"0123456789"})";
    // Room for two payloads of the stream beside the one that the waiting poll takes at once.
    const EventStream stream{"s", "s-dropped", 2 * std::string(R"("0123456789")").size()};
    const auto emit = [&] { ASSERT_TRUE(app->handle().emit_stream(stream, "0123456789", 7).ok()); };
    for (int i = 0; i < 6; ++i) {
        emit();
    }
    app->handle().emit("plain", 1);  // other events are not the stream's: never dropped by its bound
    world->drain();
    emit();
    world->drain();
    const std::string report = R"({"event":"s-dropped","listeners":[[)" + lost +
                               R"(,2]],"payload":{"bytes":21,"event":"s","events":3}})";
    EXPECT_EQ(world->document("top").delivered,
              (std::vector<std::string>{message, message, message, report,
                                        R"({"event":"plain","listeners":[[)" + plain + R"(,4]],"payload":1})",
                                        message}));
    EXPECT_EQ(world->document("deaf").delivered.size(), 4u);

    // Events that the event loop has not taken yet are bounded too: one report for the run it dropped.
    const std::string long_payload(100, 'x');
    const std::string long_message =
        R"({"event":"s","listeners":[[)" + pcm + R"(,1]],"payload":")" + long_payload + "\"}";
    const EventStream long_stream{"s", "s-dropped", 2 * long_payload.size() + 50};
    std::thread emitter([&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(app->handle().emit_stream(long_stream, long_payload, 7).ok());
        }
    });
    emitter.join();
    world->drain();
    const std::vector<std::string> delivered = world->document("top").delivered;
    EXPECT_EQ(std::vector<std::string>(delivered.begin() + 6, delivered.end()),
              (std::vector<std::string>{long_message, long_message,
                                        R"({"event":"s-dropped","listeners":[[)" + lost +
                                            R"(,2]],"payload":{"bytes":21,"event":"s","events":3}})"}));
    EXPECT_FALSE(app->handle().emit_stream(EventStream{"s", "bad name", 1}, 1, 1).ok());
}

TEST_P(Events, PageCallbacksMadeBackToBackAllArriveInOrder) {
    const DocumentId top = document_of("main", "top");
    app->handle().call_page_callback(top, 1, 1);
    app->handle().call_page_callback(top, 2, 2);
    std::thread caller([&] {
        app->handle().call_page_callback(top, 3, 3);
        app->handle().call_page_callback(top, 4, 4);
    });
    caller.join();
    app->handle().call_page_callback(top, 5, 5);
    world->drain();
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i) {
        expected.push_back(R"({"callback":)" + std::to_string(i) + R"(,"payload":)" + std::to_string(i) +
                           "}");
    }
    EXPECT_EQ(world->document("top").delivered, expected);
}

// Pushes alone: two on their way at a time, the rest in one batch with the next.
struct Pushes : Events {};
INSTANTIATE_TEST_SUITE_P(Pushed, Pushes, ::testing::Values(true));

std::string tick(const std::string& id, int payload) {
    return R"({"event":"tick","listeners":[[)" + id + R"(,5]],"payload":)" + std::to_string(payload) + "}";
}

TEST_P(Pushes, TwoAreOnTheirWayAtATimeAndWhatComesMeanwhileGoesInTheNext) {
    {
        std::lock_guard lock(world->mutex);
        world->pushes_on_their_way = 2;
    }
    const std::string id = listen("main", "tick", 5, "top").text;
    for (int i = 0; i <= 3; ++i) {
        app->handle().emit("tick", i);
    }
    EXPECT_EQ(batches("top"), (std::vector<std::string>{"[" + tick(id, 0) + "]", "[" + tick(id, 1) + "]"}))
        << "pushed at once";
    // The first two pushes' ends have not come back: the next two wait for them.
    const auto answer = world->send("main", request("plugin:echo|answer"), kLocal, page_key(), "top");
    EXPECT_EQ(batches("top").size(), 2u);
    EXPECT_EQ(world->read(answer).kind, Answer::Kind::None) << "the answer overtook queued events";
    world->drain();
    EXPECT_EQ(batches("top"), (std::vector<std::string>{"[" + tick(id, 0) + "]", "[" + tick(id, 1) + "]",
                                                        "[" + tick(id, 2) + "," + tick(id, 3) + "]"}));
    const std::vector<std::string> timeline = world->document("top").timeline;
    ASSERT_GE(timeline.size(), 2u);
    EXPECT_EQ(timeline[timeline.size() - 2], tick(id, 3));
    EXPECT_EQ(timeline.back(), "answer " + world->read(answer).text);
    EXPECT_TRUE(world->document("top").batches.empty()) << "nothing came by the poll";
    EXPECT_TRUE(world->document("top").polling) << "the poll still waits";

    // A batch holds at most 1 MiB of messages: a longer run goes in several pushes, in order.
    const std::string long_text(300 * 1024, 'b');
    for (int i = 0; i < 8; ++i) {
        app->handle().emit("tick", long_text);
    }
    world->drain();
    const std::vector<std::string> all = batches("top");
    ASSERT_EQ(all.size(), 7u);  // after the three above: two at once, then 3 and 3 behind them
    EXPECT_EQ(json::parse(all[5]).size(), 3u);
    EXPECT_EQ(json::parse(all[6]).size(), 3u);
    EXPECT_EQ(world->document("top").delivered.size(), 12u);
}

TEST_P(Pushes, APushTheFrameDidNotTakeGoesByThePollWhichTheDocumentKeepsTo) {
    const std::string id = listen("main", "tick", 5, "top").text;
    {
        std::lock_guard lock(world->mutex);
        world->push_taken = false;
        world->pushes_on_their_way = 2;  // both come back, and the poll takes them in their order
    }
    app->handle().emit("tick", 0);
    app->handle().emit("tick", 1);
    world->drain();
    EXPECT_TRUE(world->document("top").pushes.empty());
    EXPECT_EQ(world->document("top").batches,
              (std::vector<std::string>{"[" + tick(id, 0) + "]", "[" + tick(id, 1) + "]"}));
    // Its bridge polls again, with a push channel that is not used any more.
    {
        std::lock_guard lock(world->mutex);
        world->push_taken = true;
    }
    app->handle().emit("tick", 2);
    world->drain();
    EXPECT_TRUE(world->document("top").pushes.empty());
    EXPECT_EQ(world->document("top").batches.back(), "[" + tick(id, 2) + "]");
}

TEST_P(Pushes, ADocumentThatEndsWhileAPushIsOnItsWayGetsNothingMore) {
    listen("main", "tick", 5, "top");
    app->handle().emit("tick", 0);
    app->handle().emit("tick", 1);
    world->detach("top");
    world->drain();
    app->handle().emit("tick", 2);
    world->drain();
    EXPECT_EQ(world->document("top").delivered.size(), 1u);
    EXPECT_TRUE(world->document("top").ended);
}

}  // namespace
}  // namespace fw::testing
