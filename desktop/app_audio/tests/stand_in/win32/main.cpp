#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "../stand_in.hpp"
#include "framework/wide_text.hpp"

// The wide arguments as the C runtime split them, in UTF-8.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(fw::to_utf8(argv[i]));
    }
    return stand_in::run(args, GetCurrentProcessId());
}
