/*
 * Builds, at compile time, one 256-entry table with one bit per percent-encode set for each byte,
 * so membership in any set is a single lookup. percent_encode_byte in the header uses that lookup
 * to choose between copying a byte and writing it as "%XX". percent_decode goes the other way,
 * without consulting the table.
 */
#include "percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "url_text.hpp"

namespace fw::url_detail {
namespace {

// The sets nest as the code builds them: c0_control ⊂ fragment, and c0_control ⊂ query ⊂
// special_query, with query ⊂ path ⊂ userinfo ⊂ component ⊂ form. Each set adds its own bytes to
// the one before it. For example, '\'' (0x27) ends up only in special_query and form, because path
// is built from query, not from special_query.
constexpr std::array<std::uint8_t, 256> build_table() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // Everything above 0x7E counts as a control here: DEL and every byte 0x80 to 0xFF. Every
        // set includes c0, so every byte of a UTF-8 non-ASCII code point is encoded in every set.
        const bool c0 = c < 0x20 || c > 0x7E;
        const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        const bool special_query = query || c == '\'';
        const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                              (c >= '[' && c <= '^') || c == '|';
        const bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
        const bool form = component || c == '!' || (c >= '\'' && c <= ')') || c == '~';
        std::uint8_t bits = 0;
        if (c0)
            bits |= static_cast<std::uint8_t>(EncodeSet::c0_control);
        if (fragment)
            bits |= static_cast<std::uint8_t>(EncodeSet::fragment);
        if (query)
            bits |= static_cast<std::uint8_t>(EncodeSet::query);
        if (special_query)
            bits |= static_cast<std::uint8_t>(EncodeSet::special_query);
        if (path)
            bits |= static_cast<std::uint8_t>(EncodeSet::path);
        if (userinfo)
            bits |= static_cast<std::uint8_t>(EncodeSet::userinfo);
        if (component)
            bits |= static_cast<std::uint8_t>(EncodeSet::component);
        if (form)
            bits |= static_cast<std::uint8_t>(EncodeSet::form);
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

// Evaluated at compile time, so lookups need no initialisation at run time.
constexpr std::array<std::uint8_t, 256> kTable = build_table();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return (kTable[byte] & static_cast<std::uint8_t>(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view utf8, EncodeSet set) {
    for (char c : utf8)
        percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_encode(std::string_view utf8, EncodeSet set) {
    std::string out;
    out.reserve(utf8.size());
    percent_encode_append(out, utf8, set);
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A "%" is decoded only when two hex digits follow it. "%41" becomes "A", while "%4G" and
        // a trailing "%4" are copied unchanged. Decoded bytes are not checked to form valid UTF-8.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace fw::url_detail
