/*
 * Table-driven checks cover three things: compiled globs match whole texts only, malformed
 * patterns fail with the common message prefix, and a compiled pattern keeps its source text.
 */
#include <gtest/gtest.h>

#include "framework/glob.hpp"

namespace {

// One row: a pattern, a text, and whether the text must match.
struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(GlobMatch, MatchesWholeText) {
    // The cases cover anchoring at both ends and "*" absorbing any run, including "/" and the
    // empty text. They include backtracking ("*a*b*c" must end on 'c', so "abca" fails) and "?"
    // counting one code point rather than one byte. They also cover negation with both "!" and
    // "^", ']' as a first class member, '-' at the end of a class as a literal, and backslash
    // escapes inside and outside classes.
    const GlobCase cases[] = {GlobCase{"main", "main", true},
                              GlobCase{"main", "Main", false},
                              GlobCase{"main", "main2", false},
                              GlobCase{"main", "xmain", false},
                              GlobCase{"main", "", false},
                              GlobCase{"*", "", true},
                              GlobCase{"*", "anything/at all", true},
                              GlobCase{"m*n", "mn", true},
                              GlobCase{"m*n", "main", true},
                              GlobCase{"m*n", "mains", false},
                              GlobCase{"*a*b*c", "xxaxxbxxbc", true},
                              GlobCase{"*a*b*c", "abca", false},
                              GlobCase{"a**b", "ab", true},
                              GlobCase{"?", "", false},
                              GlobCase{"?", "x", true},
                              GlobCase{"?", "xy", false},
                              GlobCase{"?", "\xc3\xa9", true},  // one code point, two bytes
                              GlobCase{"w-?", "w-1", true},
                              GlobCase{"[abc]", "b", true},
                              GlobCase{"[abc]", "d", false},
                              GlobCase{"[a-c]x", "cx", true},
                              GlobCase{"[a-c]x", "dx", false},
                              GlobCase{"[!a-c]", "d", true},
                              GlobCase{"[!a-c]", "a", false},
                              GlobCase{"[^a-c]", "b", false},
                              GlobCase{"[]]", "]", true},
                              GlobCase{"[!]]", "]", false},
                              GlobCase{"[!]]", "a", true},
                              GlobCase{"[a-]", "-", true},
                              GlobCase{"[\\]]", "]", true},
                              GlobCase{"\\*", "*", true},
                              GlobCase{"\\*", "x", false},
                              GlobCase{"\\?\\[", "?[", true},
                              GlobCase{"main-*", "main-2", true},
                              GlobCase{"main-*", "main", false}};
    for (const GlobCase& c : cases) {
        auto pattern = fw::GlobPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.ok()) << pattern.error().message;
        EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
    }
}

TEST(GlobCompile, RejectsMalformedPatterns) {
    // Each fails for its own reason: an unclosed class, a class whose only ']' is taken as a
    // member, a trailing backslash outside and inside a class, reversed range ends, and a byte
    // that is not valid UTF-8.
    for (const char* bad : {"[abc", "[", "[!]", "abc\\", "[z-a]", "[a\\", "\xff"}) {
        auto pattern = fw::GlobPattern::compile(bad);
        ASSERT_FALSE(pattern.ok()) << bad;
        EXPECT_NE(pattern.error().message.find("invalid glob pattern"), std::string::npos);
    }
}

TEST(GlobCompile, KeepsSource) {
    // The source must stay the exact pattern text, with its "?" and "*" as given.
    auto pattern = fw::GlobPattern::compile("ma?n*");
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(pattern->source(), "ma?n*");
}

}  // namespace
