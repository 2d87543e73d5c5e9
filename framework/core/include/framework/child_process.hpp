#pragma once

// Child processes whose three standard streams are pipes to the parent. The platform folders implement it:
// src/linux with posix_spawn, src/win32 with CreateProcessW.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/handle.hpp"
#include "framework/result.hpp"

namespace fw {

// The native value of a pipe end or process: a descriptor or process id on Linux, a HANDLE on Windows. -1
// holds none.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Closes a pipe end.
void close_native_handle(NativeHandle handle) noexcept;
using PipeHandle = Handle<NativeHandle, &close_native_handle, kNoHandle>;

// The parent's end of a pipe that carries a child's output. Closed when it goes.
class PipeReader {
  public:
    PipeReader() = default;
    explicit PipeReader(NativeHandle adopted) : handle_(adopted) {}

    bool is_open() const { return static_cast<bool>(handle_); }
    // Waits for data and reads up to buffer.size() bytes. 0 at the end of the stream (every writer closed its
    // end) and on a read error.
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> buffer);
    void close() { handle_.reset(); }

  private:
    PipeHandle handle_;
};

// The parent's end of the pipe that is a child's standard input. Closed when it goes.
class PipeWriter {
  public:
    PipeWriter() = default;
    explicit PipeWriter(NativeHandle adopted) : handle_(adopted) {}

    bool is_open() const { return static_cast<bool>(handle_); }
    // The child then reads the end of its input.
    void close() { handle_.reset(); }

  private:
    PipeHandle handle_;
};

// A started child process. Releasing it closes what it still holds (pipe ends, process handles); it never
// terminates the process and never waits for it, so on Linux a child that nobody waits for stays a zombie
// until its parent ends.
class ChildProcess {
  public:
    // Starts program with these arguments after the program path (UTF-8 words), its standard input, output
    // and error each on a new pipe, the working directory and environment inherited. No other descriptor or
    // handle of this process reaches the child. On Windows the child gets no console window
    // (CREATE_NO_WINDOW) and its C runtime splits the command line back into exactly these words. Fails for a
    // word that holds a NUL byte (and on Windows for one that is not UTF-8), which no child could receive.
    [[nodiscard]] static Result<ChildProcess> start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The pipe ends, each given out once; nothing when already taken.
    [[nodiscard]] std::optional<PipeWriter> take_stdin();
    [[nodiscard]] std::optional<PipeReader> take_stdout();
    [[nodiscard]] std::optional<PipeReader> take_stderr();

    // The operating system's id of the process.
    std::uint64_t id() const { return id_; }
    // Whether the process has ended, without waiting; false while it runs and when the check fails.
    [[nodiscard]] bool has_exited();
    // Ends the process at once (exit code 1 on Windows, SIGKILL on Linux). Failures are ignored.
    void terminate();
    // Waits, without a time limit, until the process has ended. Failures are ignored.
    void wait();

  private:
    ChildProcess() = default;
    void release();

    NativeHandle process_ = kNoHandle;  // Linux: the process id, while it has not been waited for
    NativeHandle thread_ = kNoHandle;   // Windows: the main thread
    std::uint64_t id_ = 0;
    std::optional<PipeWriter> stdin_;
    std::optional<PipeReader> stdout_;
    std::optional<PipeReader> stderr_;
};

// The calling process's id.
std::uint64_t current_process_id();

}  // namespace fw
