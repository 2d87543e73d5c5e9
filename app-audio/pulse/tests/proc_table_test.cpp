/*
 * Tests four things: reading /proc stat lines, the ancestor walk that ProcessView caches, matching
 * sink inputs to the process trees of clients, and mixing packets from SampleFifo queues.
 * ScriptedTree replaces /proc with a map of parents and counts every read. That lets the tests
 * show that ProcessView reads each process at most once across lineage calls, and that processes()
 * returns exactly the entries those walks found. The matcher tests read the tree through the same
 * view. The packet tests call make_packet and then take_packet, and check that only take_packet
 * consumes samples.
 */
#include "proc_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "sink_matcher.hpp"
#include "tree_client.hpp"

namespace app_audio::pulse {
namespace {

TEST(ProcStat, ParsesParentAfterTheLastParenthesis) {
    struct Case {
        std::string stat;
        std::optional<std::uint32_t> parent;
        std::string name;
    };
    // The name runs to the last ')', so a name with parentheses or spaces stays whole (case two
    // gives name "a) b (c" and parent 99). A line with no closing parenthesis, or with nothing
    // after the state letter, gives no entry.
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
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto parent = static_cast<std::uint32_t>(::getppid());
    ProcessView view;
    const std::vector<std::uint32_t> lineage = view.lineage(self);
    ASSERT_GE(lineage.size(), 2u);
    EXPECT_EQ(lineage[0], self);
    EXPECT_EQ(lineage[1], parent);
    EXPECT_EQ(view.lineage(0xFFFFFFF0u), std::vector<std::uint32_t>{0xFFFFFFF0u});  // no such process
    const std::vector<ProcessEntry> processes = view.processes();
    ASSERT_EQ(processes.size(), lineage.size());  // the processes read, not the one that is not there
    const auto entry = std::find_if(processes.begin(), processes.end(),
                                    [&](const ProcessEntry& e) { return e.pid == self; });
    ASSERT_NE(entry, processes.end());
    EXPECT_EQ(entry->parent_pid, parent);
    // The expected name ties this check to the name of the test executable.
    EXPECT_EQ(entry->exe_name, "app_audio_pulse");  // the command name, cut to 15 characters
}

// A scripted process tree that counts how often each process is read; process N is named "pN".
struct ScriptedTree {
    // Maps a child pid to its parent pid; a pid missing from this map reads as a process that has
    // gone.
    std::map<std::uint32_t, std::uint32_t> parent;
    // Counts every request per pid, including requests for pids that returned nothing.
    std::map<std::uint32_t, int> reads;
    ProcessView view() {
        // The reader captures this, so the tree must outlive every view made from it.
        return ProcessView([this](std::uint32_t pid) -> std::optional<ProcessEntry> {
            ++reads[pid];
            const auto it = parent.find(pid);
            if (it == parent.end()) {
                return std::nullopt;
            }
            return ProcessEntry{pid, it->second, "p" + std::to_string(pid)};
        });
    }
};

TEST(ProcessViewTest, LineageEndsLikeTheAncestorWalk) {
    ScriptedTree tree;
    // Pid 10 is its own parent, 20's parent is 0, and 40's parent 99 is missing. Pids 1001 to 1070
    // form a 70-link chain above the unknown 1000.
    tree.parent = {{10, 10}, {20, 0}, {30, 20}, {40, 99}};
    for (std::uint32_t pid = 1001; pid <= 1070; ++pid) {
        tree.parent[pid] = pid - 1;  // 1000 <- 1001 <- ... <- 1070; 1000 unknown
    }
    ProcessView view = tree.view();
    EXPECT_EQ(view.lineage(10), std::vector<std::uint32_t>{10});        // its own parent
    EXPECT_EQ(view.lineage(30), (std::vector<std::uint32_t>{30, 20}));  // parent 0 is never reached
    EXPECT_EQ(view.lineage(40), (std::vector<std::uint32_t>{40, 99}));  // unknown parent still listed
    EXPECT_EQ(view.lineage(1010),
              (std::vector<std::uint32_t>{1010, 1009, 1008, 1007, 1006, 1005, 1004, 1003, 1002, 1001, 1000}));
    // The walk stops at 64 pids, and 1070 down to 1007 is exactly 64, so the unknown 1000 is never
    // reached.
    const std::vector<std::uint32_t> deep = view.lineage(1070);
    ASSERT_EQ(deep.size(), 64u);  // the process and 63 ancestors
    EXPECT_EQ(deep.back(), 1007u);
}

TEST(ProcessViewTest, ProcessesAreTheLineagesReadOnce) {
    // Two players below one shell 20 (parent 0), another chain 40 <- 41 whose parent 99 has gone.
    ScriptedTree tree;
    tree.parent = {{20, 0}, {21, 20}, {22, 20}, {40, 99}, {41, 40}, {50, 1}};
    ProcessView view = tree.view();
    // Pid 21 is asked for twice, and 22 shares the shell 20 with it. Both must come from the cache
    // rather than from new reads.
    for (std::uint32_t pid : {21u, 22u, 41u, 21u}) {
        view.lineage(pid);
    }
    const std::vector<ProcessEntry> processes = view.processes();
    std::vector<std::uint32_t> pids;
    for (const ProcessEntry& entry : processes) {
        pids.push_back(entry.pid);
        EXPECT_EQ(entry.parent_pid, tree.parent.at(entry.pid));
        EXPECT_EQ(entry.exe_name, "p" + std::to_string(entry.pid));
    }
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{20, 21, 22, 40, 41}));  // not 50, which no lineage reaches
    // Pid 99 is read once even though it is missing. The second walk of 21 and the shared shell 20
    // add no further reads.
    EXPECT_EQ(tree.reads,
              (std::map<std::uint32_t, int>{{20, 1}, {21, 1}, {22, 1}, {40, 1}, {41, 1}, {99, 1}}));
}

