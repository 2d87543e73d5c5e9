// What the conformance data does not show: raw bytes in, origins, default ports, the accessors.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/url.hpp"

namespace {

TEST(Url, InvalidUtf8BecomesReplacementCharacter) {
    auto url = fw::parse_url(
        "https://h.example/a\xFF"
        "b?\xC3#\xE2\x82");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BDb");
    EXPECT_EQ(url->search(), "?%EF%BF%BD");
    EXPECT_EQ(url->hash(), "#%EF%BF%BD");
}

// Invalid bytes are decoded before tabs and newlines are removed, so the bytes on either side of one never
// join into a code point.
TEST(Url, TabOrNewlineBetweenInvalidBytes) {
    struct Case {
        std::string input;
        std::optional<std::string> href;  // nullopt: the URL fails to parse
    };
    const std::vector<Case> cases = {
        {"https://a\xD0\xB0.com/", "https://xn--a-8sb.com/"},  // U+0430 whole
        {"https://a\xD0\n\xB0.com/", std::nullopt},            // two U+FFFD, refused in a domain
        {"https://a\xD0\t\xB0.com/", std::nullopt},
        {"https://a\xD0\r\n\xB0.com/", std::nullopt},
        {"https://h.example/\xD0\t\xB0", "https://h.example/%EF%BF%BD%EF%BF%BD"},
        {"https://h.example/?\xE2\x82\n\xAC", "https://h.example/?%EF%BF%BD%EF%BF%BD"},
    };
    for (const auto& c : cases) {
        auto url = fw::parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url) << testing::PrintToString(c.input) << " -> " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << testing::PrintToString(c.input);
        EXPECT_EQ(url->href(), *c.href) << testing::PrintToString(c.input);
    }
}

TEST(Url, StartUrlShapes) {
    auto url = fw::parse_url("HTTPS://App.Chorvo.Example:8443/x?y#z");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->port_number(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->origin(), "https://app.chorvo.example:8443");
    EXPECT_EQ(url->href(), "https://app.chorvo.example:8443/x?y#z");

    EXPECT_FALSE(fw::parse_url("https://"));
    EXPECT_FALSE(fw::parse_url("https://:443"));
    EXPECT_FALSE(fw::parse_url("relative/only"));

    auto opaque = fw::parse_url("mailto:someone@example.com");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->origin(), "null");
}

TEST(Url, RelativeToBase) {
    auto base = fw::parse_url("https://h.example/a/b/c?q");
    ASSERT_TRUE(base);
    auto url = fw::parse_url("../d?e", &*base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://h.example/a/d?e");
    EXPECT_FALSE(url->port_number());
}

TEST(Url, DefaultPorts) {
    EXPECT_EQ(fw::default_port("http"), std::optional<std::uint16_t>(80));
    EXPECT_EQ(fw::default_port("wss"), std::optional<std::uint16_t>(443));
    EXPECT_EQ(fw::default_port("ftp"), std::optional<std::uint16_t>(21));
    EXPECT_FALSE(fw::default_port("file"));
    EXPECT_FALSE(fw::default_port("HTTP"));
}

}  // namespace
