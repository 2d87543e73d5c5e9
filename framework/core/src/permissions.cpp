/*
 * Expands permission references such as "catalogue:identifier" into tables of allowed and denied
 * command grants. resolve_permissions feeds each reference to one Resolver. The Resolver looks up
 * the catalogue, follows default and named sets recursively, and for each plain entry adds grants
 * under "plugin:<name>|<command>" keys. Each command gets one AccessGrant per grant-template
 * recipe, compiled afresh every time. The first failing reference ends the whole call with its
 * error, and the partial tables are dropped; on success take() hands the collected tables over.
 */
#include "framework/permissions.hpp"

#include <algorithm>

namespace fw {
namespace {

constexpr std::string_view kCorePrefix = "core:";
// Deepest set nesting followed: top-level references start at depth 0, so 33 levels of sets pass
// and the next one is rejected.
constexpr std::size_t kMaxSetDepth = 32;

class Resolver {
  public:
    Resolver(const CatalogueTable& catalogues, std::span<const GrantTemplate> grant_template)
        : catalogues_(catalogues), template_(grant_template) {}

    Result<bool> resolve(std::string_view reference, std::size_t depth) {
        // The last colon splits, so the catalogue key may itself hold colons:
        // "core:window:default" gives key "core:window" and identifier "default".
        const auto colon = reference.rfind(':');
        if (colon == std::string_view::npos) {
            return Error{"permission reference \"" + std::string(reference) + "\" names no catalogue"};
        }
        return resolve_in(reference.substr(0, colon), reference.substr(colon + 1), reference, depth);
    }

    // Moves the tables out, so it belongs after the last reference has been resolved.
    ResolvedPermissions take() { return std::move(out_); }

  private:
    Result<bool> resolve_in(std::string_view key, std::string_view identifier, std::string_view reference,
                            std::size_t depth) {
        if (depth > kMaxSetDepth) {
            return Error{"permission set nesting too deep at \"" + std::string(reference) + "\""};
        }
        const auto catalogue = catalogues_.find(key);
        if (catalogue == catalogues_.end()) {
            return Error{"unknown permission catalogue \"" + std::string(key) + "\" in \"" +
                         std::string(reference) + "\""};
        }
        const PermissionCatalogue& cat = catalogue->second;
        const CatalogueSet* set = nullptr;
        // "default" always names the catalogue's default set, even if an entry or named set has
        // that name; for any other identifier, entries are looked up before named sets.
        if (identifier == "default") {
            if (!cat.default_set) {
                return Error{"permission catalogue \"" + std::string(key) + "\" has no default set"};
            }
            set = &*cat.default_set;
        } else if (auto entry = cat.entries.find(identifier); entry != cat.entries.end()) {
            return apply_entry(key, entry->second);
        } else if (auto named = cat.named_sets.find(identifier); named != cat.named_sets.end()) {
            set = &named->second;
        } else {
            return Error{"unknown permission \"" + std::string(reference) + "\""};
        }
        // Members without a colon are names in the same catalogue, and members with one are full
        // references, possibly into another catalogue. Either way the depth grows by one, which
        // also stops sets that include each other.
        for (const std::string& member : set->members) {
            Result<bool> done = member.find(':') == std::string::npos
                                    ? resolve_in(key, member, std::string(key) + ":" + member, depth + 1)
                                    : resolve(member, depth + 1);
            if (!done) {
                return done;
            }
        }
        return true;
    }

    Result<bool> apply_entry(std::string_view catalogue_key, const PermissionEntry& entry) {
        // catalogue_plugin_name drops a "core:" prefix, so entry command "close" of catalogue
        // "core:window" lands under "plugin:window|close".
        const std::string prefix = "plugin:" + std::string(catalogue_plugin_name(catalogue_key)) + "|";
        for (const std::string& command : entry.allowed_commands) {
            if (auto added = add_grants(out_.allowed, prefix + command); !added) {
                return added;
            }
        }
        for (const std::string& command : entry.denied_commands) {
            if (auto added = add_grants(out_.denied, prefix + command); !added) {
                return added;
            }
        }
        return true;
    }

    // table[key] creates the key even when the template is empty, so a resolved command appears in
    // the table with possibly no grants; resolving the same entry twice appends its grants again.
    Result<bool> add_grants(CommandAccessTable& table, const std::string& key) {
        std::vector<AccessGrant>& grants = table[key];
        for (const GrantTemplate& recipe : template_) {
            auto grant = compile_grant(recipe);
            if (!grant) {
                return grant.error();
            }
            grants.push_back(std::move(*grant));
        }
        return true;
    }

    // Only a remote recipe compiles and sets an origin; otherwise the grant keeps its default
    // context. Any pattern that fails to compile fails the whole resolution.
    static Result<AccessGrant> compile_grant(const GrantTemplate& recipe) {
        AccessGrant grant;
        if (recipe.context == GrantContext::Kind::Remote) {
            auto origin = OriginPattern::compile(recipe.origin);
            if (!origin) {
                return origin.error();
            }
            grant.context = GrantContext::remote(std::move(*origin));
        }
        for (const std::string& label : recipe.window_labels) {
            auto pattern = GlobPattern::compile(label);
            if (!pattern) {
                return pattern.error();
            }
            grant.window_labels.push_back(std::move(*pattern));
        }
        for (const std::string& label : recipe.webview_labels) {
            auto pattern = GlobPattern::compile(label);
            if (!pattern) {
                return pattern.error();
            }
            grant.webview_labels.push_back(std::move(*pattern));
        }
        return grant;
    }

    const CatalogueTable& catalogues_;
    std::span<const GrantTemplate> template_;
    ResolvedPermissions out_;
};

}  // namespace

// A key with the "core:" prefix names the plugin after the prefix; any other key is used as the
// plugin name as it is.
std::string_view catalogue_plugin_name(std::string_view catalogue_key) {
    if (catalogue_key.starts_with(kCorePrefix)) {
        return catalogue_key.substr(kCorePrefix.size());
    }
    return catalogue_key;
}

Result<ResolvedPermissions> resolve_permissions(const CatalogueTable& catalogues,
                                                std::span<const std::string> references,
                                                std::span<const GrantTemplate> grant_template) {
    Resolver resolver(catalogues, grant_template);
    for (const std::string& reference : references) {
        if (auto done = resolver.resolve(reference, 0); !done) {
            return done.error();
        }
    }
    return resolver.take();
}

}  // namespace fw
