#pragma once

// UTF-8: the one decoder and encoder of the project.

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

// One code point read from UTF-8 text. A malformed sequence reads as U+FFFD with valid false.
struct Utf8CodePoint {
    char32_t value = 0;
    bool valid = true;
};

// Decodes the code point at text[pos] and advances pos past it. A malformed sequence consumes its maximal
// subpart (at least one byte), as the Encoding Standard's decoder does: overlong forms, surrogates and values
// beyond U+10FFFF are malformed.
Utf8CodePoint next_code_point(std::string_view text, std::size_t& pos);

// The code point at text[pos] (U+FFFD for a malformed sequence); advances pos.
inline char32_t decode_utf8(std::string_view text, std::size_t& pos) {
    return next_code_point(text, pos).value;
}

void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);
// Replaces every malformed sequence with U+FFFD.
std::string to_valid_utf8(std::string_view text);
std::u32string utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view code_points);

}  // namespace fw
