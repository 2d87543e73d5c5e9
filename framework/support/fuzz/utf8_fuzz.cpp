// UTF-8: the decoder on any bytes, against the encoder and the validity check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/utf8.hpp"
#include "fuzz_check.hpp"

// Steps through arbitrary bytes with next_code_point, checking that each step consumes one to four
// bytes and yields a non-surrogate code point, U+FFFD when invalid; then checks that is_valid_utf8
// agrees with those steps, and that to_valid_utf8 changes the text only when invalid and equals a
// decode-encode round trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool all_valid = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto code_point = fw::next_code_point(text, pos);
        // Requiring progress keeps this loop finite.
        FUZZ_CHECK(pos > start && pos - start <= 4 && pos <= text.size());
        FUZZ_CHECK(code_point.valid || code_point.value == U'\uFFFD');
        FUZZ_CHECK(code_point.value <= 0x10FFFF && (code_point.value < 0xD800 || code_point.value > 0xDFFF));
        all_valid = all_valid && code_point.valid;
    }
    FUZZ_CHECK(fw::is_valid_utf8(text) == all_valid);
    const auto repaired = fw::to_valid_utf8(text);
    FUZZ_CHECK(fw::is_valid_utf8(repaired));
    FUZZ_CHECK(all_valid == (repaired == text));
    FUZZ_CHECK(fw::code_points_to_utf8(fw::utf8_to_code_points(text)) == repaired);
    return 0;
}
