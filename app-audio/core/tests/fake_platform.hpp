#pragma once

// A scripted Platform for the core's tests: process table, sessions, loopback clients that log what happens
// to them, a fake performance counter that only moves when the code sleeps (or a test stalls it), and
// captured standard streams.

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_audio/platform.hpp"

namespace app_audio::testing {

// Thrown by FakePlatform::exit_process so a test can see the exit code.
struct ProcessExit {
    int code;
};

class FakePlatform;

class FakeClient final : public LoopbackClient {
  public:
    FakeClient(FakePlatform& platform, std::uint32_t pid) : platform_(platform), pid_(pid) {}
    ~FakeClient() override;
    [[nodiscard]] bool deliver_to(PacketHandler deliver) override;
    bool start() override;
    void wait_for_data(std::chrono::milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::uint32_t next_packet_size() override;
    bool get_packet(Packet& packet) override;
    void release_packet(std::uint32_t) override;
    void stop() override;

  private:
    FakePlatform& platform_;
    std::uint32_t pid_;
    std::vector<std::int16_t> current_;
    PacketHandler deliver_;
    std::thread delivery_;  // a client that delivers: hands its scripted packets over from here
    std::atomic<bool> stopping_{false};
};

class FakePlatform final : public Platform {
  public:
    std::uint32_t own_pid = 1000;
    std::map<std::uint64_t, std::uint32_t> windows;
    std::optional<std::vector<ProcessEntry>> snapshot = std::vector<ProcessEntry>{};
    std::vector<std::set<std::uint32_t>> snapshot_requests;  // the lineages each snapshot was taken for
    std::optional<std::vector<AudioSession>> sessions = std::vector<AudioSession>{};
    std::uint32_t probe_result = 0;  // non-zero: activation of own_pid fails with this code
    std::vector<std::uint32_t> failing_activations;
    std::vector<std::uint32_t> failing_starts;

    // Packets each client delivers once, by pid: interleaved samples, silent flag. With `clients_deliver`
    // the clients hand them over from a thread of their own; otherwise they are asked for them (`asked`
    // counts next_packet_size calls).
    bool clients_deliver = false;
    std::size_t asked = 0;
    std::atomic<std::size_t> refused{0};  // packets a capture refused (offered again until taken)
    std::mutex packets_lock;
    std::map<std::uint32_t, std::deque<std::pair<std::vector<std::int16_t>, bool>>> packets;

    std::mutex log_lock;
    std::vector<std::string> log;
    std::function<void(const std::string& entry)> on_note;  // called for every entry, outside log_lock
    void note(const std::string& entry) {
        {
            std::lock_guard lock(log_lock);
            log.push_back(entry);
        }
        if (on_note) {
            on_note(entry);
        }
    }
    std::vector<std::string> take_log() {
        std::lock_guard lock(log_lock);
        return std::exchange(log, {});
    }

    // Clock: real time in microseconds, moved by sleep_ms (each sleep `oversleep_us` longer than asked) and
    // by `on_write` stalls; the counter shows it in `counter_frequency` counts a second, truncated.
    std::int64_t now = 5'000'000;
    std::int64_t counter_frequency = 1'000'000;
    std::int64_t oversleep_us = 0;
    std::vector<std::uint32_t> sleeps;
    std::vector<std::int64_t> write_times;
    std::vector<std::vector<float>> blocks;
    std::size_t blocks_before_short_write = 0;
    std::function<void(std::size_t block_index)> on_write;

    std::vector<std::string> error_lines;

    std::uint32_t current_process_id() override { return own_pid; }
    std::uint32_t window_process_id(std::uint64_t handle) override {
        note("window " + std::to_string(handle));
        const auto it = windows.find(handle);
        return it == windows.end() ? 0 : it->second;
    }
    std::optional<std::vector<ProcessEntry>> process_snapshot(
        const std::set<std::uint32_t>& lineages_of) override {
        snapshot_requests.push_back(lineages_of);
        return snapshot;
    }
    std::optional<std::vector<AudioSession>> audio_sessions() override { return sessions; }
    std::unique_ptr<LoopbackClient> activate_process_loopback(std::uint32_t pid,
                                                              std::uint32_t* result) override {
        note("activate " + std::to_string(pid));
        std::uint32_t code = 0;
        if (pid == own_pid && probe_result != 0) {
            code = probe_result;
        }
        for (std::uint32_t failing : failing_activations) {
            if (failing == pid) {
                code = 0x80070002;
            }
        }
        if (result) {
            *result = code;
        }
        if (code != 0) {
            return nullptr;
        }
        return std::make_unique<FakeClient>(*this, pid);
    }
    std::int64_t performance_frequency() override { return counter_frequency; }
    std::int64_t performance_counter() override { return now * counter_frequency / 1'000'000; }
    void sleep_ms(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += std::int64_t{ms} * 1000 + oversleep_us;
    }
    bool write_output(const void* data, std::size_t bytes) override {
        if (blocks.size() == blocks_before_short_write) {
            return false;
        }
        std::vector<float> block(bytes / sizeof(float));
        std::memcpy(block.data(), data, bytes);
        blocks.push_back(std::move(block));
        write_times.push_back(now);
        if (on_write) {
            on_write(blocks.size() - 1);
        }
        return true;
    }
    void flush_output() override {}
    void write_error_line(const std::string& line) override { error_lines.push_back(line); }
    std::int64_t read_input(void*, std::size_t) override { return 0; }
    [[noreturn]] void exit_process(int code) override { throw ProcessExit{code}; }
};

inline FakeClient::~FakeClient() {
    platform_.note("release " + std::to_string(pid_));
}

inline bool FakeClient::deliver_to(PacketHandler deliver) {
    if (!platform_.clients_deliver) {
        return false;
    }
    deliver_ = std::move(deliver);
    return true;
}

inline bool FakeClient::start() {
    platform_.note("start " + std::to_string(pid_));
    for (std::uint32_t failing : platform_.failing_starts) {
        if (failing == pid_) {
            return false;
        }
    }
    if (deliver_) {
        delivery_ = std::thread([this] {
            // A refused packet is offered again until it is taken (or the client stops).
            Packet packet;
            while (get_packet(packet)) {
                while (!deliver_(packet) && !stopping_) {
                    ++platform_.refused;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                release_packet(packet.frames);
            }
        });
    }
    return true;
}

inline std::uint32_t FakeClient::next_packet_size() {
    std::lock_guard lock(platform_.packets_lock);
    ++platform_.asked;
    auto& queue = platform_.packets[pid_];
    return queue.empty() ? 0 : static_cast<std::uint32_t>(queue.front().first.size() / 2);
}

inline bool FakeClient::get_packet(Packet& packet) {
    std::lock_guard lock(platform_.packets_lock);
    auto& queue = platform_.packets[pid_];
    if (queue.empty()) {
        return false;
    }
    current_ = queue.front().first;
    packet.samples = current_.data();
    packet.frames = static_cast<std::uint32_t>(current_.size() / 2);
    packet.silent = queue.front().second;
    queue.pop_front();
    return true;
}

inline void FakeClient::release_packet(std::uint32_t) {
    current_.clear();
}

inline void FakeClient::stop() {
    stopping_ = true;
    if (delivery_.joinable()) {
        delivery_.join();
    }
    platform_.note("stop " + std::to_string(pid_));
}

}  // namespace app_audio::testing
