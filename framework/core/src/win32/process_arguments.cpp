/*
 * Splits the process's own command line into words with the shell's rule and turns each into
 * UTF-8. Gives an empty list when splitting fails; the split list is freed with LocalFree.
 */
#include "framework/process_arguments.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string_view>

#include "framework/handle.hpp"
#include "framework/wide_text.hpp"

namespace fw {

std::vector<std::string> process_arguments() {
    int count = 0;
    const Handle<LPWSTR*, &LocalFree> list(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    if (!list) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(list.get()[i]));
    }
    return arguments;
}

}  // namespace fw
