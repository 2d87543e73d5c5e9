#include "framework/process_arguments.hpp"

#include <fstream>
#include <iterator>

namespace fw {

std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Each argument ends with a NUL byte; an argument may be empty and may hold any other byte.
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return arguments;
}

}  // namespace fw
