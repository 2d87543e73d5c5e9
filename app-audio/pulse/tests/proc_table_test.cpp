#include "proc_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tree_client.hpp"

namespace app_audio::pulse {
namespace {

TEST(ProcStat, ParsesParentAfterTheLastParenthesis) {
    struct Case {
        std::string stat;
        std::optional<std::uint32_t> parent;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"42 (bash) S 17 42 42 0 -1", 17, "bash"},
        {"42 (a) b (c) R 99 1 1", 99, "a) b (c"},
        {"42 (x y) S 0 0", 0, "x y"},
        {"42 () S 5", 5, ""},
        {"42 (bash S 17", std::nullopt, ""},
        {"42 (bash) S", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto entry = parse_stat(42, c.stat);
        ASSERT_EQ(entry.has_value(), c.parent.has_value()) << c.stat;
        if (entry) {
            EXPECT_EQ(entry->parent_pid, *c.parent) << c.stat;
            EXPECT_EQ(entry->exe_name, c.name) << c.stat;
            EXPECT_EQ(entry->pid, 42u);
        }
    }
}

TEST(ProcStat, ReadsThisProcessAndItsTree) {
    const auto table = read_process_table();
    ASSERT_TRUE(table);
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto parent = static_cast<std::uint32_t>(::getppid());
    bool found = false;
    for (const ProcessEntry& entry : *table) {
        if (entry.pid == self) {
            found = true;
            EXPECT_EQ(entry.parent_pid, parent);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(in_process_tree(self, self));
    EXPECT_TRUE(in_process_tree(self, parent));
    EXPECT_FALSE(in_process_tree(parent, self));
}

TEST(TreePacket, MixesWithSaturationAndPadsWithZeros) {
    std::deque<std::int16_t> a(2000, 30000);
    std::deque<std::int16_t> b = {10000, -5, 7};  // an odd tail: whole frames only
    const std::vector<std::int16_t> packet = take_packet({&a, &b});
    ASSERT_EQ(packet.size(), PACKET_FRAMES * 2);
    EXPECT_EQ(packet[0], 32767);
    EXPECT_EQ(packet[1], 29995);
    EXPECT_EQ(packet[2], 30000);
    EXPECT_EQ(a.size(), 2000u - 960u);
    EXPECT_EQ(b.size(), 1u);

    std::deque<std::int16_t> short_one(100, -20000);
    std::deque<std::int16_t> other(100, -20000);
    const std::vector<std::int16_t> padded = take_packet({&short_one, &other});
    EXPECT_EQ(padded[99], -32768);
    EXPECT_EQ(padded[100], 0);
}

}  // namespace
}  // namespace app_audio::pulse
