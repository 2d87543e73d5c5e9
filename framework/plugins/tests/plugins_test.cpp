#include <gtest/gtest.h>

#include <tuple>

#include "framework/plugins/desktop_services.hpp"
#include "framework/plugins/notification.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/plugins/updater.hpp"
#include "reply_recorder.hpp"

namespace fw {

// The plugins' default services are the backend's; these tests give every plugin its own.
void open_with_default_handler(const std::string&, ServiceDone done) {
    done(Error{"no desktop in this test"});
}
void show_desktop_notification(const std::string&, const std::string&, ServiceDone done) {
    done(Error{"no desktop in this test"});
}

namespace {

using testing::Recorder;

TEST(ShellPlugin, OpensOnlyHttpHttpsMailtoAndTel) {
    std::vector<std::string> opened;
    ShellPlugin shell([&](const std::string& url, ServiceDone done) {
        opened.push_back(url);
        done(ok());
    });
    struct Case {
        nlohmann::json args;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {{{"path", "https://example.org/a b"}}, "null"},
        {{{"path", "HTTP://Example.org"}}, "null"},
        {{{"path", "mailto:someone@example.org"}}, "null"},
        {{{"path", "tel:+491234"}}, "null"},
        {{{"path", "file:///etc/passwd"}},
         "not allowed to open file:///etc/passwd: only http, https, mailto and tel targets are opened"},
        {{{"path", "javascript:alert(1)"}},
         "not allowed to open javascript:alert(1): only http, https, mailto and tel targets are opened"},
        {{{"path", "/usr/bin/xterm"}},
         "not allowed to open /usr/bin/xterm: only http, https, mailto and tel targets are opened"},
        {{{"path", "ftp://example.org"}},
         "not allowed to open ftp://example.org: only http, https, mailto and tel targets are opened"},
        {{{"path", 5}}, "invalid args `path` for command `open`: expected a string"},
        {nlohmann::json::object(),
         "invalid args `path` for command `open`: command open missing required key path"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        EXPECT_TRUE(shell.handle(recorder.invoke("open", c.args)));
        EXPECT_EQ(recorder.text(), c.answer) << c.args.dump();
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a%20b", "http://example.org/",
                                                "mailto:someone@example.org", "tel:+491234"}));

    Recorder other;
    EXPECT_FALSE(shell.handle(other.invoke("execute", nlohmann::json::object())));

    ShellPlugin failing([](const std::string&, ServiceDone done) { done(Error{"no handler for https"}); });
    Recorder refused;
    failing.handle(refused.invoke("open", {{"path", "https://example.org"}}));
    EXPECT_EQ(refused.text(), "no handler for https");
}

TEST(DesktopServices, ThePageIsAnsweredWhenTheDesktopHasAnswered) {
    std::vector<ServiceDone> waiting;
    ShellPlugin shell([&](const std::string&, ServiceDone done) { waiting.push_back(std::move(done)); });
    NotificationPlugin notification([&](const std::string&, const std::string&, ServiceDone done) {
        waiting.push_back(std::move(done));
    });
    Recorder opened;
    Recorder shown;
    EXPECT_TRUE(shell.handle(opened.invoke("open", {{"path", "https://example.org/"}})));
    EXPECT_TRUE(notification.handle(shown.invoke("notify", {{"options", {{"title", "Hi"}}}})));
    EXPECT_EQ(opened.text(), "");
    EXPECT_EQ(shown.text(), "");
    ASSERT_EQ(waiting.size(), 2u);
    waiting[0](Error{"failed to open https://example.org/: no handler"});
    waiting[1](ok());
    EXPECT_EQ(opened.text(), "failed to open https://example.org/: no handler");
    EXPECT_EQ(shown.text(), "null");
}

TEST(NotificationPlugin, ShowsThroughTheNotifierAndAnswersPermissions) {
    std::vector<std::string> shown;
    NotificationPlugin plugin([&](const std::string& title, const std::string& body, ServiceDone done) {
        shown.push_back(title + "|" + body);
        done(ok());
    });
    const std::vector<std::pair<std::string, nlohmann::json>> calls = {
        {"notify", {{"options", {{"title", "Hi"}, {"body", "there"}}}}},
        {"show", {{"options", {{"title", "Only title"}}}}},
        {"is_permission_granted", nullptr},
        {"request_permission", nullptr},
        {"notify", {{"options", "text"}}},
    };
    std::vector<std::string> answers;
    for (const auto& [command, args] : calls) {
        Recorder recorder;
        EXPECT_TRUE(plugin.handle(recorder.invoke(command, args)));
        answers.push_back(recorder.text());
    }
    EXPECT_EQ(answers,
              (std::vector<std::string>{"null", "null", "true", "\"granted\"",
                                        "invalid args `options` for command `notify`: expected an object"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"Hi|there", "Only title|"}));
}

TEST(NotificationPlugin, AnswersWhatTheDesktopHasAndRefusesTheRest) {
    std::vector<std::string> shown;
    NotificationPlugin plugin([&](const std::string& title, const std::string&, ServiceDone done) {
        shown.push_back(title);
        done(title == "fails" ? Status(Error{"no service"}) : ok());
    });
    const std::vector<std::tuple<std::string, nlohmann::json, std::string>> calls = {
        {"batch", {{"notifications", {{{"title", "a"}}, {{"title", "b"}}}}}, "null"},
        {"batch", {{"notifications", {{{"title", "fails"}}, {{"title", "never"}}}}}, "no service"},
        {"notify",
         {{"options", {{"title", "later"}, {"schedule", {{"at", 1}}}}}},
         "a scheduled notification is unsupported on this platform"},
        {"get_pending", nullptr, "[]"},
        {"cancel", {{"notifications", {1}}}, "null"},
        {"check_permissions", nullptr, R"({"display":"granted"})"},
        {"permission_state", nullptr, "\"granted\""},
        {"get_active", nullptr, "notification|get_active is unsupported on this platform"},
        {"remove_active", nullptr, "notification|remove_active is unsupported on this platform"},
        {"register_action_types", nullptr,
         "notification|register_action_types is unsupported on this platform"},
        {"create_channel", nullptr, "notification|create_channel is unsupported on this platform"},
        {"delete_channel", nullptr, "notification|delete_channel is unsupported on this platform"},
        {"list_channels", nullptr, "notification|list_channels is unsupported on this platform"},
        {"register_listener", nullptr, "notification|register_listener is unsupported on this platform"},
        {"remove_listener", nullptr, "notification|remove_listener is unsupported on this platform"},
    };
    for (const auto& [command, args, expected] : calls) {
        Recorder recorder;
        EXPECT_TRUE(plugin.handle(recorder.invoke(command, args)));
        EXPECT_EQ(recorder.text(), expected) << command;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "fails"}));
}

TEST(UpdaterPlugin, KeepsItsConfigurationAndAnswersNothing) {
    UpdaterPlugin plugin;
    AppHandle app(nullptr);
    ASSERT_TRUE(plugin.initialize(app, {{"pubkey", "key"}}).ok());
    EXPECT_EQ(plugin.config(), (nlohmann::json{{"pubkey", "key"}}));
    EXPECT_FALSE(plugin.initialize(app, 3).ok());
    Recorder recorder;
    EXPECT_FALSE(plugin.handle(recorder.invoke("check", nullptr)));
}

}  // namespace
}  // namespace fw
