#pragma once

// Starts quibly-app-audio.exe the way the desktop program does: no console window, all three standard streams
// on pipes, standard input held open until the test closes it.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/unique_handle.hpp"

namespace app_audio::win::testing {

// Collects everything a pipe delivers until its writer closes; readable while it is still collecting.
class PipeCollector {
  public:
    // Text collected so far, once `ready(text, ended)` holds or `timeout_ms` passed.
    template <typename Predicate>
    std::string wait(DWORD timeout_ms, Predicate ready) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ready(text_, ended_); });
        return text_;
    }
    std::string wait_for_end(DWORD timeout_ms) {
        return wait(timeout_ms, [](const std::string&, bool ended) { return ended; });
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // Reader thread body: owns the read end.
    void collect(fw::UniqueHandle read_end);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

class ChildProgram {
  public:
    explicit ChildProgram(const std::vector<std::wstring>& args);
    ~ChildProgram();  // kills the child if it still runs

    bool started() const { return static_cast<bool>(process_); }
    DWORD process_id() const { return process_id_; }

    // Exit code once the child ended within `timeout_ms`; the child is killed and -1 returned otherwise.
    long wait_for_exit(DWORD timeout_ms);
    void close_input() { input_.reset(); }

    PipeCollector& output() { return *output_; }
    PipeCollector& error() { return *error_; }

  private:
    fw::UniqueHandle process_;
    DWORD process_id_ = 0;
    fw::UniqueHandle input_;
    std::shared_ptr<PipeCollector> output_ = std::make_shared<PipeCollector>();
    std::shared_ptr<PipeCollector> error_ = std::make_shared<PipeCollector>();
};

// Full path of quibly-app-audio.exe beside the running test program.
std::wstring program_path();

// The handle of a window that existed and is gone. Window handles are shared by every process on the
// desktop, so a made-up number may name another program's window; a destroyed one of ours names none.
std::uint64_t destroyed_window_handle();

}  // namespace app_audio::win::testing
