#pragma once

// Percent-encode sets and percent-decoding of the URL Standard. Input text is UTF-8, so encoding a code point
// is encoding each of its bytes: every byte of a non-ASCII code point is in every set.

#include <string>
#include <string_view>

namespace fw::url_detail {

enum class EncodeSet : unsigned char {
    c0_control = 1,
    fragment = 2,
    query = 4,
    special_query = 8,
    path = 16,
    userinfo = 32,
    component = 64,
    form = 128,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

inline void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
    if (in_encode_set(byte, set)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set);
std::string percent_encode(std::string_view utf8, EncodeSet set);

// Percent-decodes bytes: "%" followed by two hex digits becomes that byte, anything else stays.
std::string percent_decode(std::string_view input);

}  // namespace fw::url_detail
