/*
 * Tests the shell plugin's filter on what it may open, the deferred answer to an open, and how the
 * updater plugin handles its configuration. Every call goes through an Invoke made by a Recorder,
 * so a test reads the page's answer as text. The two free functions supply the backend services
 * that the plugins use by default. Opening always fails and the notification factory yields no
 * service. Each ShellPlugin below gets its own opener lambda, so a test sees which URLs reached it
 * and when the answer arrives.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "framework/plugins/desktop_services.hpp"
#include "framework/plugins/notification_service.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/plugins/updater.hpp"
#include "reply_recorder.hpp"

namespace fw {

// The plugins' default services are the backend's; these tests give every plugin its own.
void open_with_default_handler(const std::string&, ServiceDone done) {
    // Fails every open with an error, so a plugin left on this default opener answers with a
    // rejection.
    done(Error{"no desktop in this test"});
}
std::unique_ptr<NotificationService> make_desktop_notification_service(NotificationService::Events) {
    return nullptr;  // every notification test gives the plugin a scripted service
}

namespace {

using testing::Recorder;

// The opener only records and succeeds, so a "null" answer means the target passed the filter, and
// the final check on opened shows that refused targets never reached it.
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
    // Each case pairs the args with the recorded text: "null" is the resolved JSON text of a
    // successful open, anything else is the rejection message. Scheme matching ignores case, since
    // HTTP: passes. A non-string or missing path fails argument parsing, and its text names the
    // argument and command rather than the allowed schemes.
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
        // A fresh Recorder for each case, so one case's answer cannot stand in for the next.
        Recorder recorder;
        // handle returns true for every open, whether it was refused or not, so true means the
        // command was taken, not that the target was opened.
        EXPECT_TRUE(shell.handle(recorder.invoke("open", c.args)));
        EXPECT_EQ(recorder.text(), c.answer) << c.args.dump();
    }
    // The opener receives rewritten URLs: the space becomes %20, scheme and host are lowercased
    // and an empty path gains "/". Only the four allowed targets appear, in case order.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a%20b", "http://example.org/",
                                                "mailto:someone@example.org", "tel:+491234"}));

    Recorder other;
    // A command the plugin does not know is not taken and returns false.
    EXPECT_FALSE(shell.handle(other.invoke("execute", nlohmann::json::object())));

    // An error from the opener is passed through unchanged as the page's rejection text.
    ShellPlugin failing([](const std::string&, ServiceDone done) { done(Error{"no handler for https"}); });
    Recorder refused;
    failing.handle(refused.invoke("open", {{"path", "https://example.org"}}));
    EXPECT_EQ(refused.text(), "no handler for https");
}

// The opener stores the completion instead of calling it, so the reply must wait until the desktop
// side calls done.
TEST(DesktopServices, ThePageIsAnsweredWhenTheDesktopHasAnswered) {
    std::vector<ServiceDone> waiting;
    ShellPlugin shell([&](const std::string&, ServiceDone done) { waiting.push_back(std::move(done)); });
    Recorder opened;
    EXPECT_TRUE(shell.handle(opened.invoke("open", {{"path", "https://example.org/"}})));
    // No text yet, because done has not run.
    EXPECT_EQ(opened.text(), "");
    ASSERT_EQ(waiting.size(), 1u);
    // Calling the stored completion later delivers its error as the reply.
    waiting[0](Error{"failed to open https://example.org/: no handler"});
    EXPECT_EQ(opened.text(), "failed to open https://example.org/: no handler");
}

// initialize accepts an object and keeps it verbatim but refuses a non-object such as 3. The
// plugin takes no command, not even "check".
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
