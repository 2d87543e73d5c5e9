// The capture program's command line on any arguments: the number converters against the C library's and the
// parse against the rules of its header. The input is the arguments after the program name, separated by NUL
// bytes.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_audio/command_line.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = {"quibly-app-audio"};
    for (;;) {
        const std::size_t nul = rest.find('\0');
        args.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(nul + 1);
    }

    std::size_t window_queries = 0;
    const auto owner = [&](std::uint64_t handle) {
        ++window_queries;
        return static_cast<std::uint32_t>(handle % 7);
    };
    const auto line = app_audio::parse_command_line(args, owner);

    std::size_t expected_queries = 0;
    bool all_except = false;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        expected_queries += args[i] == "--window" ? 1 : 0;
        all_except = all_except || args[i] == "--all-except";
    }
    FUZZ_CHECK(window_queries == expected_queries);
    FUZZ_CHECK(line.all_except == all_except);
    FUZZ_CHECK(line.valid() == (line.all_except || line.window_pid != 0));

    // Base-10 conversion as the C library does it (a 64-bit unsigned long long on every platform).
    for (const std::string& arg : args) {
        errno = 0;
        const unsigned long long expected = std::strtoull(arg.c_str(), nullptr, 10);
        FUZZ_CHECK(app_audio::to_uint64(arg) == expected);
        (void)app_audio::to_uint32(arg);
    }
    return 0;
}
