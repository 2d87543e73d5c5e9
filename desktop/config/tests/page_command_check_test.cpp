#include <gtest/gtest.h>

#include <string>

#include "desktop/permission_catalogues.hpp"
#include "desktop/permission_set.hpp"
#include "framework/access.hpp"

namespace {

using Kind = fw::CommandDecision::Kind;

// The program's real catalogues and grants, for a web app at https://app.chorvo.example/.
class PageCommandCheck : public ::testing::Test {
  protected:
    // The permission set is built from the catalogues before they are moved into the authority, so
    // the two calls must stay in this order; a failed build is reported through EXPECT_TRUE.
    static fw::AccessAuthority make() {
        fw::CatalogueTable catalogues = desktop::build_permission_catalogues();
        auto set = desktop::build_permission_set(catalogues, "https://app.chorvo.example");
        EXPECT_TRUE(set.ok());
        return fw::build_access_authority(std::move(catalogues), std::move(*set),
                                          fw::parse_url("https://app.chorvo.example/"));
    }

    // "main" is the only window label the permission set grants, so these fixed labels are what
    // lets local-content cases reach a Plugin or Own decision.
    fw::CommandDecision check(const std::string& command, const std::string& page) {
        return fw::check_page_command(authority_, command, page, "main", "main", fw::page_key());
    }

    // Built by make() each time the fixture is constructed, so every test starts from a fresh
    // authority.
    fw::AccessAuthority authority_ = make();
};

TEST_F(PageCommandCheck, DecisionsAndRefusalTexts) {
    struct Case {
        const char* command;
        const char* page;
        Kind kind;
        const char* detail;  // rejection text, or "plugin|command" for a plugin decision
    };
    // A command without the "plugin:" prefix is Own from the web app's origin, even an unknown
    // name such as no_such_command, but is rejected from any other page. A "plugin:" command is
    // split at "|" into plugin and command; "plugin:window" has no "|" and is rejected. Only
    // chorvo-channel-io|fetch passes from a foreign page. Whether the framework's local host
    // counts as local depends on fw::web_view_serves_local_host(), so that case's expected kind is
    // chosen at run time.
    const Case cases[] = {
        // The web app's origin, whatever its path, query and fragment, is local content.
        {"plugin:window|start_dragging", "https://app.chorvo.example/room/7?x=1#top", Kind::Plugin,
         "window|start_dragging"},
        {"app_audio_start", "https://app.chorvo.example/room/7?x=1#top", Kind::Own, ""},
        {"plugin:app|toolkit_version", "https://app.chorvo.example/", Kind::Plugin, "app|toolkit_version"},
        {"plugin:shell|open", "https://app.chorvo.example/", Kind::Plugin, "shell|open"},
        {"plugin:shell|execute", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:updater|check", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:updater|check not allowed by ACL"},
        {"plugin:global-shortcut|register_all", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:global-shortcut|register_all not allowed by ACL"},
        {"plugin:window|close", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:window", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:window not allowed by ACL"},
        {"plugin:nosuch|run", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:nosuch|run not allowed by ACL"},
        {"no_such_command", "https://app.chorvo.example/", Kind::Own, ""},
        // Same host over http, another port, another host: nothing passes but the channel-data command.
        {"plugin:window|start_dragging", "http://app.chorvo.example/", Kind::Reject,
         "Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:event|listen", "https://app.chorvo.example:8443/", Kind::Reject,
         "Command plugin:event|listen not allowed by ACL"},
        {"set_in_call", "http://app.chorvo.example/", Kind::Reject, "Command set_in_call not allowed by ACL"},
        {"set_in_call", "https://example.org/", Kind::Reject, "Command set_in_call not allowed by ACL"},
        {"no_such_command", "https://example.org/", Kind::Reject,
         "Command no_such_command not allowed by ACL"},
        {"plugin:chorvo-channel-io|fetch", "https://example.org/", Kind::Plugin, "chorvo-channel-io|fetch"},
        // The framework's own local host, where the web-view host serves it (not on Linux, where any local
        // process could answer for it).
        {"set_in_call", "http://chorvo.localhost/",
         fw::web_view_serves_local_host() ? Kind::Own : Kind::Reject,
         "Command set_in_call not allowed by ACL"},
    };
    // ASSERT on the kind stops at the first mismatched case, and the message names the command,
    // the page and whatever text the decision carried.
    for (const Case& c : cases) {
        const fw::CommandDecision decision = check(c.command, c.page);
        ASSERT_EQ(decision.kind, c.kind) << c.command << " from " << c.page << ": " << decision.text;
        // Own decisions carry nothing further to compare; only refusal text or the plugin and
        // command pair are checked.
        if (c.kind == Kind::Reject) {
            EXPECT_EQ(decision.text, c.detail);
        } else if (c.kind == Kind::Plugin) {
            EXPECT_EQ(decision.plugin + "|" + decision.command, c.detail);
        }
    }
}

// The set holds four grants for event|listen, alternating local and remote, so a local page is
// left with just the two local ones.
TEST_F(PageCommandCheck, LocalEventListenComesWithItsTwoLocalGrants) {
    const fw::CommandDecision decision = check("plugin:event|listen", "https://app.chorvo.example/");
    ASSERT_EQ(decision.kind, Kind::Plugin);
    ASSERT_EQ(decision.grants.size(), 2u);
    for (const auto& grant : decision.grants) {
        EXPECT_EQ(grant.context.kind, fw::GrantContext::Kind::Local);
    }
    // window|set_fullscreen has one local and one remote grant in the set, so the same local page
    // yields a single grant.
    EXPECT_EQ(check("plugin:window|set_fullscreen", "https://app.chorvo.example/").grants.size(), 1u);
}

// Every grant names only window "main", so label "main-2" is refused with the ordinary ACL text
// even from the web app's own origin.
TEST_F(PageCommandCheck, OtherWindowsGetNothing) {
    const fw::CommandDecision decision = fw::check_page_command(
        authority_, "plugin:window|title", "https://app.chorvo.example/", "main-2", "main-2", fw::page_key());
    EXPECT_EQ(decision.kind, Kind::Reject);
    EXPECT_EQ(decision.text, "Command plugin:window|title not allowed by ACL");
}

// Calls resolve_access directly with a remote origin. For window|title the set holds one local and
// one remote grant, so a matching origin resolves to one grant. The remote pattern ignores path
// and fragment but rejects a longer host and the http scheme, and resolve_access then returns an
// empty optional.
TEST_F(PageCommandCheck, RemoteGrantsMatchTheWebAppOriginOnly) {
    const fw::PermissionSet& set = authority_.permissions();
    auto remote = fw::resolve_access(set, "plugin:window|title", "main", "main",
                                     fw::CommandOrigin::remote("https://app.chorvo.example/any#x"));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->size(), 1u);
    EXPECT_FALSE(fw::resolve_access(set, "plugin:window|title", "main", "main",
                                    fw::CommandOrigin::remote("https://app.chorvo.example.test/")));
    EXPECT_FALSE(fw::resolve_access(set, "plugin:window|title", "main", "main",
                                    fw::CommandOrigin::remote("http://app.chorvo.example/")));
}

}  // namespace
