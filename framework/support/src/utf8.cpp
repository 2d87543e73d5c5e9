/*
 * Encodes code points as UTF-8 and decodes UTF-8 with a single strict decoder, next_code_point.
 * Validation, repair and conversion to code points are loops over that decoder or over
 * append_utf8, so they share one rule for malformed input.
 */
#include "framework/utf8.hpp"

namespace fw {

void append_utf8(std::string& out, char32_t cp) {
    // Uses 1 to 4 bytes depending on the value; the lead byte carries the top bits and each
    // continuation byte carries 6 bits.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

Utf8CodePoint next_code_point(std::string_view text, std::size_t& pos) {
    constexpr Utf8CodePoint malformed{0xFFFD, false};
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must be before the end; each loop here calls only while pos < size.
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return {lead, true};
    }
    int needed = 0;
    char32_t cp = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and leads above F4 could only start
    // values past U+10FFFF; such leads, and stray continuation bytes, fail below after one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        cp = lead & 0x0F;
        // Only the second byte gets a narrower range: E0 requires A0 or more and F0 requires 90 or
        // more, which rule out overlong forms. ED allows at most 9F, which excludes surrogates. F4
        // allows at most 8F, which stops at U+10FFFF.
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        ++pos;
        return malformed;
    }
    std::size_t i = pos + 1;
    for (int n = 0; n < needed; ++n, ++i) {
        if (i >= text.size() || byte(i) < lower || byte(i) > upper) {
            // Stops at the offending byte without consuming it, so a cut-off sequence's valid
            // prefix is one malformed unit and the next byte is decoded afresh.
            pos = i;
            return malformed;
        }
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return {cp, true};
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII bytes skip the decoder call.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else if (!next_code_point(text, pos).valid) {
            return false;
        }
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Each malformed unit becomes one U+FFFD.
    while (pos < text.size())
        append_utf8(out, decode_utf8(text, pos));
    return out;
}

std::u32string utf8_to_code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(decode_utf8(text, pos));
    return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points)
        append_utf8(out, cp);
    return out;
}

}  // namespace fw
