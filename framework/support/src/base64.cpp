/*
 * Encodes bytes as padded Base64 text in the standard 64-character alphabet, and decodes such text
 * back while refusing anything non-canonical. The decoder first checks the length and every data
 * character against a 256-entry reverse table, which is built at compile time from the same
 * alphabet string. That is why its errors can name the first bad offset. Only then does it turn
 * each four characters into three bytes, and a final padded group must leave its unused bits zero.
 */
#include "framework/base64.hpp"

#include <array>

namespace fw {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks bytes outside the alphabet; real indices are 0..63, so this value never collides with one.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) {
        v = kInvalid;
    }
    // Index i is the 6-bit value of kAlphabet[i], so table['A'] is 0 and table['/'] is 63; '='
    // stays kInvalid, which the decoder relies on to spot misplaced padding.
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// Printable ASCII other than space is shown quoted; anything else, including space and bytes of
// multi-byte text, is shown as two lowercase hex digits, e.g. a space gives "byte 0x20".
std::string describe_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) {
        return std::string("'") + c + "'";
    }
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

}  // namespace

void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out) {
    // Sizes out exactly whatever it held before, so every slot is then overwritten below.
    out.resize(base64_encoded_size(bytes.size()));
    const std::uint8_t* in = bytes.data();
    char* dst = out.data();
    std::size_t remaining = bytes.size();
    while (remaining >= 3) {
        // Three bytes make 24 bits, read from the top as four 6-bit indices.
        const std::uint32_t triple = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        dst[0] = kAlphabet[(triple >> 18) & 0x3F];
        dst[1] = kAlphabet[(triple >> 12) & 0x3F];
        dst[2] = kAlphabet[(triple >> 6) & 0x3F];
        dst[3] = kAlphabet[triple & 0x3F];
        in += 3;
        dst += 4;
        remaining -= 3;
    }
    // One leftover byte gives 8 bits: 6 go to the first character, 2 go to the top of the second,
    // then two '='. Two leftover bytes spread 16 bits over three characters plus one '='.
    if (remaining == 1) {
        dst[0] = kAlphabet[in[0] >> 2];
        dst[1] = kAlphabet[(in[0] & 0x03) << 4];
        dst[2] = '=';
        dst[3] = '=';
    } else if (remaining == 2) {
        dst[0] = kAlphabet[in[0] >> 2];
        dst[1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
        dst[2] = kAlphabet[(in[1] & 0x0F) << 2];
        dst[3] = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_encode_into(bytes, out);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Unpadded or line-wrapped input is refused here, before any other check.
    if (text.size() % 4 != 0) {
        return Error{"invalid Base64: length " + std::to_string(text.size()) + " is not a multiple of 4"};
    }
    std::size_t padding = 0;
    // Only the last two characters can be padding; empty text skips this, so text[size - 2] is
    // read only when size is at least 4.
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    const std::size_t data_chars = text.size() - padding;
    // Scans data characters only, so an '=' found here is padding before the end; e.g. "Zg==Zm9v"
    // ends in 'v', counts no padding and fails at offset 2.
    for (std::size_t i = 0; i < data_chars; ++i) {
        if (kDecode[static_cast<unsigned char>(text[i])] == kInvalid) {
            if (text[i] == '=') {
                return Error{"invalid Base64: padding '=' at offset " + std::to_string(i) +
                             " before the end of the text"};
            }
            return Error{"invalid Base64: " + describe_char(text[i]) + " at offset " + std::to_string(i) +
                         " is not in the alphabet"};
        }
    }

    // Each quad yields 3 bytes, minus one per '=': "Zg==" gives 4 / 4 * 3 - 2 = 1 byte.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    std::uint8_t* dst = out.data();
    const auto value = [&](std::size_t at) {
        return std::uint32_t{kDecode[static_cast<unsigned char>(text[at])]};
    };
    std::size_t i = 0;
    // Only full groups are handled here; with padding, data_chars is not a multiple of 4, so the
    // last group is left for the code below.
    for (; i + 4 <= data_chars; i += 4) {
        const std::uint32_t quad =
            (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
        dst[0] = static_cast<std::uint8_t>(quad >> 16);
        dst[1] = static_cast<std::uint8_t>(quad >> 8);
        dst[2] = static_cast<std::uint8_t>(quad);
        dst += 3;
    }
    // For "Zg==", 'Z' (25) and 'g' (32) give (25 << 2) | (32 >> 4) = 102; the low 4 bits of 'g'
    // are zero, as a canonical encoding requires.
    if (padding > 0) {
        const std::uint32_t a = value(i);
        const std::uint32_t b = value(i + 1);
        dst[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        if (padding == 1) {
            const std::uint32_t c = value(i + 2);
            dst[1] = static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2));
            // The last 2 bits of the third character fall past the second byte; if they are
            // nonzero, as in "Zm9=", the encoding is non-canonical and is rejected.
            if ((c & 0x03) != 0) {
                return Error{"invalid Base64: non-zero trailing bits at offset " + std::to_string(i + 2)};
            }
        } else if ((b & 0x0F) != 0) {
            return Error{"invalid Base64: non-zero trailing bits at offset " + std::to_string(i + 1)};
        }
    }
    return out;
}

}  // namespace fw
