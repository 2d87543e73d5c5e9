/*
 * Supplies the process and environment fixtures the audio tests run on. Child forks a program into
 * its own process group, with optional close-on-exec pipes, and every read helper polls against a
 * deadline so that no test blocks for good. SoundServer starts a private sound server in a
 * temporary folder and points this process's environment at it, so every later Child finds it. It
 * also makes tone files and players. XDisplay and PidWindow provide a virtual X display and a
 * window that carries a process id, and tone_amplitude measures one frequency in an interleaved
 * float block.
 */
#include "harness.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace app_audio::testing {
namespace {

// Close-on-exec keeps pipe ends out of unrelated children, where a stray write end would hold back
// end of stream. dup2 clears the flag on the copies at 0, 1 and 2.
void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Clamped at 0 because a negative poll timeout would wait with no limit. Once the deadline has
// passed, poll only checks readiness.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Read what is there within the deadline; false at end of stream, error or time-out.
bool read_some(int fd, std::string& into, Clock::time_point deadline, std::size_t max) {
    // One poll and at most one read of up to max bytes, capped by the 64 KiB buffer, so callers
    // loop.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) {
        return false;
    }
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max));
    if (n <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

// mkdtemp fills in the X's in place, so the pattern must be a writable string.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "app-audio-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const Options& options) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (options.pipe_stdin) {
        make_pipe(in);
    }
    if (options.pipe_stdout) {
        make_pipe(out);
        // A larger pipe lets the child run further ahead of a slow reader before its writes block.
        if (options.stdout_pipe_size > 0) {
            ::fcntl(out[0], F_SETPIPE_SZ, options.stdout_pipe_size);
        }
    }
    if (options.pipe_stderr) {
        make_pipe(err);
    }
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // An inherited entry whose key is overridden is dropped and the override is appended, so
        // each key appears once. Example: with environment {PULSE_SERVER: x}, an inherited
        // PULSE_SERVER=y is left out.
        if (!options.environment.contains(key)) {
            env_strings.push_back(entry);
        }
    }
    for (const auto& [key, value] : options.environment) {
        env_strings.push_back(key + "=" + value);
    }
    // args and envp point into argv and env_strings. Both are built before fork, so the child only
    // calls setpgid, open, dup2 and exec.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // Both parent and child call setpgid, so the child leads its group whichever side runs first,
    // and kill(-pid_) later reaches grandchildren too.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Streams that are not piped use /dev/null, and 127 is the exit status when exec fails.
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(options.pipe_stdin ? in[0] : null_fd, 0);
        ::dup2(options.pipe_stdout ? out[1] : null_fd, 1);
        ::dup2(options.pipe_stderr ? err[1] : null_fd, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    // The parent closes the child's ends of the pipes, which lets reads see end of stream once the
    // child exits.
    if (options.pipe_stdin) {
        ::close(in[0]);
        stdin_ = in[1];
    }
    if (options.pipe_stdout) {
        ::close(out[1]);
        stdout_ = out[0];
    }
    if (options.pipe_stderr) {
        ::close(err[1]);
        stderr_ = err[0];
    }
}

Child::~Child() {
    // An unreaped child is killed together with its group and waited for, so no zombie is left. A
    // reaped child may still have left grandchildren in its group.
    if (!reaped_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    } else {
        ::kill(-pid_, SIGKILL);  // grandchildren left in the group
    }
    close_fd(stdin_);
    close_fd(stdout_);
    close_fd(stderr_);
}

void Child::close_stdin() {
    close_fd(stdin_);
}
void Child::close_stdout() {
    close_fd(stdout_);
}
void Child::signal(int number) {
    ::kill(pid_, number);
}

// Loops until bytes have arrived, the stream ends or the deadline passes, asking each time only
// for what is still missing.
std::string Child::read_stdout(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string data;
    while (data.size() < bytes && read_some(stdout_, data, deadline, bytes - data.size())) {
    }
    return data;
}

// ended is set when poll reported readiness but the read returned nothing, or when poll failed for
// a reason other than a signal. A plain time-out gives an empty string with ended false.
std::string Child::read_stdout_some(std::size_t max, std::chrono::milliseconds timeout, bool* ended) {
    pollfd p{stdout_, POLLIN, 0};
    std::string data;
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready > 0) {
        read_some(stdout_, data, Clock::now(), max);
    }
    if (ended != nullptr) {
        *ended = (ready > 0 && data.empty()) || (ready < 0 && errno != EINTR);
    }
    return data;
}

