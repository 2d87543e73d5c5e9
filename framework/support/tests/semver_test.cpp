/*
 * Tests fw::Version parsing, printing and ordering of semantic-version text. Every test goes
 * through one helper that parses, turns a parse failure into a test failure and still returns a
 * usable Version, so later checks keep running. The ordering test compares every pair of entries
 * in an ascending table against the order of their indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/semver.hpp"

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void; on
// failure a default Version is returned so callers can continue.
fw::Version v(const char* text) {
    auto parsed = fw::Version::parse(text);
    // error() is only read when parsing failed.
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? *parsed : fw::Version{};
}

TEST(SemverParse, FieldsAndPrint) {
    const fw::Version plain = v("2.3.2");
    EXPECT_EQ(plain.major, 2u);
    EXPECT_EQ(plain.minor, 3u);
    EXPECT_EQ(plain.patch, 2u);
    EXPECT_TRUE(plain.pre_release.empty());
    EXPECT_TRUE(plain.build.empty());

    const fw::Version full = v("1.0.0-alpha.1.x-y+001.sha-5114f85");
    EXPECT_EQ(full.pre_release, (std::vector<std::string>{"alpha", "1", "x-y"}));
    EXPECT_EQ(full.build, (std::vector<std::string>{"001", "sha-5114f85"}));
    // to_string must give back the exact text, including the largest 64-bit major, numeric
    // pre-release identifiers and a pre-release made of a single hyphen.
    for (const char* text : {"0.0.0", "2.3.2", "1.0.0-alpha.1.x-y+001.sha-5114f85",
                             "18446744073709551615.0.0", "1.0.0-0.3.7", "1.0.0+build", "1.0.0--"}) {
        EXPECT_EQ(v(text).to_string(), text);
    }
}

TEST(SemverParse, RejectsInvalidText) {
    // Each text must fail with a message naming an invalid semantic version: fewer or more than
    // three core numbers, leading zeros in core numbers or numeric pre-release identifiers, empty
    // identifiers, characters outside the allowed set, surrounding spaces, a second "+", a sign, a
    // major one past the 64-bit maximum, and non-ASCII bytes.
    for (const char* bad : {"",
                            "1",
                            "1.2",
                            "1.2.3.4",
                            "01.2.3",
                            "1.02.3",
                            "1.2.03",
                            "v1.2.3",
                            " 1.2.3",
                            "1.2.3 ",
                            "1.2.3-",
                            "1.2.3+",
                            "1.2.3-01",
                            "1.2.3-a..b",
                            "1.2.3-a_b",
                            "1.2.3+a..b",
                            "1.2.3+a+b",
                            "1.-2.3",
                            "a.b.c",
                            "18446744073709551616.0.0",
                            "1.2.3-\xc3\xa9"}) {
        auto parsed = fw::Version::parse(bad);
        ASSERT_FALSE(parsed.ok()) << '"' << bad << '"';
        EXPECT_NE(parsed.error().message.find("invalid semantic version"), std::string::npos);
    }
}

// Build metadata takes part in this order: "1.0.0-rc.1+b" sits between "1.0.0-rc.1" and "1.0.0",
// and "+0", "+01" and "+1" are all distinct and ascending.
TEST(SemverOrder, AscendingTableIsStrictlyOrdered) {
    // Each version is strictly below the next one.
    const std::vector<const char*> ascending = {"0.9.99",
                                                "1.0.0-0",
                                                "1.0.0-2",
                                                "1.0.0-10",
                                                "1.0.0-alpha",
                                                "1.0.0-alpha.1",
                                                "1.0.0-alpha.beta",
                                                "1.0.0-beta",
                                                "1.0.0-beta.2",
                                                "1.0.0-beta.11",
                                                "1.0.0-rc.1",
                                                "1.0.0-rc.1+b",
                                                "1.0.0",
                                                "1.0.0+0",
                                                "1.0.0+01",
                                                "1.0.0+1",
                                                "1.0.0+2",
                                                "1.0.0+10",
                                                "1.0.0+10.a",
                                                "1.0.0+a",
                                                "1.0.1",
                                                "1.1.0",
                                                "2.0.0",
                                                "2.3.2",
                                                "10.0.0",
                                                "18446744073709551615.0.0"};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const fw::Version a = v(ascending[i]);
            const fw::Version b = v(ascending[j]);
            // Because the table is strictly ascending, each pair must order exactly as its indices
            // do; for example i = 0 and j = 1 must give less, and equality must hold only on the
            // diagonal.
            EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(a == b, i == j) << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemverOrder, LongNumericPreReleaseIdentifiersCompareByValue) {
    // These identifiers have 20 and 21 digits, more than a 64-bit value holds, yet they must
    // compare by numeric value and still sort below an alphanumeric identifier.
    EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
    EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-a"));
}

}  // namespace
