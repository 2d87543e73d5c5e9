// Glob patterns: the compiler on any text and the matcher on any label. The input is the pattern, a line
// feed, then the label.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/glob.hpp"
#include "framework/utf8.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = input.find('\n');
    const std::string_view pattern = input.substr(0, feed);
    const std::string_view label =
        feed == std::string_view::npos ? std::string_view{} : input.substr(feed + 1);

    if (auto glob = fw::GlobPattern::compile(pattern)) {
        FUZZ_CHECK(glob->source() == pattern);
        (void)glob->matches(label);
    } else {
        FUZZ_CHECK(!glob.error().message.empty());
    }

    // Every character escaped: a pattern that matches the label and nothing else.
    if (fw::is_valid_utf8(label)) {
        std::string escaped;
        for (std::size_t pos = 0; pos < label.size();) {
            escaped += '\\';
            fw::append_utf8(escaped, fw::decode_utf8(label, pos));
        }
        const auto literal = fw::GlobPattern::compile(escaped);
        FUZZ_CHECK(literal.ok() && literal->matches(label));
        FUZZ_CHECK(!literal->matches(std::string(label) + "x"));
    }
    return 0;
}