TEST(SinkMatcher, EachSinkInputGoesToTheClientsOfItsTree) {
    // A browser 500 with tabs 501, 502 (and 510 below 501); a game 600; a player 700 outside every tree.
    ScriptedTree tree;
    tree.parent = {{500, 1}, {501, 500}, {502, 500}, {510, 501}, {600, 1}, {700, 1}, {1, 0}};
    const std::vector<ClientRoot> clients = {{1, 500}, {2, 600}, {3, 501}};
    const std::vector<SinkInputProcess> inputs = {{11, 501}, {12, 510},          {13, 502}, {14, 600},
                                                  {15, 700}, {16, std::nullopt}, {17, 999}};
    ProcessView view = tree.view();
    const auto owners = match_sink_inputs(inputs, clients, view);
    // Owners are listed from the nearest root outward: 510 walks to 501 (client 3) and then to 500
    // (client 1). Inputs 15, 16 and 17 get no entry: their pid lies under no root, is absent, or
    // is unknown.
    const std::map<std::uint32_t, std::vector<std::uint64_t>> expected = {
        {11, {3, 1}}, {12, {3, 1}}, {13, {1}}, {14, {2}}};
    EXPECT_EQ(owners, expected);
}

TEST(SinkMatcher, ManyPlayersAndClientsReadEachProcessOnce) {
    // 100 players below one shell, each its own client's root, and a 20-deep chain above the shell.
    ScriptedTree tree;
    for (std::uint32_t pid = 2; pid <= 20; ++pid) {
        tree.parent[pid] = pid - 1;
    }
    tree.parent[1] = 0;
    std::vector<ClientRoot> clients;
    std::vector<SinkInputProcess> inputs;
    for (std::uint32_t i = 0; i < 100; ++i) {
        tree.parent[1000 + i] = 20;
        clients.push_back({i + 1, 1000 + i});
        inputs.push_back({i, 1000 + i});
        inputs.push_back({200 + i, 1000 + i});  // a second stream of the same player
    }
    ProcessView view = tree.view();
    const auto owners = match_sink_inputs(inputs, clients, view);
    ASSERT_EQ(owners.size(), 200u);
    // Input 7 and its twin 207 both come from pid 1007, which is the root of client 8 only. The
    // shell above it is the root of no client.
    EXPECT_EQ(owners.at(7), std::vector<std::uint64_t>{8});
    EXPECT_EQ(owners.at(207), std::vector<std::uint64_t>{8});
    // The 120 reads are the 100 players plus the chain 1..20. Second streams and shared ancestors
    // cost no further reads, and pid 0 is never asked for.
    EXPECT_EQ(tree.reads.size(), 120u);
    for (const auto& [pid, count] : tree.reads) {
        EXPECT_EQ(count, 1) << pid;
    }
}

