/*
 * Tests the layer that decides whether a web page may run a command. It covers splitting command
 * names, the fixed rejection texts, the process-wide page key, the local-content rule, the
 * expansion of permission catalogues into grants, and the final routing decision.
 * resolve_permissions turns a catalogue table and grant templates into allowed and denied grants.
 * build_access_authority joins a PermissionSet with the start URL into an AccessAuthority.
 * check_page_command then judges a command from that authority, the page URL or origin, the window
 * and webview labels and the page key, giving Own, Plugin, Reject or Drop. The AccessOrigin tests
 * pass the page URL as a callback to show when it is read at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/access.hpp"

namespace {

// Start URL of the app; pages matching its scheme, host and port count as local content.
constexpr const char* kStart = "https://app.chorvo.example/";
// The same origin without a path, used as the origin of the remote grant template.
constexpr const char* kRemote = "https://app.chorvo.example";

// Records a non-fatal failure for text that does not parse and returns a default Url instead. One
// bad literal marks its case as failed without aborting the rest of the table.
fw::Url url(const char* text) {
    auto parsed = fw::parse_url(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : fw::Url{};
}

TEST(PageCommandName, SplitsPluginAndCommand) {
    struct Case {
        const char* text;
        bool is_plugin;
        const char* plugin;
        const char* command;
    };
    // Only the exact lowercase prefix "plugin:" marks a plugin command. The rest splits at the
    // first '|'; a later '|' and everything after it are dropped, so "a|b|c" gives plugin a and
    // command b. A missing '|' leaves the command empty.
    const Case cases[] = {
        {"plugin:window|start_dragging", true, "window", "start_dragging"},
        {"plugin:window", true, "window", ""},
        {"plugin:", true, "", ""},
        {"plugin:a|b|c", true, "a", "b"},
        {"plugin:|x", true, "", "x"},
        {"plugin", false, "", ""},
        {"set_in_call", false, "", ""},
        {"Plugin:window|title", false, "", ""},
    };
    for (const Case& c : cases) {
        const fw::PageCommandName name = fw::parse_page_command(c.text);
        EXPECT_EQ(name.is_plugin, c.is_plugin) << c.text;
        EXPECT_EQ(name.plugin, c.plugin) << c.text;
        EXPECT_EQ(name.command, c.command) << c.text;
    }
}

TEST(PageCommandTexts, AreExact) {
    EXPECT_EQ(fw::not_allowed_by_acl("plugin:updater|check"),
              "Command plugin:updater|check not allowed by ACL");
    EXPECT_EQ(fw::plugin_not_found("window"), "plugin window not found");
    EXPECT_EQ(fw::command_not_found("set_in_cal"), "Command set_in_cal not found");
    // The command text is "plugin:" (7 characters) plus the channel plugin name plus "|fetch" (6),
    // so a length of 30 pins that name to 17 characters.
    EXPECT_EQ(fw::kChannelDataCommand.size(), 30u);
    EXPECT_EQ(fw::kChannelDataCommand, "plugin:" + std::string(fw::kChannelPluginName) + "|fetch");
    EXPECT_TRUE(fw::kLocalHost.ends_with(".localhost"));
}

// The key must be 32 lowercase hex characters, that is 128 bits. Each call returns the same string
// object, so the key stays the same for the whole process.
TEST(PageKey, IsStableHexOf128Bits) {
    const std::string& key = fw::page_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(&key, &fw::page_key());
}

TEST(LocalContent, SameSchemeHostAndPortAsTheStartUrl) {
    // The second field lists names whose .localhost host also counts as local content. The third
    // field, when true, admits the framework's own local host; the last check below leaves it out
    // and that host is refused.
    fw::LocalContentRules rules{url(kStart), {"asset"}, true};
    // Matching the start URL needs the same scheme, the same host compared without case, and the
    // same effective port, so an explicit :443 on https still matches. Path, query, fragment and
    // user info play no part. A host that only begins with the start host, or a wss scheme, fails.
    // For the local hosts, http and https on any port pass, while other schemes and unlisted
    // .localhost names fail.
    const std::pair<const char*, bool> cases[] = {
        {"https://app.chorvo.example/", true},
        {"https://app.chorvo.example", true},
        {"https://app.chorvo.example:443/x", true},
        {"https://APP.chorvo.example/deep/path?q=1#frag", true},
        {"https://user:pw@app.chorvo.example/", true},
        {"http://app.chorvo.example/", false},
        {"https://app.chorvo.example:8443/", false},
        {"https://other.chorvo.example/", false},
        {"https://app.chorvo.example.evil.test/", false},
        {"wss://app.chorvo.example/", false},
        {"http://chorvo.localhost/", true},
        {"https://chorvo.localhost/index.html", true},
        {"https://chorvo.localhost:8080/", true},
        {"ftp://chorvo.localhost/", false},
        {"http://other.localhost/", false},
        {"https://asset.localhost/file", true},
        {"http://asset.localhost/file", true},
        {"about:blank", false},
        {"data:text/html,hi", false},
    };
    for (const auto& [page, local] : cases) {
        EXPECT_EQ(fw::is_local_content(url(page), rules), local) << page;
    }
    // Without "asset" in the list, asset.localhost is not local, even with the framework host
    // admitted.
    EXPECT_FALSE(
        fw::is_local_content(url("https://asset.localhost/"), fw::LocalContentRules{url(kStart), {}, true}));
    // Where the web-view host does not serve the framework's local host, any process could answer for it.
    EXPECT_FALSE(
        fw::is_local_content(url("http://chorvo.localhost/"), fw::LocalContentRules{url(kStart), {}}));
}

// A small catalogue table whose resolution exercises nesting, own-catalogue members and denials.
fw::CatalogueTable small_catalogues() {
    // Set members are either full references such as "core:win:default" or names inside the same
    // catalogue. Those names may be entries or named sets, as "extra" in core:win shows.
    fw::CatalogueTable table;
    // Builds one permission entry from its identifier and its allowed and denied command lists.
    auto entry = [](std::string id, std::vector<std::string> allow, std::vector<std::string> deny) {
        fw::PermissionEntry e;
        e.identifier = std::move(id);
        e.allowed_commands = std::move(allow);
        e.denied_commands = std::move(deny);
        return e;
    };
    fw::PermissionCatalogue all;
    all.default_set = fw::CatalogueSet{"default", "", {"core:win:default", "core:ev:default"}};
    table["core"] = std::move(all);

    fw::PermissionCatalogue win;
    win.default_set = fw::CatalogueSet{"default", "", {"allow-title", "extra"}};
    win.entries["allow-title"] = entry("allow-title", {"title"}, {});
    win.entries["allow-close"] = entry("allow-close", {"close"}, {});
    win.entries["deny-close"] = entry("deny-close", {}, {"close"});
    win.named_sets["extra"] = fw::CatalogueSet{"extra", "", {"allow-close"}};
    table["core:win"] = std::move(win);

    fw::PermissionCatalogue ev;
    ev.default_set = fw::CatalogueSet{"default", "", {"allow-listen"}};
    ev.entries["allow-listen"] = entry("allow-listen", {"listen"}, {});
    table["core:ev"] = std::move(ev);

    fw::PermissionCatalogue loop;
    // The loop catalogue's default set refers to itself. Resolving it recurses until the depth
    // limit fails with "nesting too deep".
    loop.default_set = fw::CatalogueSet{"default", "", {"loop:default"}};
    table["loop"] = std::move(loop);
    return table;
}

// Two templates, both for window label "main": one for local content and one for pages of the
// origin kRemote. Each template gives fields in the order kind, origin, window labels, webview
// labels. Each resolved allowed command receives one grant per template, in this order.
std::vector<fw::GrantTemplate> main_window_grants() {
    return {{fw::GrantContext::Kind::Local, "", {"main"}, {}},
            {fw::GrantContext::Kind::Remote, kRemote, {"main"}, {}}};
}

TEST(ResolvePermissions, NestedSetsAppendTemplateGrantsInOrder) {
    // core:default already includes core:ev:default, and the list names it again. So listen
    // collects 2 grants twice, 4 in all, while close and title come once through the win default,
    // 2 each.
    const std::vector<std::string> refs = {"core:default", "core:ev:default", "core:win:deny-close"};
    auto resolved = fw::resolve_permissions(small_catalogues(), refs, main_window_grants());
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    std::vector<std::pair<std::string, std::size_t>> allowed;
    // The expected list is in alphabetical order, so this relies on allowed iterating in key
    // order. The denial of close does not remove close from allowed; it is kept separately in
    // denied.
    for (const auto& [key, grants] : resolved->allowed) {
        allowed.emplace_back(key, grants.size());
    }
    EXPECT_EQ(allowed, (std::vector<std::pair<std::string, std::size_t>>{
                           {"plugin:ev|listen", 4}, {"plugin:win|close", 2}, {"plugin:win|title", 2}}));
    const auto& listen = resolved->allowed.at("plugin:ev|listen");
    // Duplicates are not merged: the repeated reference appends a second Local, Remote pair after
    // the first.
    const fw::GrantContext::Kind expected[] = {fw::GrantContext::Kind::Local, fw::GrantContext::Kind::Remote,
                                               fw::GrantContext::Kind::Local, fw::GrantContext::Kind::Remote};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listen[i].context.kind, expected[i]);
        ASSERT_EQ(listen[i].window_labels.size(), 1u);
        EXPECT_EQ(listen[i].window_labels[0].source(), "main");
        EXPECT_TRUE(listen[i].webview_labels.empty());
        EXPECT_FALSE(listen[i].scope.has_value());
    }
    EXPECT_EQ(listen[1].context.origin->source(), kRemote);
    ASSERT_EQ(resolved->denied.size(), 1u);
    EXPECT_EQ(resolved->denied.begin()->first, "plugin:win|close");
}

TEST(ResolvePermissions, FailsOnUnknownReferencesLoopsAndBadPatterns) {
    const fw::CatalogueTable table = small_catalogues();
    // Each failure is matched on a part of its message. A bare "default" has no catalogue part,
    // and "loop:default" recurses into itself.
    const std::pair<std::string, std::string> cases[] = {
        {"nosuch:default", "unknown permission catalogue \"nosuch\""},
        {"core:win:allow-nothing", "unknown permission \"core:win:allow-nothing\""},
        {"default", "names no catalogue"},
        {"loop:default", "nesting too deep"},
    };
    for (const auto& [ref, why] : cases) {
        const std::vector<std::string> refs = {ref};
        auto resolved = fw::resolve_permissions(table, refs, main_window_grants());
        ASSERT_FALSE(resolved.ok()) << ref;
        EXPECT_NE(resolved.error().message.find(why), std::string::npos) << resolved.error().message;
    }
    const std::vector<std::string> refs = {"core:ev:default"};
    // A window label that is no valid pattern ("[main") makes resolution fail, even though the
    // reference itself resolves.
    const std::vector<fw::GrantTemplate> bad_label = {{fw::GrantContext::Kind::Local, "", {"[main"}, {}}};
    EXPECT_FALSE(fw::resolve_permissions(table, refs, bad_label).ok());
}

// Each test gets an authority built from the two default sets plus a hand-made denial of close.
// The denial's grant keeps its default context, and its window pattern "*" matches every window.
class AccessFixture : public ::testing::Test {
  protected:
    AccessFixture() : authority_(make_authority()) {}

    static fw::AccessAuthority make_authority() {
        const std::vector<std::string> refs = {"core:default", "core:ev:default"};
        auto resolved = fw::resolve_permissions(small_catalogues(), refs, main_window_grants());
        EXPECT_TRUE(resolved.ok()) << resolved.error().message;
        fw::PermissionSet set;
        set.allowed = std::move(resolved->allowed);
        // A denial for local content only: remote pages keep the command.
        set.denied["plugin:win|close"].push_back(fw::AccessGrant{});
        set.denied["plugin:win|close"].back().window_labels.push_back(*fw::GlobPattern::compile("*"));
        return fw::build_access_authority(small_catalogues(), std::move(set), url(kStart));
    }

    // Always passes the correct page key, so these checks reach the permission decision and never
    // the Drop path.
    fw::CommandDecision check(const char* command, const char* page, const char* window = "main",
                              const char* webview = "main") {
        return fw::check_page_command(authority_, command, page, window, webview, fw::page_key());
    }

    fw::AccessAuthority authority_;
};

TEST_F(AccessFixture, ResolveAccessKeepsMatchingGrantsOnly) {
    const fw::PermissionSet& set = authority_.permissions();
    // The remote page is matched against the origin pattern kRemote, so the path /x does not
    // matter.
    const auto remote = fw::CommandOrigin::remote("https://app.chorvo.example/x");
    // Of the four listen grants, resolve_access keeps the two whose context fits a local origin.
    auto local_grants =
        fw::resolve_access(set, "plugin:ev|listen", "main", "main", fw::CommandOrigin::local());
    ASSERT_TRUE(local_grants.has_value());
    EXPECT_EQ(local_grants->size(), 2u);
    for (const auto& grant : *local_grants) {
        EXPECT_EQ(grant.context.kind, fw::GrantContext::Kind::Local);
    }
    // The templates give no webview labels. An empty list puts no limit on the webview, so "other"
    // still finds the two remote grants.
    auto remote_grants = fw::resolve_access(set, "plugin:ev|listen", "main", "other", remote);
    ASSERT_TRUE(remote_grants.has_value());
    EXPECT_EQ(remote_grants->size(), 2u);
    EXPECT_EQ(remote_grants->front().context.kind, fw::GrantContext::Kind::Remote);

    // Window labels match exactly and with case, so "main2" and "Main" find no grant. A different
    // port, or the opaque "null" origin, matches no remote grant. Command names are compared with
    // case.
    EXPECT_FALSE(fw::resolve_access(set, "plugin:ev|listen", "main2", "main", fw::CommandOrigin::local()));
    EXPECT_FALSE(fw::resolve_access(set, "plugin:ev|listen", "Main", "main", fw::CommandOrigin::local()));
    EXPECT_FALSE(fw::resolve_access(set, "plugin:ev|listen", "main", "main",
                                    fw::CommandOrigin::remote("https://app.chorvo.example:444/")));
    EXPECT_FALSE(
        fw::resolve_access(set, "plugin:ev|listen", "main", "main", fw::CommandOrigin::remote("null")));
    EXPECT_FALSE(fw::resolve_access(set, "plugin:ev|LISTEN", "main", "main", fw::CommandOrigin::local()));
    // Denied for local content, still allowed for the remote origin.
    EXPECT_FALSE(fw::resolve_access(set, "plugin:win|close", "main", "main", fw::CommandOrigin::local()));
    // The local-only denial leaves the remote grant for close in force.
    EXPECT_TRUE(fw::resolve_access(set, "plugin:win|close", "main", "main", remote));
}

TEST_F(AccessFixture, CheckRoutesOrRefusesWithExactTexts) {
    using Kind = fw::CommandDecision::Kind;
    struct Case {
        const char* command;
        const char* page;
        Kind kind;
        const char* text;  // rejection text, or the plugin name
    };
    // Plugin commands need a grant even from the start page. A plugin command with no command
    // part, or with an unknown plugin, is refused with the same ACL text, not with "not found".
    // Commands without the plugin prefix go to the app's own handler, even unknown ones, but only
    // from local content. The channel fetch command passes from any page, but only under its exact
    // name.
    const Case cases[] = {
        {"plugin:win|title", "https://app.chorvo.example/any?x#y", Kind::Plugin, "win"},
        {"plugin:win|title", "http://app.chorvo.example/", Kind::Reject,
         "Command plugin:win|title not allowed by ACL"},
        {"plugin:win|title", "https://app.chorvo.example:8443/", Kind::Reject,
         "Command plugin:win|title not allowed by ACL"},
        {"plugin:win|hide", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:win|hide not allowed by ACL"},
        {"plugin:win", "https://app.chorvo.example/", Kind::Reject, "Command plugin:win not allowed by ACL"},
        {"plugin:nosuch|x", "https://app.chorvo.example/", Kind::Reject,
         "Command plugin:nosuch|x not allowed by ACL"},
        {"set_in_call", "https://app.chorvo.example/", Kind::Own, ""},
        {"no_such_command", "https://app.chorvo.example/", Kind::Own, ""},
        {"set_in_call", "http://app.chorvo.example/", Kind::Reject, "Command set_in_call not allowed by ACL"},
        {"set_in_call", "https://elsewhere.example/", Kind::Reject, "Command set_in_call not allowed by ACL"},
        {"plugin:chorvo-channel-io|fetch", "https://elsewhere.example/", Kind::Plugin, "chorvo-channel-io"},
        {"plugin:chorvo-channel-io|fetch2", "https://elsewhere.example/", Kind::Reject,
         "Command plugin:chorvo-channel-io|fetch2 not allowed by ACL"},
    };
    // The framework's local host is local content only where the web-view host serves it itself.
    EXPECT_EQ(check("plugin:win|title", "http://chorvo.localhost/").kind,
              fw::web_view_serves_local_host() ? Kind::Plugin : Kind::Reject);
    for (const Case& c : cases) {
        const fw::CommandDecision decision = check(c.command, c.page);
        EXPECT_EQ(decision.kind, c.kind) << c.command << " from " << c.page;
        // For Reject the case's text is the exact message; for Plugin it is the plugin name; for
        // Own it is not compared.
        if (c.kind == Kind::Reject) {
            EXPECT_EQ(decision.text, c.text);
        } else if (c.kind == Kind::Plugin) {
            EXPECT_EQ(decision.plugin, c.text);
        }
    }
}

TEST_F(AccessFixture, PluginDecisionCarriesCommandAndRemainingGrants) {
    // A granted plugin command is split into plugin and command, and the start page is given a
    // Local origin. Only the two local grants remain with the decision.
    const fw::CommandDecision decision = check("plugin:ev|listen", "https://app.chorvo.example/");
    ASSERT_EQ(decision.kind, fw::CommandDecision::Kind::Plugin);
    EXPECT_EQ(decision.plugin, "ev");
    EXPECT_EQ(decision.command, "listen");
    EXPECT_EQ(decision.origin.kind, fw::CommandOrigin::Kind::Local);
    ASSERT_EQ(decision.grants.size(), 2u);
    EXPECT_EQ(decision.grants[0].context.kind, fw::GrantContext::Kind::Local);

    // Window "other" matches no grant template, so the same command is refused.
    const fw::CommandDecision wrong_window =
        check("plugin:ev|listen", "https://app.chorvo.example/", "other");
    EXPECT_EQ(wrong_window.kind, fw::CommandDecision::Kind::Reject);
}

TEST_F(AccessFixture, WrongPageKeyDropsWithOneLine) {
    // Wrong keys: empty, too short, one character too long, and the right length with the first
    // character changed. The replacement picks "b" when the key starts with 'a', so the fourth key
    // always differs.
    for (std::string key :
         {std::string(), std::string("0123"), fw::page_key() + "0",
          std::string(fw::page_key()).replace(0, 1, fw::page_key()[0] == 'a' ? "b" : "a")}) {
        ::testing::internal::CaptureStderr();
        const fw::CommandDecision decision = fw::check_page_command(
            authority_, "set_in_call", "https://app.chorvo.example/", "main", "main", key);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(decision.kind, fw::CommandDecision::Kind::Drop);
        EXPECT_TRUE(decision.text.empty());
        // A wrong key drops the command with no text for the page and writes exactly one line to
        // stderr. That line names the command, and the key never appears in it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("set_in_call"), std::string::npos);
        EXPECT_EQ(err.find(fw::page_key()), std::string::npos) << "the key must not be logged";
    }
}

}  // namespace

namespace {

TEST(AccessOrigin, TheDocumentsOriginDecidesAndItsUrlIsReadOnlyForARemoteGrantOfThatOrigin) {
    using Kind = fw::CommandDecision::Kind;
    fw::PermissionSet set;
    fw::AccessGrant grant;
    grant.context = fw::GrantContext::remote(*fw::OriginPattern::compile("https://remote.example"));
    grant.window_labels.push_back(*fw::GlobPattern::compile("main"));
    set.allowed["plugin:ev|listen"].push_back(grant);
    const fw::AccessAuthority authority =
        fw::build_access_authority(fw::CatalogueTable{}, std::move(set), url("https://start.example/"));
    struct Case {
        const char* command;
        const char* origin;
        const char* page;
        Kind kind;
        bool url_read;
    };
    // These cases call the form of check_page_command that takes the document's origin text and a
    // callback for its URL. The origin alone decides whether content is local. The URL is read
    // only when a remote grant for that origin could apply.
    const Case cases[] = {
        {"set_in_call", "https://start.example", "https://start.example/x", Kind::Own, false},
        // A document of the origin whose URL is not its own (about:srcdoc, blob:) is as local as its origin.
        {"set_in_call", "https://start.example", "about:srcdoc", Kind::Own, false},
        // Sandboxed documents: opaque, whatever their URL.
        {"set_in_call", "null", "https://start.example/x", Kind::Reject, false},
        {"plugin:ev|listen", "null", "https://remote.example/x", Kind::Reject, false},
        {"plugin:ev|listen", "https://remote.example", "https://remote.example/x", Kind::Plugin, true},
        {"plugin:ev|listen", "https://remote.example:8443", "https://remote.example:8443/", Kind::Reject,
         false},
        {"plugin:ev|listen", "https://elsewhere.example", "https://elsewhere.example/", Kind::Reject, false},
        // A text that is not an origin is no origin.
        {"set_in_call", "https://start.example/x", "https://start.example/x", Kind::Reject, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + c.origin + " at " + c.page);
        // Set by the URL callback, so each case can check whether the URL was asked for.
        bool read = false;
        const fw::CommandDecision decision = fw::check_page_command(
            authority, c.command, c.origin,
            [&] {
                read = true;
                return std::string(c.page);
            },
            "main", "main", fw::page_key());
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(read, c.url_read);
        // is_local_origin holds only for the exact start origin text, not for a port variant,
        // "null" or a URL with a path.
        EXPECT_EQ(authority.is_local_origin(c.origin), std::string(c.origin) == "https://start.example");
    }
}

// The facts of origins are kept between calls: a document that navigates to another origin, or a frame of
// another origin beside it, is judged by its own origin every time, also after many origins have come and
// gone.
TEST(AccessOrigin, KeptDecisionsNeverCarryOverToAnotherOrigin) {
    using Kind = fw::CommandDecision::Kind;
    fw::PermissionSet set;
    fw::AccessGrant grant;
    // The pattern includes a path, so the grant for this origin depends on the page URL and not on
    // the origin alone.
    grant.context = fw::GrantContext::remote(*fw::OriginPattern::compile("https://remote.example/allowed/*"));
    grant.window_labels.push_back(*fw::GlobPattern::compile("main"));
    set.allowed["plugin:ev|listen"].push_back(grant);
    const fw::AccessAuthority authority =
        fw::build_access_authority(fw::CatalogueTable{}, std::move(set), url("https://start.example/"));
    // Returns only the decision kind, with the page URL handed over as a callback.
    const auto check = [&](const std::string& command, const std::string& origin, const std::string& page) {
        return fw::check_page_command(
                   authority, command, origin, [&] { return page; }, "main", "main", fw::page_key())
            .kind;
    };
    // Three rounds repeat the same checks, so any result kept from an earlier call must give the
    // same answer again.
    for (int visit = 0; visit < 3; ++visit) {
        SCOPED_TRACE(visit);
        EXPECT_EQ(check("set_in_call", "https://start.example", "https://start.example/"), Kind::Own);
        EXPECT_EQ(check("set_in_call", "https://start.example:8443", "https://start.example:8443/"),
                  Kind::Reject);
        EXPECT_EQ(check("set_in_call", "null", "https://start.example/"), Kind::Reject);
        // Within a remote origin the grant depends on the URL, which is read for each command.
        EXPECT_EQ(check("plugin:ev|listen", "https://remote.example", "https://remote.example/allowed/x"),
                  Kind::Plugin);
        EXPECT_EQ(check("plugin:ev|listen", "https://remote.example", "https://remote.example/other"),
                  Kind::Reject);
        EXPECT_TRUE(authority.is_local_origin("https://start.example"));
        EXPECT_FALSE(authority.is_local_origin("http://start.example"));
        // Forty other origins come and go between the rounds; each must still be refused. An
        // earlier decision kept for one origin must never be applied to another.
        for (int i = 0; i < 40; ++i) {
            const std::string other = "https://other" + std::to_string(i) + ".example";
            EXPECT_EQ(check("set_in_call", other, other + "/"), Kind::Reject);
        }
    }
}

}  // namespace
