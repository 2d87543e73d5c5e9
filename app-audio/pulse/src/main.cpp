// quibly-app-audio on Linux: captures other applications' sound through the PulseAudio server and streams it
// as 48 kHz stereo float PCM on standard output until standard input closes.

#include <csignal>
#include <string>
#include <vector>

#include "app_audio/program.hpp"
#include "linux_platform.hpp"

int main(int argc, char** argv) {
    // A reader that goes away must show as a short write (exit code 0), not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv, argv + argc);
    app_audio::pulse::LinuxPlatform platform;
    return app_audio::run_program(platform, args);
}
