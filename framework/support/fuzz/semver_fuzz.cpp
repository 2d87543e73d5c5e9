// Semantic versions: the strict parser, its canonical print and the order. The input is two versions on two
// lines.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/semver.hpp"
#include "fuzz_check.hpp"

namespace {

void check_one(std::string_view text) {
    const auto version = fw::Version::parse(text);
    if (!version) {
        FUZZ_CHECK(!version.error().message.empty());
        return;
    }
    // The parser accepts only canonical text, so printing gives the text back.
    FUZZ_CHECK(version->to_string() == text);
    FUZZ_CHECK((*version <=> *version) == std::strong_ordering::equal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = input.find('\n');
    const std::string_view first = input.substr(0, feed);
    const std::string_view second = feed == std::string_view::npos ? first : input.substr(feed + 1);
    check_one(first);
    check_one(second);
    const auto a = fw::Version::parse(first);
    const auto b = fw::Version::parse(second);
    if (a && b) {
        const auto forward = *a <=> *b;
        const auto backward = *b <=> *a;
        FUZZ_CHECK((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0));
        FUZZ_CHECK((forward == 0) == (*a == *b));
    }
    return 0;
}
