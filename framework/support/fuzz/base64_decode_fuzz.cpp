// Base64: the strict decoder on any text, and the encoder's output read back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/base64.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = fw::base64_decode(text)) {
        // The decoder is strict, so a text it accepts is exactly the encoding of what it decodes to.
        FUZZ_CHECK(fw::base64_encode(*decoded) == text);
    } else {
        FUZZ_CHECK(!decoded.error().message.empty());
    }
    const auto encoded = fw::base64_encode(std::span<const std::uint8_t>(data, size));
    FUZZ_CHECK(encoded.size() == fw::base64_encoded_size(size));
    const auto again = fw::base64_decode(encoded);
    FUZZ_CHECK(again.ok() && *again == std::vector<std::uint8_t>(data, data + size));
    return 0;
}
