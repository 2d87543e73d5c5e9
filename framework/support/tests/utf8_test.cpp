/*
 * Tests the UTF-8 helpers on well-formed text and on malformed sequences. For each case it checks
 * decoding to code points, where each maximal ill-formed subpart becomes one U+FFFD, and checks
 * the validity flag. It also checks that re-encoding the decoded code points gives the same bytes
 * as to_valid_utf8.
 */
#include "framework/utf8.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

// A sequence that cannot start a valid code point yields one replacement per byte, while a valid
// but truncated prefix yields a single one.
TEST(Utf8, MalformedSequencesBecomeOneReplacementPerMaximalSubpart) {
    const struct {
        std::string_view bytes;
        std::u32string_view code_points;
        bool valid;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", U"a\u00E9\u20AC\U0001F3B5", true},
        {"\xEF\xBF\xBD", U"\uFFFD", true},                         // a real U+FFFD
        {"\xC0\xAF", U"\uFFFD\uFFFD", false},                      // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},            // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // beyond U+10FFFF
        {"\xE2\x82", U"\uFFFD", false},                            // truncated: one maximal subpart
        {"\xE2\x82x", U"\uFFFDx", false},
        {"\xF0\x9F\x8E", U"\uFFFD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_code_points(c.bytes), c.code_points) << testing::PrintToString(c.bytes);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        // Ties the helpers together: decoding then encoding must equal repairing the bytes
        // directly.
        EXPECT_EQ(code_points_to_utf8(c.code_points), to_valid_utf8(c.bytes));
    }
}

}  // namespace
}  // namespace fw
