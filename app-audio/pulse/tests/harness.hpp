#pragma once

// Real processes for the capture program's tests: a child with piped standard streams, a private PulseAudio
// server in a temporary folder (null sink at 48 kHz, keep-alive stream), an Xvfb display, and tone analysis.

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app_audio::testing {

using Clock = std::chrono::steady_clock;

// A temporary folder, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A child process in its own process group; killed (the whole group) and reaped when destroyed.
class Child {
  public:
    struct Options {
        bool pipe_stdin = false;
        bool pipe_stdout = false;
        bool pipe_stderr = false;
        bool null_streams = true;                        // streams that are not piped go to /dev/null
        int stdout_pipe_size = 0;                        // F_SETPIPE_SZ for the stdout pipe (0: default)
        std::map<std::string, std::string> environment;  // added to / overriding the test's own
    };
    Child(const std::vector<std::string>& argv, const Options& options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    int stdin_fd() const { return stdin_; }
    int stdout_fd() const { return stdout_; }
    void close_stdin();
    void close_stdout();

    // Read exactly `bytes` from standard output before the deadline; fewer when it ends or time runs out.
    std::string read_stdout(std::size_t bytes, std::chrono::milliseconds timeout);
    // One read of what standard output has (at most `max` bytes) once some arrives before the deadline; empty
    // at its end or on time-out (`ended` tells which).
    std::string read_stdout_some(std::size_t max, std::chrono::milliseconds timeout, bool* ended = nullptr);
    // Read standard error until `text` has arrived (returns everything read) or the deadline passes.
    std::string read_stderr_until(const std::string& text, std::chrono::milliseconds timeout);
    // Everything on standard error until it ends (bounded).
    std::string read_stderr_to_end(std::chrono::milliseconds timeout);
    // Exit code, or std::nullopt if still running at the deadline (or killed by a signal: -signal).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Resource use of the reaped child (CPU time, peak RSS), filled by wait_exit.
    const struct rusage& usage() const { return usage_; }
    void signal(int number);

  private:
    int pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool reaped_ = false;
    struct rusage usage_ {};
};

// Run a command to its end (bounded); its exit code, or -1 on time-out.
int run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Run a command to its end (bounded) and return its standard output.
std::string run_output(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// User plus system CPU time of a running process, in seconds (0 when it cannot be read).
double process_cpu_seconds(int pid);

// A private sound server. Sets XDG_RUNTIME_DIR and HOME of this test process, so children reach it.
class SoundServer {
  public:
    // The server mixes at most 32 streams into one sink; more players than that need more sinks. The default
    // sink "ci_sink" is always there; `extra_sinks` more ("load_sink_1", ...) take part of the silent
    // players.
    explicit SoundServer(int extra_sinks = 0);
    ~SoundServer();
    const std::string& folder() const { return dir_.path(); }
    const std::vector<std::string>& sinks() const { return sinks_; }
    Child& server() { return *server_; }
    // The stream that keeps the default sink awake (a player like any other).
    Child& keep_alive() { return *keep_alive_; }

    // A player of a sine tone for `seconds`, optionally run under a shell (the player is then its child).
    std::unique_ptr<Child> play_tone(int frequency, bool under_shell, int seconds = 60);
    // A player that plays silence (zeros) until it is stopped, with the player's default buffer (2 s) or a
    // low latency (a game, a browser: far more work for the server); the players take the sinks in turn.
    std::unique_ptr<Child> play_silence(std::optional<int> latency_ms = std::nullopt);
    // A shell that plays the tones one after the other, each player its child.
    std::unique_ptr<Child> play_in_turn(const std::vector<std::pair<int, int>>& frequency_and_seconds);
    // A WAV file of a sine tone (made once).
    std::string tone_file(int frequency, int seconds);
    // Record streams the server has (the capture program makes one per recorded player); 0 when unknown.
    int record_streams();

  private:
    TempDir dir_;
    std::vector<std::string> sinks_;
    std::size_t next_sink_ = 0;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> keep_alive_;
};

// A private X display (Xvfb on a free display number); sets nothing globally.
class XDisplay {
  public:
    XDisplay();
    ~XDisplay();
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

// An unmapped window on `display` whose _NET_WM_PID names `pid` (no property for pid 0).
class PidWindow {
  public:
    PidWindow(const std::string& display, long pid);
    ~PidWindow();
    PidWindow(const PidWindow&) = delete;
    PidWindow& operator=(const PidWindow&) = delete;
    std::string id() const { return std::to_string(window_); }

  private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// Bytes of one block on the capture program's standard output: 480 stereo frames of 32-bit floats.
inline constexpr std::size_t BLOCK_BYTES = 3840;

// Amplitude of one frequency in the left channel of interleaved float stereo (Goertzel).
double tone_amplitude(const std::vector<float>& interleaved, double frequency);
std::vector<float> as_floats(const std::string& bytes);

std::string program_path();
// The plain recorder the program is held against (bare_recorder.cpp): app_audio_bare_recorder ROOT_PID...
std::string bare_recorder_path();

}  // namespace app_audio::testing