// Reads one byte at a time, so nothing after the first occurrence of text is consumed.
std::string Child::read_stderr_until(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string data;
    while (data.find(text) == std::string::npos && read_some(stderr_, data, deadline, 1)) {
    }
    return data;
}

std::string Child::read_stderr_to_end(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string data;
    while (read_some(stderr_, data, deadline, 65536)) {
    }
    return data;
}

// Polls every 5 ms and returns the exit code or the negated signal number, for example -9 after
// SIGKILL. Resource usage is kept in usage_, and reaped_ stops the destructor from waiting again.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
        if (done == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// All three standard streams go to /dev/null. On a time-out the result is -1, and the Child
// destructor then kills the program.
int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Child child(argv, {});
    return child.wait_exit(timeout).value_or(-1);
}

// After end of stream the wait for exit gets only whatever time is left before the deadline.
std::string run_output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Child::Options options;
    options.pipe_stdout = true;
    Child child(argv, options);
    const auto deadline = Clock::now() + timeout;
    std::string output;
    while (read_some(child.stdout_fd(), output, deadline, 65536)) {
    }
    child.wait_exit(std::chrono::milliseconds(remaining_ms(deadline)));
    return output;
}

double process_cpu_seconds(int pid) {
    // The process's CPU clock counts every thread's run time in nanoseconds (threads that have ended too),
    // where /proc/PID/stat has only whole clock ticks.
    clockid_t clock{};
    timespec time{};
    // 0.0 when the process's clock cannot be read, for example once the pid no longer exists.
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0) {
        return 0.0;
    }
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// XDG_RUNTIME_DIR and HOME are set in this process, so every Child started afterwards reaches the
// private server. PULSE_SERVER is removed so it cannot redirect those children. Example:
// extra_sinks 2 gives ci_sink, load_sink_1 and load_sink_2.
SoundServer::SoundServer(int extra_sinks) {
    const std::string run_dir = dir_.path() + "/run";
    const std::string home = dir_.path() + "/home";
    std::filesystem::create_directories(run_dir);
    std::filesystem::create_directories(home);
    ::setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    const std::string config = dir_.path() + "/server.pa";
    sinks_ = {"ci_sink"};
    for (int i = 1; i <= extra_sinks; ++i) {
        sinks_.push_back("load_sink_" + std::to_string(i));
    }
    std::ofstream file(config);
    file << "load-module module-native-protocol-unix auth-anonymous=1\n";
    for (const std::string& sink : sinks_) {
        file << "load-module module-null-sink sink_name=" << sink << " rate=48000 channels=2 format=s16le\n";
    }
    file << "set-default-sink ci_sink\n"
            "set-default-source ci_sink.monitor\n";
    file.close();
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--disallow-exit"},
        Child::Options{});
    // Generous bounds: on a loaded machine the server and its clients take their time to start.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // pactl info succeeds only once the server accepts clients, so it is retried every 20 ms until
    // the deadline.
    while (run({"pactl", "info"}, std::chrono::seconds(10)) != 0) {
        if (Clock::now() >= deadline) {
            throw std::runtime_error("sound server did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The idle null sink sleeps in long blocks: keep a stream on it and wake it up.
    keep_alive_ = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec pacat -p --latency-msec=40 </dev/zero"}, Child::Options{});
    // Suspending and resuming the sink restarts it with the keep-alive stream already playing.
    run({"pactl", "suspend-sink", "ci_sink", "1"});
    run({"pactl", "suspend-sink", "ci_sink", "0"});
}

SoundServer::~SoundServer() {
    keep_alive_.reset();
    server_.reset();
}

// A frequency and length that were already synthesised are reused. sox writes 48 kHz, 16-bit
// stereo at volume 0.4.
std::string SoundServer::tone_file(int frequency, int seconds) {
    const std::string file =
        dir_.path() + "/tone-" + std::to_string(frequency) + "-" + std::to_string(seconds) + ".wav";
    if (!std::filesystem::exists(file)) {
        const int rc = run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth",
                            std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.4"});
        if (rc != 0) {
            throw std::runtime_error("sox failed");
        }
    }
    return file;
}

std::unique_ptr<Child> SoundServer::play_tone(int frequency, bool under_shell, int seconds) {
    const std::string file = tone_file(frequency, seconds);
    if (under_shell) {
        // "; true" keeps the shell alive as the player's parent.
        return std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "paplay '" + file + "'; true"},
                                       Child::Options{});
    }
    return std::make_unique<Child>(std::vector<std::string>{"paplay", file}, Child::Options{});
}

