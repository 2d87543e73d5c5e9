#pragma once

// Test support for the tray and hot-key tests: child processes that are always cleaned up, an Xvfb of this
// test process on a free display with GTK initialised on it, and bounded waits that keep the GLib main loop
// running.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fw::test {

// A child process. It dies with the test process (parent-death signal); destruction ends and reaps it.
class ChildProcess {
  public:
    // Starts argv[0] from PATH. keep_fd, when given, is handed to the child as descriptor 3.
    static ChildProcess start(const std::vector<std::string>& argv, int keep_fd = -1) {
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(127);
            }
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            if (keep_fd >= 0) {
                dup2(keep_fd, 3);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
        ChildProcess child;
        child.pid_ = pid;
        return child;
    }

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~ChildProcess() { stop(); }

    pid_t pid() const { return pid_; }

    // The exit status once the child has ended, nullopt while it runs.
    std::optional<int> poll_exit() {
        if (pid_ < 0) {
            return exit_status_;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_status_;
    }

    // Ends the child: SIGTERM, up to 2 s, then SIGKILL.
    void stop() {
        if (pid_ < 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!poll_exit() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (pid_ >= 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

// Runs the GLib main loop until done() holds or the time-out passes; returns done().
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the main loop for a while (a key held down, a pointer resting): the time is the scenario itself.
inline void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

// Runs a command to its end while the main loop keeps running (xdotool talks to windows of this process).
inline int run_pumping(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    ChildProcess child = ChildProcess::start(argv);
    if (!pump_until([&] { return child.poll_exit().has_value(); }, timeout)) {
        return -1;
    }
    return *child.poll_exit();
}

// The X server of this test process: an Xvfb on a free display, started on first use, with GTK initialised
// on it and DISPLAY set for child processes. Ends with the process.
inline const std::string& x_display() {
    static ChildProcess server;
    static const std::string name = [] {
        if (GdkDisplay* existing = gdk_display_get_default()) {
            return std::string(gdk_display_get_name(existing));
        }
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        server = ChildProcess::start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
            fds[1]);
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&pfd, 1, 100) > 0) {
                char buffer[16];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                number.append(buffer, static_cast<std::size_t>(n));
            }
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            throw std::runtime_error("Xvfb did not report its display");
        }
        number.erase(number.find('\n'));
        const std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("GTK cannot open display " + display);
        }
        return display;
    }();
    return name;
}

}  // namespace fw::test
