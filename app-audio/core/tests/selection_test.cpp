#include "app_audio/selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.hpp"

namespace app_audio {
namespace {

using Set = std::set<std::uint32_t>;

ProcessTables tables_of(const std::vector<ProcessEntry>& entries) {
    ProcessTables tables;
    tables.rebuild(entries);
    return tables;
}

// A chain 1000 <- 1001 <- ... <- 1000+n (each the child of the one before; 1000's parent is 1).
std::vector<ProcessEntry> chain(std::uint32_t n) {
    std::vector<ProcessEntry> entries = {{1000, 1, "root"}};
    for (std::uint32_t i = 1; i <= n; ++i) {
        entries.push_back({1000 + i, 1000 + i - 1, "p"});
    }
    return entries;
}

TEST(AncestorWalk, Cases) {
    const ProcessTables long_chain = tables_of(chain(70));
    const ProcessTables odd =
        tables_of({{10, 10, "selfparent"}, {20, 0, "orphan"}, {30, 20, "child"}, {40, 99, "x"}});
    struct Case {
        const ProcessTables* tables;
        std::uint32_t start;
        std::uint32_t target;
        bool match;
    };
    const std::vector<Case> cases = {
        {&odd, 10, 10, true},   // start itself
        {&odd, 10, 11, false},  // self-parent ends the walk
        {&odd, 30, 20, true},   // parent
        {&odd, 30, 0, false},   // parent 0 ends the walk, 0 is never compared
        {&odd, 40, 99, true},   // parent not in the table is still compared
        {&odd, 40, 1, false},   // ... but the walk ends there
        {&odd, 55, 55, true},   // unknown start: only equality
        {&odd, 55, 10, false},
        {&long_chain, 1063, 1000, true},   // 63 steps up
        {&long_chain, 1064, 1001, true},   // 63 steps up
        {&long_chain, 1064, 1000, false},  // the 64th ancestor is never compared
        {&long_chain, 1070, 1000, false},
        {&long_chain, 1000, 1063, false},  // descendants are not ancestors
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk_matches(c.tables->parent, c.start, c.target), c.match)
            << c.start << " -> " << c.target;
    }
}

TEST(ProcessTablesTest, RebuildLowerCasesNamesAndEmptiesOnFailure) {
    ProcessTables tables = tables_of({{5, 1, "Chrome.EXE"}, {6, 5, "ÄBC"}});
    EXPECT_EQ(tables.name.at(5), "chrome.exe");
    EXPECT_EQ(tables.name.at(6),
              "\xC3\x84"
              "bc");  // only ASCII letters change
    EXPECT_EQ(tables.parent.at(6), 5u);
    tables.rebuild(std::nullopt);
    EXPECT_TRUE(tables.parent.empty());
    EXPECT_TRUE(tables.name.empty());
}

TEST(WindowSelection, ReferenceTreeIsNeverCaptured) {
    // 50 <- 60 (reference) <- 70 (child) <- 80 (grandchild); 90 unrelated.
    const ProcessTables tables = tables_of(
        {{50, 1, "parent"}, {60, 50, "ref"}, {70, 60, "child"}, {80, 70, "grandchild"}, {90, 1, "x"}});
    struct Case {
        std::uint32_t window_pid;
        std::uint32_t reference_pid;
        Set wanted;
    };
    const std::vector<Case> cases = {
        {60, 0, {60}}, {80, 0, {80}},  {60, 60, {}},   {70, 60, {}},
        {80, 60, {}},  {50, 60, {50}}, {90, 60, {90}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wanted_for_window(tables, c.window_pid, c.reference_pid), c.wanted)
            << c.window_pid << " ref " << c.reference_pid;
    }
}

AudioSession active(std::uint32_t pid) {
    return {pid, SessionState::active, false};
}

TEST(AllExceptSelection, ExclusionsInOrder) {
    // own 1000; reference 60 with parent 50 (grandparent 40), child 70, grandchild 80.
    std::vector<ProcessEntry> entries = {{40, 1, "explorer"}, {50, 40, "shell"},   {60, 50, "desktop"},
                                         {70, 60, "helper"},  {80, 70, "helper2"}, {1000, 60, "capture"},
                                         {200, 1, "player"},  {201, 1, ""}};
    const std::vector<std::string> excluded_names = {
        "steelseries",     "SteelSeriesGG.exe", "Sonar.exe",    "VoiceMeeter.exe",
        "vbaudio_x.exe",   "AudioRepeater.exe", "NAHIMIC3.exe", "FxSound.exe",
        "SoundSwitch.exe", "EqualizerAPO.exe",  "Peace.exe",    "peace"};
    const std::vector<std::string> kept_names = {"steelserie", "sona",   "peac",
                                                 "xpeace.exe", "nahimi", "fxsoun"};
    std::uint32_t pid = 300;
    std::vector<AudioSession> sessions = {active(1000), active(60),  active(70),  active(80), active(50),
                                          active(40),   active(200), active(201), active(999)};
    Set expected = {200, 201, 999};  // 201: empty name; 999: not in the table
    for (const auto& name : excluded_names) {
        entries.push_back({pid, 1, name});
        sessions.push_back(active(pid++));
    }
    for (const auto& name : kept_names) {
        entries.push_back({pid, 1, name});
        expected.insert(pid);
        sessions.push_back(active(pid++));
    }
    const ProcessTables tables = tables_of(entries);
    EXPECT_EQ(wanted_all_except(tables, sessions, 1000, 60), expected);

    // Reference 0 (no digits on the command line): only the program itself and the tools are excluded.
    Set with_zero = expected;
    with_zero.insert({60, 70, 80, 50, 40});
    // ... but the top-most rule still holds: 40 <- 50 <- 60 <- 70 <- 80 keeps only 40.
    with_zero.erase(50);
    with_zero.erase(60);
    with_zero.erase(70);
    with_zero.erase(80);
    EXPECT_EQ(wanted_all_except(tables, sessions, 1000, 0), with_zero);
}

TEST(AllExceptSelection, SessionFilter) {
    const ProcessTables tables = tables_of({{200, 1, "a"}, {201, 1, "b"}, {202, 1, "c"}, {203, 1, "d"}});
    const std::vector<AudioSession> sessions = {
        {200, SessionState::inactive, false}, {201, SessionState::expired, false},
        {202, SessionState::active, true},    {0, SessionState::active, false},
        {203, SessionState::active, false},   {203, SessionState::inactive, false}};
    EXPECT_EQ(wanted_all_except(tables, sessions, 1000, 0), (Set{200, 203}));
    EXPECT_EQ(wanted_all_except(tables, std::nullopt, 1000, 0), Set{});
}

TEST(AllExceptSelection, TopMostRule) {
    // Browser 500 with children 501, 502, 503 and grandchild 510 (under 501).
    const ProcessTables tables =
        tables_of({{500, 1, "browser"}, {501, 500, "b"}, {502, 500, "b"}, {503, 500, "b"}, {510, 501, "b"}});
    struct Case {
        std::vector<std::uint32_t> session_pids;
        Set wanted;
    };
    const std::vector<Case> cases = {
        {{500, 501, 502}, {500}}, {{501, 502}, {501, 502}}, {{501, 510}, {501}},
        {{502, 510}, {502, 510}}, {{500, 510}, {500}},
    };
    for (const Case& c : cases) {
        std::vector<AudioSession> sessions;
        for (std::uint32_t pid : c.session_pids) {
            sessions.push_back(active(pid));
        }
        EXPECT_EQ(wanted_all_except(tables, sessions, 1000, 0), c.wanted);
    }
}

TEST(AllExceptSelection, TopMostComparesAgainstAllCandidatesNotOnlyKeptOnes) {
    // Chain 1000 <- ... <- 1100. 1100 lies 50 steps below 1050 but 100 steps (beyond the walk) below 1000:
    // it is dropped because 1050 is a candidate, although 1050 itself is dropped below 1000.
    const ProcessTables tables = tables_of(chain(100));
    const std::vector<AudioSession> sessions = {active(1000), active(1050), active(1100)};
    EXPECT_EQ(wanted_all_except(tables, sessions, 1, 0), (Set{1000}));
}

}  // namespace
}  // namespace app_audio
