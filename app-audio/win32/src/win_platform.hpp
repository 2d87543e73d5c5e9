#pragma once

#include <windows.h>

#include "app_audio/platform.hpp"

namespace app_audio::win {

// One blocking read of at most `capacity` bytes: the count read, 0 at the end of input, -1 when the read
// fails (a Windows pipe reports its closed writer as ERROR_BROKEN_PIPE, a Linux pipe under Wine as an empty
// read).
std::int64_t read_piece(HANDLE input, void* buffer, std::size_t capacity);

// The capture program's operating system on Windows: Toolhelp snapshots, Core Audio sessions and
// process-loopback clients, the performance counter and the standard streams. The process and every thread
// that talks to audio belong to the multithreaded COM apartment.
class WinPlatform : public Platform {
  public:
    std::uint32_t current_process_id() override;
    std::uint32_t window_process_id(std::uint64_t window_handle) override;
    std::optional<std::vector<ProcessEntry>> process_snapshot(
        const std::set<std::uint32_t>& lineages_of) override;

    std::optional<std::vector<AudioSession>> audio_sessions() override;
    std::unique_ptr<LoopbackClient> activate_process_loopback(std::uint32_t pid,
                                                              std::uint32_t* result_code) override;

    void thread_started() override;
    void thread_ending() override;

    std::int64_t performance_frequency() override;
    std::int64_t performance_counter() override;
    void sleep_ms(std::uint32_t milliseconds) override;

    bool write_output(const void* data, std::size_t bytes) override;
    void flush_output() override;
    void write_error_line(const std::string& line) override;
    std::int64_t read_input(void* buffer, std::size_t capacity) override;
    [[noreturn]] void exit_process(int code) override;
};

}  // namespace app_audio::win
