#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "framework/child_process.hpp"

extern char** environ;

namespace fw {
namespace {

// One descriptor, closed when the owner goes unless released.
using UniqueFd = Handle<int, &::close, -1>;

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// A close-on-exec descriptor numbered 3 or above, so that placing the child's ends on 0, 1 and 2 never
// overwrites another of them, and a duplicate onto the same number never keeps the close-on-exec flag.
bool raise_above_standard_streams(UniqueFd& fd) {
    if (fd.get() > STDERR_FILENO) {
        return true;
    }
    const int raised = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (raised < 0) {
        return false;
    }
    fd = UniqueFd(raised);
    return true;
}

bool make_pipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read_end = UniqueFd(fds[0]);
    pipe.write_end = UniqueFd(fds[1]);
    return raise_above_standard_streams(pipe.read_end) && raise_above_standard_streams(pipe.write_end);
}

Error spawn_error(const char* what, int code) {
    return Error{std::string(what) + ": " + std::strerror(code)};
}

// posix_spawn's attributes and file actions, destroyed with the owner.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child's standard streams are the three pipe ends, and every other descriptor is closed in the child,
// whether or not it carries the close-on-exec flag. The calling thread's blocked signals and this program's
// ignored ones are not passed on. 0, or the error number.
int prepare_spawn(SpawnSetup& setup, int input, int output, int error) {
    if (const int failed = posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO)) {
        return failed;
    }
    if (const int failed = posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO)) {
        return failed;
    }
    if (const int failed = posix_spawn_file_actions_adddup2(&setup.actions, error, STDERR_FILENO)) {
        return failed;
    }
    if (const int failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1)) {
        return failed;
    }
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    if (const int failed = posix_spawnattr_setsigmask(&setup.attributes, &no_signals)) {
        return failed;
    }
    if (const int failed = posix_spawnattr_setsigdefault(&setup.attributes, &all_signals)) {
        return failed;
    }
    return posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

void close_native_handle(NativeHandle handle) noexcept {
    ::close(static_cast<int>(handle));
}

std::size_t PipeReader::read(std::span<std::uint8_t> buffer) {
    if (!handle_ || buffer.empty()) {
        return 0;
    }
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
    for (const std::string& word : arguments) {
        if (word.find('\0') != std::string::npos) {
            return Error{"an argument holds a NUL byte"};
        }
    }
    Pipe input;
    Pipe output;
    Pipe error;
    if (!make_pipe(input) || !make_pipe(output) || !make_pipe(error)) {
        return spawn_error("cannot create a pipe", errno);
    }

    SpawnSetup setup;
    if (const int failed =
            prepare_spawn(setup, input.read_end.get(), output.write_end.get(), error.write_end.get())) {
        return spawn_error("cannot prepare the child process", failed);
    }

    std::string path = program.string();
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed) {
        return spawn_error("cannot start the child process", failed);
    }

    ChildProcess child;
    child.process_ = pid;
    child.id_ = static_cast<std::uint64_t>(pid);
    child.stdin_.emplace(input.write_end.release());
    child.stdout_.emplace(output.read_end.release());
    child.stderr_.emplace(error.read_end.release());
    return child;
}

void ChildProcess::release() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    process_ = kNoHandle;
}

bool ChildProcess::has_exited() {
    if (process_ == kNoHandle) {
        return true;
    }
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
    if (done == static_cast<pid_t>(process_) || (done < 0 && errno == ECHILD)) {
        // Waited for, or nothing left to wait for: either way the id must not be signalled again.
        process_ = kNoHandle;
        return true;
    }
    return false;
}

void ChildProcess::terminate() {
    if (process_ != kNoHandle) {
        (void)::kill(static_cast<pid_t>(process_), SIGKILL);
    }
}

void ChildProcess::wait() {
    while (process_ != kNoHandle) {
        int status = 0;
        const pid_t done = ::waitpid(static_cast<pid_t>(process_), &status, 0);
        if (done >= 0 || errno != EINTR) {
            process_ = kNoHandle;
        }
    }
}

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

}  // namespace fw
