/*
 * Byte-level ASCII tests and case helpers for UTF-8 text: each looks at one char, so no byte of a
 * multi-byte sequence (0x80 and above) is ever a letter, digit or hex digit.
 */
#pragma once

// Small ASCII helpers shared by the URL parser, the host parser and the URL pattern compiler; UTF-8 comes
// from framework/utf8.hpp.

#include <string>
#include <string_view>

#include "framework/utf8.hpp"

namespace fw::url_detail {

inline bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char to_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// Assumes is_ascii_hex_digit(c) holds; any char outside '0'-'9' and 'a'-'f' is computed as if it
// were 'A'-'F'.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

inline bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

inline bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (to_ascii_lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Exact comparison, so the scheme must already be lower case; "HTTP" gives false.
inline bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

}  // namespace fw::url_detail
