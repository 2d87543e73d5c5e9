#pragma once

// The capture program's platform on Linux: /proc, X11 window ownership, the PulseAudio server, the monotonic
// clock and the standard streams as plain file descriptors.

#include <memory>

#include "app_audio/platform.hpp"
#include "pulse_server.hpp"

namespace app_audio::pulse {

// How long a connection attempt, a listing or an activation may wait on the sound server.
inline constexpr std::chrono::milliseconds SERVER_DEADLINE{5000};

class LinuxPlatform final : public Platform {
  public:
    std::uint32_t current_process_id() override;
    std::uint32_t window_process_id(std::uint64_t window_handle) override;
    std::optional<std::vector<ProcessEntry>> process_snapshot(
        const std::set<std::uint32_t>& lineages_of) override;
    std::optional<std::vector<AudioSession>> audio_sessions() override;
    std::unique_ptr<LoopbackClient> activate_process_loopback(std::uint32_t pid,
                                                              std::uint32_t* result_code) override;
    std::int64_t performance_frequency() override;
    std::int64_t performance_counter() override;
    void sleep_ms(std::uint32_t milliseconds) override;
    // On the sound server's loop thread, which receives the sound (PulseServer::run_block_clock).
    void run_block_clock(const std::function<bool()>& block) override;
    bool write_output(const void* data, std::size_t bytes) override;
    void flush_output() override {}
    void write_error_line(const std::string& line) override;
    std::int64_t read_input(void* buffer, std::size_t capacity) override;
    [[noreturn]] void exit_process(int code) override;

  private:
    PulseServer server_;
};

}  // namespace app_audio::pulse
