#pragma once

// Where the plain run of a JSON string's text ends: the first byte that is a quote, a backslash, a control
// character or part of a multi-byte character. Eight bytes are looked at in one step.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw::detail {

namespace plain_run {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of the eight bytes is below n (n at most 0x80; exact for the word as a whole).
constexpr bool has_byte_below(std::uint64_t word, std::uint8_t n) {
    return ((word - kOnes * n) & ~word & kHighBits) != 0;
}

constexpr bool has_byte(std::uint64_t word, char c) {
    return has_byte_below(word ^ (kOnes * static_cast<std::uint8_t>(c)), 1);
}

constexpr bool is_special(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

}  // namespace plain_run

[[nodiscard]] inline std::size_t plain_run_end(std::string_view text, std::size_t at) {
    using namespace plain_run;
    while (text.size() - at >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & kHighBits) != 0 || has_byte_below(word, 0x20) || has_byte(word, '"') ||
            has_byte(word, '\\')) {
            break;
        }
        at += 8;
    }
    while (at < text.size() && !is_special(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

}  // namespace fw::detail
