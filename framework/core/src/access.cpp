/*
 * Decides which commands a page may call. is_local_content classifies a page URL as the app's own
 * content; resolve_access checks the deny table and then the allow table for a command key,
 * keeping only grants whose context fits the caller and whose window or web view label patterns
 * match. AccessAuthority holds the tables behind its mutex and caches what it learns about each
 * origin; command_origin decides whether a caller counts as local, as remote with its full page
 * URL, or as remote with only its origin text. The rest splits "plugin:" command names and builds
 * the error texts.
 */
#include "framework/access.hpp"

#include <algorithm>

namespace fw {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// A Local grant fits only local callers. A Remote grant needs both a parsed caller URL and an
// origin pattern that matches it, so a remote caller without a parsed URL fits no remote grant.
bool context_matches(const GrantContext& context, const CommandOrigin& origin) {
    if (context.kind == GrantContext::Kind::Local) {
        return origin.kind == CommandOrigin::Kind::Local;
    }
    return origin.kind == CommandOrigin::Kind::Remote && origin.url && context.origin &&
           context.origin->matches(*origin.url);
}

bool any_label_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const GlobPattern& pattern) { return pattern.matches(label); });
}

bool is_http_scheme(const Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

// url is left empty when the text does not parse; url_text keeps the raw text either way.
CommandOrigin CommandOrigin::remote(std::string_view url_text) {
    CommandOrigin origin;
    origin.kind = Kind::Remote;
    origin.url_text = std::string(url_text);
    origin.url = parse_url(url_text);
    return origin;
}

bool is_local_content(const Url& page, const LocalContentRules& rules) {
    // The framework's local scheme is https for an https page and http otherwise, so only http(s) pages
    // can be on its local hosts.
    if (rules.local_host && is_http_scheme(page) && page.hostname() == kLocalHost) {
        return true;
    }
    // Path and query are ignored: with a start URL on https, host "h", port 8443, every https page
    // on h:8443 counts as local, while one on h:443 does not. Pages with an opaque path or an
    // empty host are excluded.
    if (rules.start_url && rules.start_url->scheme() == page.scheme() &&
        rules.start_url->hostname() == page.hostname() &&
        rules.start_url->port_number() == page.port_number() && !page.has_opaque_path() &&
        !page.hostname().empty()) {
        return true;
    }
    // A registered protocol "asset" makes an http or https page on host "asset.localhost" local.
    if (is_http_scheme(page)) {
        const std::string host = page.hostname();
        for (const std::string& protocol : rules.local_protocols) {
            if (host == protocol + ".localhost") {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::vector<AccessGrant>> resolve_access(const PermissionSet& permissions, std::string_view key,
                                                       std::string_view window_label,
                                                       std::string_view webview_label,
                                                       const CommandOrigin& origin) {
    // A deny entry whose context fits the caller refuses the key outright; the labels of deny
    // entries are not consulted.
    if (auto denied = permissions.denied.find(key); denied != permissions.denied.end()) {
        const bool refused =
            std::any_of(denied->second.begin(), denied->second.end(),
                        [&](const AccessGrant& g) { return context_matches(g.context, origin); });
        if (refused) {
            return std::nullopt;
        }
    }
    const auto allowed = permissions.allowed.find(key);
    if (allowed == permissions.allowed.end()) {
        return std::nullopt;
    }
    // A grant is kept when its context fits and either a web view label pattern or a window label
    // pattern matches.
    std::vector<AccessGrant> remaining;
    for (const AccessGrant& grant : allowed->second) {
        if (context_matches(grant.context, origin) &&
            (any_label_matches(grant.webview_labels, webview_label) ||
             any_label_matches(grant.window_labels, window_label))) {
            remaining.push_back(grant);
        }
    }
    // No fitting grant means refusal, so callers never receive an empty list, only nullopt.
    if (remaining.empty()) {
        return std::nullopt;
    }
    return remaining;
}

AccessAuthority::AccessAuthority(CatalogueTable catalogues, PermissionSet permissions,
                                 LocalContentRules rules)
    : catalogues_(std::move(catalogues)), permissions_(std::move(permissions)), rules_(std::move(rules)) {}

AccessAuthority::Lookup AccessAuthority::lookup(std::string_view key, std::string_view window_label,
                                                std::string_view webview_label,
                                                const CommandOrigin& origin) const {
    // lock_ is dereferenced, so the mutex is held through a pointer; the whole lookup runs under
    // it.
    std::lock_guard<std::mutex> guard(*lock_);
    Lookup result;
    result.grants = resolve_access(permissions_, key, window_label, webview_label, origin);
    result.has_own_command_manifest = permissions_.has_own_command_manifest;
    return result;
}

bool AccessAuthority::is_local_content(std::string_view page_url) const {
    const auto url = parse_url(page_url);
    return url && is_local_content(*url);
}

namespace {

// The origin as a URL of scheme, host and port; nullopt for an opaque origin or a text that is no origin.
std::optional<Url> origin_url(std::string_view origin) {
    std::optional<Url> url = parse_url(origin);
    if (!url || url->origin() != origin) {
        return std::nullopt;
    }
    return url;
}

// True when any remote grant for the key has an origin pattern that may apply to this origin.
bool names_origin(const std::vector<AccessGrant>& grants, const Url& origin) {
    return std::any_of(grants.begin(), grants.end(), [&](const AccessGrant& grant) {
        return grant.context.kind == GrantContext::Kind::Remote && grant.context.origin &&
               grant.context.origin->may_match_origin(origin);
    });
}

}  // namespace

// Callers must hold lock_. The cache is emptied wholesale once it reaches kKeptOrigins entries,
// which bounds its size but invalidates earlier references, so the returned reference is only used
// while the lock is still held.
const AccessAuthority::OriginFacts& AccessAuthority::origin_facts(std::string_view origin) const {
    if (const auto known = origins_.find(origin); known != origins_.end()) {
        return known->second;
    }
    if (origins_.size() >= kKeptOrigins) {
        origins_.clear();
    }
    OriginFacts facts;
    facts.url = origin_url(origin);
    facts.local = facts.url && is_local_content(*facts.url);
    return origins_.emplace(std::string(origin), std::move(facts)).first->second;
}

bool AccessAuthority::is_local_origin(std::string_view origin) const {
    std::lock_guard<std::mutex> guard(*lock_);
    return origin_facts(origin).local;
}

// The full page URL is fetched through page_url only when some allow or deny grant for this key
// names a remote pattern that may match the origin, and that call happens after the lock is
// released. Any other non-local caller gets a remote origin without a parsed url, which
// context_matches lets fit no remote grant.
CommandOrigin AccessAuthority::command_origin(std::string_view key, std::string_view origin,
                                              const PageUrlSource& page_url) const {
    bool named = false;
    {
        std::lock_guard<std::mutex> guard(*lock_);
        const OriginFacts& facts = origin_facts(origin);
        if (facts.local) {
            return CommandOrigin::local();
        }
        if (facts.url) {
            // Both tables are checked so that deny rules, too, are evaluated against the full page
            // URL.
            for (const CommandAccessTable* table : {&permissions_.allowed, &permissions_.denied}) {
                const auto grants = table->find(key);
                named = named || (grants != table->end() && names_origin(grants->second, *facts.url));
            }
        }
    }
    if (!named) {
        CommandOrigin remote;
        remote.kind = CommandOrigin::Kind::Remote;
        remote.url_text = std::string(origin);
        return remote;
    }
    return CommandOrigin::remote(page_url());
}

// Whether the web view serves the local host is asked once here and fixed in the rules.
AccessAuthority build_access_authority(CatalogueTable catalogues, PermissionSet permissions,
                                       std::optional<Url> start_url) {
    LocalContentRules rules;
    rules.start_url = std::move(start_url);
    rules.local_host = web_view_serves_local_host();
    return AccessAuthority(std::move(catalogues), std::move(permissions), std::move(rules));
}

// "plugin:window|set_title" gives plugin "window" and command "set_title"; any further "|..." is
// cut off, and a name without '|' leaves command empty. Text without the prefix comes back with
// is_plugin false.
PageCommandName parse_page_command(std::string_view text) {
    PageCommandName name;
    if (text.size() < kPluginPrefix.size() || !text.starts_with(kPluginPrefix)) {
        return name;
    }
    name.is_plugin = true;
    const std::string_view rest = text.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    name.plugin = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
        const std::string_view after = rest.substr(bar + 1);
        name.command = after.substr(0, after.find('|'));
    }
    return name;
}

// These texts are returned to pages as rejection reasons.
std::string not_allowed_by_acl(std::string_view command_text) {
    return "Command " + std::string(command_text) + " not allowed by ACL";
}

std::string plugin_not_found(std::string_view plugin_name) {
    return "plugin " + std::string(plugin_name) + " not found";
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace fw
