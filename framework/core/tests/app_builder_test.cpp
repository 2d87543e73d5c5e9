/*
 * Tests AppBuilder and the App it builds, using the fake world and backend from the test fixture.
 * It checks the defaults, which registrations replace and which append, build and setup failures
 * with their exact texts, window close handling, and window calls made from other threads. Most
 * tests pass a builder and a FakeWorld to start. They then drive requests, page loads and window
 * events through the world and look at what the world or the handlers recorded.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app_fixture.hpp"
#include "framework/failure.hpp"

namespace fw::testing {
namespace {

// A plugin with a chosen name that handles no invocation. When given a pointer, initialize copies
// the configuration it receives there. When fail_init is set, initialize fails with "no settings".
class NamedPlugin final : public Plugin {
  public:
    explicit NamedPlugin(std::string name, nlohmann::json* seen = nullptr, bool fail_init = false)
        : name_(std::move(name)), seen_(seen), fail_init_(fail_init) {}
    std::string_view name() const override { return name_; }
    Status initialize(const AppHandle&, const nlohmann::json& config) override {
        if (seen_ != nullptr) {
            *seen_ = config;
        }
        if (fail_init_) {
            return Error{"no settings"};
        }
        return ok();
    }
    bool handle(Invoke) override { return false; }

  private:
    std::string name_;
    nlohmann::json* seen_;
    bool fail_init_;
};

TEST(AppBuilder, DefaultsDeclineCommandsAndCreateWindowsBeforeTheNoOpSetupHook) {
    AppBuilder builder;
    EXPECT_EQ(builder.plugin_count(), 0u);
    EXPECT_FALSE(builder.has_page_load_handler());
    EXPECT_EQ(builder.window_event_handler_count(), 0u);

    auto world = std::make_shared<FakeWorld>();
    App app = start(std::move(builder), world);
    // The main window exists with the start URL, and setup received the process-wide page key.
    EXPECT_EQ(world->created, std::vector<std::string>{"main"});
    EXPECT_EQ(world->window("main")->url, "https://app.test/");
    EXPECT_EQ(world->setup.page_key, page_key());

    // The default command handler declines every own command.
    auto answer = world->send("main", request("set_in_call"), "https://app.test/");
    EXPECT_EQ(world->read(answer).kind, Answer::Kind::Rejected);
    EXPECT_EQ(world->read(answer).text, "Command set_in_call not found");
}

TEST(AppBuilder, LaterRegistrationsReplaceExceptWindowEventHandlersWhichAppend) {
    std::vector<std::string> calls;
    AppBuilder builder;
    // Of the handlers registered twice, only the later invoke handler, page-load handler and setup
    // hook run. Both window event handlers run, in the order they were registered.
    builder.invoke_handler([&](Invoke invoke) {
        calls.push_back("first handler");
        return invoke.resolve(1);
    });
    builder.invoke_handler([&](Invoke invoke) {
        calls.push_back("second handler");
        return invoke.resolve(2);
    });
    builder.on_page_load([&](const Webview&, const PageLoadEvent&) { calls.push_back("first load"); });
    builder.on_page_load([&](const Webview& webview, const PageLoadEvent& event) {
        calls.push_back("second load " + webview.label() + " " + event.url);
    });
    builder.setup([&](AppHandle&) {
        calls.push_back("first setup");
        return ok();
    });
    builder.setup([&](AppHandle& app) {
        // The setup hook already sees the main window; std::to_string turns the bool true into
        // "1".
        calls.push_back("second setup, main exists: " + std::to_string(app.get_window("main").has_value()));
        return ok();
    });
    builder.on_window_event([&](const Window&, WindowEvent&) { calls.push_back("window handler 1"); });
    builder.on_window_event([&](const Window&, WindowEvent&) { calls.push_back("window handler 2"); });
    EXPECT_TRUE(builder.has_page_load_handler());
    EXPECT_EQ(builder.window_event_handler_count(), 2u);

    auto world = std::make_shared<FakeWorld>();
    App app = start(std::move(builder), world);
    world->send("main", request("anything"), "https://app.test/page");
    world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, "https://app.test/x"});
    WindowEvent moved(WindowEvent::Kind::Moved);
    world->window("main")->host->window_event("main", moved);

    EXPECT_EQ(calls, (std::vector<std::string>{"second setup, main exists: 1", "second handler",
                                               "second load main https://app.test/x", "window handler 1",
                                               "window handler 2"}));
}

TEST(AppBuilder, BuildErrors) {
    {
        // A context without an access authority fails the build.
        Context context = make_context();
        context.authority.reset();
        auto app = AppBuilder().build(std::move(context),
                                      std::make_unique<FakeBackend>(std::make_shared<FakeWorld>()));
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().message, "no access authority");
    }
    {
        AppBuilder builder;
        // A single plugin named "event" is already reported as registered twice.
        builder.plugin(std::make_unique<NamedPlugin>("event"));
        auto app = std::move(builder).build(make_context(),
                                            std::make_unique<FakeBackend>(std::make_shared<FakeWorld>()));
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().message, "plugin event is registered twice");
    }
    {
        nlohmann::json seen;
        AppBuilder builder;
        builder.plugin(std::make_unique<NamedPlugin>("updater", &seen, true));
        Context context = make_context();
        // The plugin receives its own section of plugin_config, keyed by its name. Its failure
        // message is wrapped in the build error.
        context.plugin_config = {{"updater", {{"pubkey", "k"}}}};
        auto app = std::move(builder).build(std::move(context),
                                            std::make_unique<FakeBackend>(std::make_shared<FakeWorld>()));
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(app.error().message, "plugin updater failed to initialise: no settings");
        EXPECT_EQ(seen, (nlohmann::json{{"pubkey", "k"}}));
    }
}

TEST(AppBuilder, SetupFailuresAreUnrecoverableWithTheirTexts) {
    {
        AppBuilder builder;
        // A failing setup hook lets build succeed. run then throws Failure with the hook's text
        // nested in it, and also writes that text to stderr.
        builder.setup([](AppHandle&) -> Status { return Error{"no tray"}; });
        auto world = std::make_shared<FakeWorld>();
        auto app = std::move(builder).build(make_context(), std::make_unique<FakeBackend>(world));
        ASSERT_TRUE(app.ok());
        ::testing::internal::CaptureStderr();
        try {
            app->run();
            // run must end by throwing; returning normally fails the test.
            ADD_FAILURE() << "run returned";
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "Failed to setup app: error encountered during setup hook: no tray");
        }
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("no tray"), std::string::npos);
    }
    {
        auto world = std::make_shared<FakeWorld>();
        // When window creation fails, run throws before the setup hook is called, and the message
        // holds only the creation error.
        world->create_error = "no display";
        bool setup_ran = false;
        AppBuilder builder;
        builder.setup([&](AppHandle&) {
            setup_ran = true;
            return ok();
        });
        auto app = std::move(builder).build(make_context(), std::make_unique<FakeBackend>(world));
        ::testing::internal::CaptureStderr();
        try {
            app->run();
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), "Failed to setup app: no display");
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(setup_ran);
    }
}

TEST(Windows, CloseRequestPreventedKeepsTheWindowAndDestructionRemovesIt) {
    std::vector<std::string> events;
    AppBuilder builder;
    // On a close request for main, the handler hides the window and prevents the close. Every
    // event is recorded after that decision.
    builder.on_window_event([&](const Window& window, WindowEvent& event) {
        if (event.kind() == WindowEvent::Kind::CloseRequested && window.label() == "main") {
            EXPECT_TRUE(window.hide().ok());
            event.prevent_close();
        }
        events.push_back(window.label() +
                         (event.kind() == WindowEvent::Kind::Destroyed ? " destroyed" : " event"));
    });
    auto world = std::make_shared<FakeWorld>();
    App app = start(std::move(builder), world, make_context({"main", "other"}));
    AppHandle handle = app.handle();

    // main stays registered but hidden. other is closed, so its handler sees the close request and
    // then Destroyed.
    ASSERT_TRUE(handle.get_window("main")->close().ok());
    EXPECT_TRUE(handle.get_window("main").has_value());
    EXPECT_EQ(handle.get_window("main")->is_visible().value(), false);

    ASSERT_TRUE(handle.get_window("other")->close().ok());
    EXPECT_FALSE(handle.get_window("other").has_value());
    EXPECT_EQ(events, (std::vector<std::string>{"main event", "other event", "other destroyed"}));

    // A handle outliving its window fails instead of touching it.
    Window gone(handle.state(), "other");
    EXPECT_EQ(gone.show().error().message, "window other not found");
}

TEST(Windows, OperationsFromAnotherThreadGoThroughTheEventLoop) {
    auto world = std::make_shared<FakeWorld>();
    App app = start(AppBuilder(), world);
    AppHandle handle = app.handle();

    // Calls made off the loop thread are queued and reach the window only when the world drains
    // its event loop, in the order they were made.
    std::thread worker([&] {
        EXPECT_TRUE(handle.get_window("main")->hide().ok());
        EXPECT_TRUE(handle.get_window("main")->navigate("https://app.test/next").ok());
    });
    worker.join();
    EXPECT_TRUE(world->window("main")->calls.empty());
    world->drain();
    EXPECT_EQ(world->window("main")->calls,
              (std::vector<std::string>{"hide", "navigate https://app.test/next"}));

    // A query from another thread waits for the loop to answer.
    std::optional<Result<bool>> visible;
    std::atomic<bool> answered = false;
    // The query blocks until the loop answers. So the main thread keeps draining until the atomic
    // flag shows the answer arrived; without draining, the asker would wait forever. The answer is
    // false because the worker hid the window above.
    std::thread asker([&] {
        visible = handle.get_window("main")->is_visible();
        answered = true;
    });
    while (!answered) {
        world->drain();
        std::this_thread::yield();
    }
    asker.join();
    EXPECT_EQ(visible->value(), false);
}

}  // namespace
}  // namespace fw::testing
