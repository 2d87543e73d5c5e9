#pragma once

// Grants of page commands: for a command key, which windows and web views of which content may call it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/glob.hpp"
#include "framework/result.hpp"
#include "framework/url.hpp"
#include "framework/url_pattern.hpp"

namespace fw {

// A URL pattern (URL Pattern Standard) together with the text it was compiled from.
class OriginPattern {
  public:
    // Compiles without the ignore-case option: "https://host" matches https URLs of exactly that host on
    // the default port, with any credentials, path, query and fragment.
    static Result<OriginPattern> compile(std::string_view source);

    bool matches(const Url& url) const { return pattern_.test(url); }
    // False when no URL of the origin (a URL that holds only scheme, host and port) can match.
    bool may_match_origin(const Url& origin) const { return pattern_.test_origin(origin); }
    const std::string& source() const { return source_; }
    const UrlPattern& pattern() const { return pattern_; }

  private:
    OriginPattern(UrlPattern pattern, std::string source)
        : pattern_(std::move(pattern)), source_(std::move(source)) {}
    UrlPattern pattern_;
    std::string source_;
};

struct GrantContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::optional<OriginPattern> origin;  // set for Remote only

    static GrantContext local() { return {}; }
    static GrantContext remote(OriginPattern pattern) { return {Kind::Remote, std::move(pattern)}; }
};

struct AccessGrant {
    GrantContext context;
    std::vector<GlobPattern> window_labels;
    std::vector<GlobPattern> webview_labels;
    std::optional<std::uint64_t> scope;  // key into PermissionSet::command_scopes
};

// Command key ("plugin:<plugin>|<command>") -> grants in the order they were added; keys in byte order.
using CommandAccessTable = std::map<std::string, std::vector<AccessGrant>, std::less<>>;
using ScopeTable = std::map<std::uint64_t, nlohmann::json>;

struct PermissionSet {
    CommandAccessTable allowed;
    CommandAccessTable denied;
    ScopeTable command_scopes;
    ScopeTable global_scopes;
    // While false, the program's own commands from local content are not looked up in `allowed`.
    bool has_own_command_manifest = false;
};

}  // namespace fw
