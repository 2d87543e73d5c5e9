// quibly-app-audio: captures other processes' sound by process loopback and streams it, mixed, on standard
// output until standard input ends.

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_audio/program.hpp"
#include "framework/wide_text.hpp"
#include "win_platform.hpp"

int wmain(int argc, wchar_t** argv) {
    // Samples leave exactly as written: no newline translation on standard output.
    _setmode(_fileno(stdout), _O_BINARY);
    // The main thread stays in the multithreaded apartment for the life of the process.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(fw::to_utf8(argv[i]));
    }

    app_audio::win::WinPlatform platform;
    return app_audio::run_program(platform, args);
}
