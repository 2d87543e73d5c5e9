/*
 * Checks the Base64 codec in three ways: against known encoded pairs, through round trips covering
 * every byte value and every length remainder, and against the error text for bad input. Each bad
 * case must contain both the common "invalid Base64" prefix and its specific reason.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "framework/base64.hpp"

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(fw::base64_encode(std::string_view(plain)), encoded);
        auto decoded = fw::base64_decode(encoded);
        ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error().message;
        EXPECT_EQ(text_of(*decoded), plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    // iota on uint8_t wraps at 256, so the bytes cycle through every value. 7680 is a multiple of
    // 3, while the lengths 1, 2, 256, 7679 and 7682 leave remainders 1, 2, 1, 2 and 2.
    std::vector<std::uint8_t> bytes(7680 + 2);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    std::string encoded;
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                               std::size_t{256}, std::size_t{7679}, std::size_t{7680}, bytes.size()}) {
        const std::span<const std::uint8_t> input(bytes.data(), length);
        // Reusing encoded across lengths relies on each call replacing earlier output; the size
        // assertion would catch appending.
        fw::base64_encode_into(input, encoded);
        EXPECT_EQ(encoded.size(), fw::base64_encoded_size(length));
        EXPECT_EQ(
            encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        auto decoded = fw::base64_decode(encoded);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), input.begin(), input.end())) << length;
    }
    // These 24 bits split into the 6-bit values 62, 63, 62, 63, which checks the last two alphabet
    // entries '+' and '/'.
    EXPECT_EQ(fw::base64_encode(std::string_view("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, DecoderRejectsBadInputWithAClearError) {
    // Each input comes with a fragment the message must contain. "Zm9v\n" fails on its length of 5
    // before any character check. "Z=g=" counts only one padding character, so its '=' at offset 1
    // is reported as early padding.
    const std::pair<const char*, const char*> bad[] = {
        {"Zg=", "is not a multiple of 4"},
        {"Zm9", "is not a multiple of 4"},
        {"Zm9v\n", "is not a multiple of 4"},
        {"Zm 9", "byte 0x20 at offset 2 is not in the alphabet"},
        {"Zm-v", "'-' at offset 2 is not in the alphabet"},
        {"Zm_v", "'_' at offset 2 is not in the alphabet"},
        {"Zm9v\xc3\xa9Zg", "byte 0xc3 at offset 4 is not in the alphabet"},
        {"Z===", "padding '=' at offset 1"},
        {"====", "padding '=' at offset 0"},
        {"Zg==Zm9v", "padding '=' at offset 2"},
        {"Z=g=", "padding '=' at offset 1"},
        {"Zh==", "non-zero trailing bits at offset 1"},
        {"Zm9=", "non-zero trailing bits at offset 2"},
    };
    for (const auto& [input, why] : bad) {
        auto decoded = fw::base64_decode(input);
        ASSERT_FALSE(decoded.ok()) << input;
        EXPECT_NE(decoded.error().message.find("invalid Base64"), std::string::npos)
            << decoded.error().message;
        EXPECT_NE(decoded.error().message.find(why), std::string::npos) << decoded.error().message;
    }
}

}  // namespace
