#pragma once

// Base64 after RFC 4648, section 4: the standard alphabet with "=" padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw {

// Number of characters that encoding `size` bytes gives.
constexpr std::size_t base64_encoded_size(std::size_t size) {
    return (size + 2) / 3 * 4;
}

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Encodes into `out`, replacing its content and reusing its storage.
void base64_encode_into(std::span<const std::uint8_t> bytes, std::string& out);

// Strict decoder: the length must be a multiple of four, only alphabet characters, "=" only as one or two
// final padding characters, and the bits that padding leaves over must be zero. No whitespace is skipped.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace fw
