/*
 * Owns a child process's process and thread handles and its three optional pipe ends. Moving
 * transfers every handle and pipe and leaves the source holding kNoHandle and empty pipes, so the
 * source's own release finds nothing it gave away. The id is copied, not reset.
 */
#include "framework/child_process.hpp"

#include <utility>

namespace fw {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, kNoHandle)),
      thread_(std::exchange(other.thread_, kNoHandle)),
      id_(other.id_),
      stdin_(std::exchange(other.stdin_, std::nullopt)),
      stdout_(std::exchange(other.stdout_, std::nullopt)),
      stderr_(std::exchange(other.stderr_, std::nullopt)) {}

// This object's own handles are released first; the self check keeps a self-move from releasing
// the handles it is about to keep.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        process_ = std::exchange(other.process_, kNoHandle);
        thread_ = std::exchange(other.thread_, kNoHandle);
        id_ = other.id_;
        stdin_ = std::exchange(other.stdin_, std::nullopt);
        stdout_ = std::exchange(other.stdout_, std::nullopt);
        stderr_ = std::exchange(other.stderr_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release();
}

// Each take_ method hands its pipe over once, and any later call returns nullopt.
std::optional<PipeWriter> ChildProcess::take_stdin() {
    return std::exchange(stdin_, std::nullopt);
}

std::optional<PipeReader> ChildProcess::take_stdout() {
    return std::exchange(stdout_, std::nullopt);
}

std::optional<PipeReader> ChildProcess::take_stderr() {
    return std::exchange(stderr_, std::nullopt);
}

}  // namespace fw
