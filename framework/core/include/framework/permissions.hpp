#pragma once

// Permission catalogues: for each plugin or built-in command group, the named permissions that allow or deny
// its commands and its default set. Grants are derived from them by resolving permission references such as
// "core:window:default" or "global-shortcut:allow-register".

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/access_grant.hpp"
#include "framework/result.hpp"

namespace fw {

enum class TargetPlatform : std::uint8_t { Windows, Linux, MacOS, Android, IOS };

struct CatalogueSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // permission references, in order
};

struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope_values;
    std::optional<std::vector<nlohmann::json>> denied_scope_values;
    std::optional<std::vector<TargetPlatform>> platforms;
    std::optional<std::uint64_t> version;  // non-zero when present
};

struct PermissionCatalogue {
    std::optional<CatalogueSet> default_set;
    std::map<std::string, PermissionEntry, std::less<>> entries;
    std::map<std::string, CatalogueSet, std::less<>> named_sets;
    std::optional<nlohmann::json> scope_schema;
};

using CatalogueTable = std::map<std::string, PermissionCatalogue, std::less<>>;

// The plugin name under which a catalogue's commands are called: its key without a leading "core:".
std::string_view catalogue_plugin_name(std::string_view catalogue_key);

// The grants that every resolved command receives, as texts: each is compiled afresh for every command
// that a reference reaches.
struct GrantTemplate {
    GrantContext::Kind context = GrantContext::Kind::Local;
    std::string origin;  // the origin pattern's source text, for a Remote grant
    std::vector<std::string> window_labels;
    std::vector<std::string> webview_labels;
};

struct ResolvedPermissions {
    CommandAccessTable allowed;
    CommandAccessTable denied;
};

// Resolves each reference in order: split at the last colon into catalogue key and identifier ("default"
// is the default set); a set resolves its members in order (a member without a colon names something of the
// set's own catalogue); an entry appends the template's grants, in order, to each command it allows (in
// `allowed`) and denies (in `denied`). Fails on an unknown catalogue, entry or set, on a set that contains
// itself, and on a pattern that does not compile.
Result<ResolvedPermissions> resolve_permissions(const CatalogueTable& catalogues,
                                                std::span<const std::string> references,
                                                std::span<const GrantTemplate> grant_template);

}  // namespace fw