// Builds a queue of `count` interleaved samples, all equal to `value`.
SampleFifo fifo_of(std::size_t count, std::int16_t value) {
    SampleFifo fifo;
    const std::vector<std::int16_t> samples(count, value);
    fifo.append(samples.data(), samples.size());
    return fifo;
}

TEST(TreePacket, MixesWithSaturationAndPadsWithZeros) {
    SampleFifo a = fifo_of(2000, 30000);
    SampleFifo b;
    const std::vector<std::int16_t> odd = {10000, -5, 7};  // an odd tail: whole frames only
    b.append(odd.data(), odd.size());
    std::vector<std::int16_t> packet;
    // Sample 0 is 30000+10000, clipped to 32767; sample 1 is 30000-5 = 29995. Sample 2 holds only
    // a's 30000, because b's lone 7 is half a frame and is left out.
    make_packet({&a, &b}, packet);
    EXPECT_EQ(a.size(), 2000u);  // nothing is taken until the packet has been
    // Takes one packet's worth (960 samples) from each source, or only the whole frames of a
    // shorter one, which leaves b's odd sample.
    take_packet({&a, &b});
    ASSERT_EQ(packet.size(), PACKET_FRAMES * 2);
    EXPECT_EQ(packet[0], 32767);
    EXPECT_EQ(packet[1], 29995);
    EXPECT_EQ(packet[2], 30000);
    EXPECT_EQ(a.size(), 2000u - 960u);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b.data()[0], 7);

    SampleFifo short_one = fifo_of(100, -20000);
    SampleFifo other = fifo_of(100, -20000);
    // Each sample is -20000 twice, so the sum -40000 clips to -32768. After 100 samples both
    // queues are empty, so the packet is zeros from index 100 on.
    make_packet({&short_one, &other}, packet);
    take_packet({&short_one, &other});
    EXPECT_EQ(packet[99], -32768);
    EXPECT_EQ(packet[100], 0);
    EXPECT_EQ(short_one.size(), 0u);

    // One source: taken as it is, a short one padded with zeros; the packet's old content is gone.
    SampleFifo single;
    std::vector<std::int16_t> ramp(3000);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<std::int16_t>(i);
    }
    single.append(ramp.data(), ramp.size());
    single.append(nullptr, 4);  // a hole: zeros
    // The queue holds 3004 samples. Three full packets take 2880 of them, and the fourth packet
    // gets 2880..2999, then the 4 zeros, then padding.
    for (std::size_t round = 0; round < 3; ++round) {
        make_packet({&single}, packet);
        take_packet({&single});
        ASSERT_EQ(packet.size(), PACKET_FRAMES * 2);
        EXPECT_EQ(packet[0], static_cast<std::int16_t>(round * 960));
        EXPECT_EQ(packet[959], static_cast<std::int16_t>(round * 960 + 959));
    }
    make_packet({&single}, packet);
    take_packet({&single});
    EXPECT_EQ(packet[0], 2880);
    EXPECT_EQ(packet[119], 2999);
    EXPECT_EQ(packet[120], 0);
    EXPECT_EQ(packet[959], 0);
    EXPECT_EQ(single.size(), 0u);
}

}  // namespace
}  // namespace app_audio::pulse
