/*
 * Checks the conversions between wide strings and UTF-8 in both directions, including a code point
 * that needs a surrogate pair, and that malformed input in either direction becomes U+FFFD.
 */
#include "framework/wide_text.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(WideText, RoundTripsSystemNames) {
    const struct {
        const wchar_t* wide;
        const char* utf8;
    } cases[] = {
        {L"", ""},
        {L"Chrome.EXE", "Chrome.EXE"},
        {L"Caf\u00e9 \u97f3.exe", "Caf\xc3\xa9 \xe9\x9f\xb3.exe"},
        {L"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(c.wide), c.utf8);
        EXPECT_EQ(to_wide(c.utf8), c.wide);
    }
}

TEST(WideText, MalformedInputBecomesTheReplacementCharacter) {
    // A lone high surrogate becomes one replacement, and the character after it survives.
    EXPECT_EQ(to_utf8(std::wstring(1, wchar_t{0xD800}) + L"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(to_wide("a\xC3"), L"a\uFFFD");
}

}  // namespace
}  // namespace fw