std::unique_ptr<Child> SoundServer::play_silence(std::optional<int> latency_ms) {
    // Players rotate over the sinks: with one extra sink they go ci_sink, load_sink_1, ci_sink.
    // Because of exec, the Child's pid is the player itself.
    const std::string& sink = sinks_[next_sink_++ % sinks_.size()];
    std::string command = "exec pacat -p --raw --rate=48000 --channels=2 --format=s16le --device=" + sink;
    if (latency_ms) {
        command += " --latency-msec=" + std::to_string(*latency_ms);
    }
    return std::make_unique<Child>(std::vector<std::string>{"sh", "-c", command + " </dev/zero"},
                                   Child::Options{});
}

// Each source output is one line of the short listing, so the count of lines is the count of
// record streams.
int SoundServer::record_streams() {
    const std::string listing = run_output({"pactl", "list", "short", "source-outputs"});
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
}

// One shell plays each tone after the previous one ends, so every player descends from the
// returned Child.
std::unique_ptr<Child> SoundServer::play_in_turn(
    const std::vector<std::pair<int, int>>& frequency_and_seconds) {
    std::string script;
    for (const auto& [frequency, seconds] : frequency_and_seconds) {
        script += "paplay '" + tone_file(frequency, seconds) + "'; ";
    }
    return std::make_unique<Child>(std::vector<std::string>{"sh", "-c", script + "true"}, Child::Options{});
}

// With -displayfd 1, Xvfb picks a free display and writes its number and a line feed to standard
// output. The number is read one byte at a time, so "99\n" gives ":99".
XDisplay::XDisplay() {
    Child::Options options;
    options.pipe_stdout = true;
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp"},
                                      options);
    const std::string number = server_->read_stdout(1, std::chrono::seconds(60));
    std::string rest = number;
    // The number ends with a line feed.
    while (!rest.empty() && rest.back() != '\n') {
        const std::string more = server_->read_stdout(1, std::chrono::seconds(30));
        if (more.empty()) {
            break;
        }
        rest += more;
    }
    if (rest.empty() || rest.back() != '\n') {
        throw std::runtime_error("Xvfb did not start");
    }
    rest.pop_back();
    name_ = ":" + rest;
}

XDisplay::~XDisplay() {
    server_.reset();
}

// Creates a 10x10 window and, for a nonzero pid, a one-item CARDINAL _NET_WM_PID property. Xlib
// takes format-32 data as an array of long, which is why pid is a long.
PidWindow::PidWindow(const std::string& display_name, long pid) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) {
        throw std::runtime_error("cannot open display " + display_name);
    }
    display_ = display;
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    if (pid != 0) {
        const Atom atom = XInternAtom(display, "_NET_WM_PID", False);
        XChangeProperty(display, window_, atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    // XSync returns once the server has applied both requests, so other connections see the
    // property immediately.
    XSync(display, False);
}

PidWindow::~PidWindow() {
    auto* display = static_cast<Display*>(display_);
    XDestroyWindow(display, window_);
    XCloseDisplay(display);
}

// Trailing bytes short of a whole float are dropped. memcpy copies the bytes into floats in the
// machine's byte order.
std::vector<float> as_floats(const std::string& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// A Goertzel filter over the first channel (the even indexes) that estimates the tone's peak
// amplitude. Example: a sine of peak 0.4 at 1000 Hz makes exactly 10 cycles in 480 frames and
// gives about 0.4. Other tones can leak into the result.
double tone_amplitude(const std::vector<float>& interleaved, double frequency) {
    const std::size_t frames = interleaved.size() / 2;
    if (frames == 0) {
        return 0.0;
    }
    const double w = 2.0 * M_PI * frequency / 48000.0;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = interleaved[2 * i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // max absorbs a slightly negative power caused by rounding. Dividing twice the magnitude by
    // the frame count turns the power into an amplitude.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

std::string program_path() {
    return QUIBLY_APP_AUDIO_PATH;
}

std::string bare_recorder_path() {
    return BARE_RECORDER_PATH;
}

}  // namespace app_audio::testing
