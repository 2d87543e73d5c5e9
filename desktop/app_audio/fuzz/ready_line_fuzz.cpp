// The check of one line of the capture program's standard error, fed in pieces cut anywhere: it must give
// what a check of the whole line gives. The input is the line's pieces, separated by line feeds (a line
// itself holds none).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/utf8.hpp"
#include "fuzz_check.hpp"
#include "ready_line_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    desktop::detail::ReadyLineCheck check;
    std::string line;
    for (;;) {
        const std::size_t feed = rest.find('\n');
        std::string_view piece = rest.substr(0, feed);
        // A piece is at most one read of the pipe.
        while (!piece.empty()) {
            const std::size_t length = std::min(piece.size(), desktop::kReadyLineBufferSize);
            check.add(piece.substr(0, length));
            line.append(piece.substr(0, length));
            piece.remove_prefix(length);
        }
        if (feed == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(feed + 1);
    }
    const bool valid = fw::is_valid_utf8(line);
    FUZZ_CHECK(check.valid() == valid);
    if (valid) {
        FUZZ_CHECK(check.ready() == (line.find("ready") != std::string::npos));
    }
    return 0;
}
