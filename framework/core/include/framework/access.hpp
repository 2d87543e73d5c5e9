#pragma once

// The access authority and the one page-command check that every backend's command channel applies before
// a page command runs.
//
// Choices of this framework:
// - local host: "chorvo.localhost" (a page on http(s)://chorvo.localhost is local content where this
//   platform's web-view host serves that host itself; see web_view_serves_local_host());
// - local protocols: none are registered, so no "<protocol>.localhost" host counts as local;
// - channel-data command: "plugin:chorvo-channel-io|fetch" (the framework's own channel plugin);
// - page key: 32 lower-case hexadecimal digits (128 random bits), drawn once per run, see page_key();
// - the `app` command group's command that answers the framework's version: "toolkit_version".

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/access_grant.hpp"
#include "framework/permissions.hpp"
#include "framework/url.hpp"

namespace fw {

inline constexpr std::string_view kLocalHost = "chorvo.localhost";
inline constexpr std::string_view kChannelPluginName = "chorvo-channel-io";
inline constexpr std::string_view kChannelDataCommand = "plugin:chorvo-channel-io|fetch";
inline constexpr std::string_view kToolkitVersionCommand = "toolkit_version";

// This run's page key, which the framework's page script sends with every command. Drawn on first use.
const std::string& page_key();
// Whether `sent` is this run's page key; the comparison takes the same time wherever the texts differ.
bool matches_page_key(std::string_view sent);

// True where this platform's web-view host answers the framework's local host itself (Windows). False on
// Linux: WebKitGTK resolves every "*.localhost" name to the loopback address, where any local process may
// listen, and nothing of the framework serves it.
bool web_view_serves_local_host();

// Where a page command comes from: local content, or a page of another origin with its reported URL.
struct CommandOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string url_text;    // Remote: the URL as reported
    std::optional<Url> url;  // Remote: that URL parsed; nullopt when it is no URL, or when no remote grant
                             // could match it (an opaque origin, or one that no remote pattern names)

    static CommandOrigin local() { return {}; }
    static CommandOrigin remote(std::string_view url_text);
};

// The URL of the calling document, read only when the check needs it.
using PageUrlSource = std::function<std::string()>;

// What makes a page local content.
struct LocalContentRules {
    std::optional<Url> start_url;              // the configured distribution URL
    std::vector<std::string> local_protocols;  // protocols registered with the framework
    bool local_host = false;                   // the framework's local host is served by the web-view host
};

// True when the page is local content: (1) http(s) on the framework's local host, where `local_host` holds;
// (2) same scheme, host and port as the start URL (a default port counts as none; path, query, fragment and
// credentials do not matter); (3) http(s) on "<protocol>.localhost" for a registered local protocol.
bool is_local_content(const Url& page, const LocalContentRules& rules);

// The grants of `key` that match the origin and labels, in list order; nullopt when there is no access.
std::optional<std::vector<AccessGrant>> resolve_access(const PermissionSet& permissions, std::string_view key,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CommandOrigin& origin);

class AccessAuthority {
  public:
    AccessAuthority(CatalogueTable catalogues, PermissionSet permissions, LocalContentRules rules);

    struct Lookup {
        std::optional<std::vector<AccessGrant>> grants;
        bool has_own_command_manifest = false;
    };
    // Under the authority's lock: resolve_access for the key and the read of has_own_command_manifest.
    Lookup lookup(std::string_view key, std::string_view window_label, std::string_view webview_label,
                  const CommandOrigin& origin) const;

    bool is_local_content(const Url& page) const { return fw::is_local_content(page, rules_); }
    // A text that is no URL is not local content.
    bool is_local_content(std::string_view page_url) const;
    // Whether a document of this origin, serialised as the engine gives it ("scheme://host[:port]"), is
    // local content. An opaque origin ("null", a sandboxed document) never is, whatever its URL.
    bool is_local_origin(std::string_view origin) const;
    // The origin of a command sent by a document of `origin` (serialised, as above) whose URL `page_url`
    // gives: Local for a local origin; otherwise Remote, with the URL read and parsed only when a remote
    // grant of `key` names that origin (an opaque origin matches none).
    CommandOrigin command_origin(std::string_view key, std::string_view origin,
                                 const PageUrlSource& page_url) const;

    // The content never changes after the build; these are for inspection.
    const CatalogueTable& catalogues() const { return catalogues_; }
    const PermissionSet& permissions() const { return permissions_; }
    const LocalContentRules& local_content_rules() const { return rules_; }

  private:
    // What an origin's text reads as: its URL (nullopt for an opaque origin or a text that is no origin) and
    // whether it is local content.
    struct OriginFacts {
        std::optional<Url> url;
        bool local = false;
    };
    // Under lock_: the facts of the origin, read once and kept under the origin's own text (the engine
    // reports a document's origin with each of its messages, so no decision is ever taken for another
    // origin); a few origins are kept, and all are forgotten when there are more.
    const OriginFacts& origin_facts(std::string_view origin) const;
    static constexpr std::size_t kKeptOrigins = 32;

    std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
    mutable std::map<std::string, OriginFacts, std::less<>> origins_;
    CatalogueTable catalogues_;
    PermissionSet permissions_;
    LocalContentRules rules_;
};

// Takes over the catalogues and the permission set. The start URL decides which pages are local content,
// with the framework's local host where web_view_serves_local_host() holds.
AccessAuthority build_access_authority(CatalogueTable catalogues, PermissionSet permissions,
                                       std::optional<Url> start_url);

// A command text split as the check and the plugin routing see it: "plugin:<plugin>|<command>[|...]".
struct PageCommandName {
    bool is_plugin = false;
    std::string_view plugin;   // text after "plugin:" up to the first "|"
    std::string_view command;  // text after that "|" up to the next "|"; empty without "|"
};
PageCommandName parse_page_command(std::string_view text);

// Rejection texts, used verbatim by the command channel.
std::string not_allowed_by_acl(std::string_view command_text);  // "Command {} not allowed by ACL"
std::string plugin_not_found(std::string_view plugin_name);     // "plugin {} not found"
std::string command_not_found(std::string_view name);           // "Command {} not found"

struct CommandDecision {
    enum class Kind {
        Drop,    // wrong page key: a line went to standard error; send no answer at all
        Reject,  // answer with the rejection `text`
        Plugin,  // route to plugin `plugin`, command `command`, with `grants`; if no plugin of that name is
                 // registered reject with plugin_not_found(plugin); if it does not answer the command,
                 // command_not_found(command)
        Own,     // hand the whole text to the program's command handler; if it declines,
                 // command_not_found(whole text)
    };
    Kind kind = Kind::Drop;
    std::string text;     // Reject
    std::string plugin;   // Plugin
    std::string command;  // Plugin
    std::vector<AccessGrant> grants;
    CommandOrigin origin;
};

// The check for one page command: origin (command_origin), page key, access under the authority's lock,
// plugin or own command, the refusal "Command {} not allowed by ACL" (the channel-data command is exempt).
// `page_origin` is the calling document's origin as the engine reports it, `page_url` gives the URL of its
// frame (read only for a remote grant that names the origin).
CommandDecision check_page_command(const AccessAuthority& authority, std::string_view command,
                                   std::string_view page_origin, const PageUrlSource& page_url,
                                   std::string_view window_label, std::string_view webview_label,
                                   std::string_view page_key_sent);
// The same for a document whose origin is its URL's (a document that is not sandboxed).
CommandDecision check_page_command(const AccessAuthority& authority, std::string_view command,
                                   std::string_view page_url, std::string_view window_label,
                                   std::string_view webview_label, std::string_view page_key_sent);

}  // namespace fw
