/*
 * Checks the table that build_permission_catalogues returns: the fourteen catalogue keys in
 * iteration order, the entry and default-member counts of each, and the shape of every entry. Each
 * entry must be an allow- or deny- half of a pair that names exactly one command. That command is
 * the identifier after its prefix, with dashes turned into underscores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/permission_catalogues.hpp"

namespace {

TEST(PermissionCatalogues, KeysCountsAndDefaultSets) {
    const fw::CatalogueTable table = desktop::build_permission_catalogues();
    struct Expected {
        const char* key;
        std::size_t entries;
        std::size_t default_members;
    };
    // Rows follow the table's iteration order, because the loop below walks the table and this
    // array in step. "core" has no entries of its own; its default set names other catalogues'
    // default sets.
    const Expected expected[] = {
        {"core", 0, 9},           {"core:app", 32, 8},        {"core:event", 8, 4},
        {"core:image", 10, 5},    {"core:menu", 44, 22},      {"core:path", 16, 8},
        {"core:resources", 2, 1}, {"core:tray", 24, 12},      {"core:webview", 36, 4},
        {"core:window", 158, 28}, {"global-shortcut", 10, 0}, {"notification", 34, 17},
        {"shell", 10, 1},         {"updater", 8, 4},
    };
    // The size is asserted first so the iterator cannot run past the end of the table while
    // walking the expected rows.
    ASSERT_EQ(table.size(), std::size(expected));
    std::size_t entries = 0;
    std::size_t members = 0;
    auto it = table.begin();
    for (const Expected& e : expected) {
        // The post-increment keeps the table iterator one step ahead, in step with the range-for
        // over expected.
        const auto& [key, catalogue] = *it++;
        EXPECT_EQ(key, e.key);
        EXPECT_EQ(catalogue.entries.size(), e.entries) << key;
        ASSERT_TRUE(catalogue.default_set.has_value()) << key;
        EXPECT_EQ(catalogue.default_set->identifier, "default");
        EXPECT_EQ(catalogue.default_set->description, "");
        EXPECT_EQ(catalogue.default_set->members.size(), e.default_members) << key;
        EXPECT_TRUE(catalogue.named_sets.empty());
        EXPECT_FALSE(catalogue.scope_schema.has_value());
        entries += catalogue.entries.size();
        members += catalogue.default_set->members.size();
    }
    // Totals over all fourteen rows: 392 entries and 123 default-set members.
    EXPECT_EQ(entries, 392u);
    EXPECT_EQ(members, 123u);
    // Members of core carry a colon and name whole default sets, while members of core:app are
    // bare entry identifiers of that catalogue.
    EXPECT_EQ(table.at("core").default_set->members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(table.at("core:app").default_set->members,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-toolkit-version",
                                        "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                        "allow-remove-listener", "allow-supports-multiple-windows"}));
}

TEST(PermissionCatalogues, EveryEntryAllowsOrDeniesExactlyItsOwnCommand) {
    const fw::CatalogueTable table = desktop::build_permission_catalogues();
    for (const auto& [key, catalogue] : table) {
        bool seen_deny = false;
        for (const auto& [id, entry] : catalogue.entries) {
            EXPECT_EQ(entry.identifier, id);
            // The prefix lengths 6 ("allow-") and 5 ("deny-") are used below. For example,
            // "deny-resolve-directory" becomes "resolve-directory", then "resolve_directory",
            // which is checked again further down.
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
            // Fails if any allow- entry is seen after a deny- entry in the catalogue's iteration
            // order.
            EXPECT_FALSE(allow && seen_deny) << "allow- entries come first in " << key;
            seen_deny = seen_deny || !allow;
            const auto& commands = allow ? entry.allowed_commands : entry.denied_commands;
            const auto& other = allow ? entry.denied_commands : entry.allowed_commands;
            ASSERT_EQ(commands.size(), 1u) << id;
            EXPECT_TRUE(other.empty()) << id;
            std::string expected_name = id.substr(allow ? 6 : 5);
            std::replace(expected_name.begin(), expected_name.end(), '-', '_');
            EXPECT_EQ(commands[0], expected_name) << key << " " << id;
            // The counterpart entry exists.
            EXPECT_TRUE(catalogue.entries.contains((allow ? "deny-" : "allow-") + id.substr(allow ? 6 : 5)));
            // Every optional field of an entry must be unset, so entries carry only their single
            // command.
            EXPECT_FALSE(entry.description || entry.allowed_scope_values || entry.denied_scope_values ||
                         entry.platforms || entry.version);
        }
        // Every default-set member without a colon names an allow- entry of the same catalogue.
        for (const std::string& member : catalogue.default_set->members) {
            // Members with a colon name another catalogue's set and are skipped here; only bare
            // names must resolve in this catalogue.
            if (member.find(':') == std::string::npos) {
                EXPECT_TRUE(member.starts_with("allow-") && catalogue.entries.contains(member)) << member;
            }
        }
    }
    // The nsapp windows-menu command belongs to core:menu, not core:window, although its name
    // mentions windows.
    EXPECT_TRUE(table.at("core:window").entries.contains("allow-set-as-windows-menu-for-nsapp") == false);
    EXPECT_TRUE(table.at("core:menu").entries.contains("allow-set-as-windows-menu-for-nsapp"));
    EXPECT_EQ(table.at("core:path").entries.at("deny-resolve-directory").denied_commands,
              std::vector<std::string>{"resolve_directory"});
    EXPECT_TRUE(table.at("core:app").entries.contains("allow-toolkit-version"));
}

}  // namespace
