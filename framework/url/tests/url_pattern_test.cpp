// URL patterns as origin grants use them: "https://" + host, plus the other supported shapes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/url_pattern.hpp"

namespace {

fw::UrlPattern compile(std::string_view text) {
    auto pattern = fw::UrlPattern::compile(text);
    if (!pattern)
        ADD_FAILURE() << text << ": " << pattern.error().message;
    return pattern ? *pattern : fw::UrlPattern();
}

TEST(UrlPattern, OriginGrantComponents) {
    const std::string text = "https://app.chorvo.example";
    ASSERT_EQ(text.size(), 26u);
    const auto pattern = compile(text);
    EXPECT_EQ(pattern.source(), text);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"protocol", "https"}, {"username", "*"}, {"password", "*"}, {"hostname", "app.chorvo.example"},
        {"port", ""},          {"pathname", "*"}, {"search", "*"},   {"hash", "*"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(pattern.component(name), value) << name;
    EXPECT_EQ(pattern.component("nonsense"), "");
}

TEST(UrlPattern, OriginGrantMatchesTheWholeUrl) {
    for (std::string_view text : {"https://app.chorvo.example", "https://app.chorvo.example/"}) {
        const auto pattern = compile(text);
        const std::vector<std::pair<std::string, bool>> cases = {
            {"https://app.chorvo.example", true},
            {"https://app.chorvo.example/anything/deeper?q=1#f", true},
            {"https://user:secret@app.chorvo.example/x", true},
            {"https://APP.Chorvo.Example:443/", true},  // the parser lower-cases and drops the default port
            {"http://app.chorvo.example/", false},
            {"wss://app.chorvo.example/", false},
            {"https://other.example/", false},
            {"https://app.chorvo.example:8443/", false},
            {"https://sub.app.chorvo.example/", false},
            {"https://app.chorvo.example.evil.test/", false},
            {"https://xapp.chorvo.example/", false},
            {"not a url", false},
        };
        for (const auto& [url, match] : cases)
            EXPECT_EQ(pattern.test(url), match) << text << " vs " << url;
    }
}

TEST(UrlPattern, SupportedShapes) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    const std::vector<Case> cases = {
        {"https://h.example:8443", "https://h.example:8443/p", true},
        {"https://h.example:8443", "https://h.example/p", false},
        {"https://h.example:443", "https://h.example/p", true},  // the default port is the empty port
        {"https://h.example/api/*", "https://h.example/api/v1/x", true},
        {"https://h.example/api/*", "https://h.example/other", false},
        {"https://h.example/users/:id", "https://h.example/users/42", true},
        {"https://h.example/users/:id", "https://h.example/users/42/edit", false},
        {"https://h.example/users/:id", "https://h.example/users/", false},
        {"https://*.h.example", "https://a.b.h.example/", true},
        {"https://*.h.example", "https://h.example/", false},
        {"https://:sub.h.example", "https://a.h.example/", true},
        {"https://:sub.h.example", "https://a.b.h.example/", false},
        {"https://h.example/p?x=1", "https://h.example/p?x=1#frag", true},
        {"https://h.example/p?x=1", "https://h.example/p?x=2", false},
        {"https://h.example/a/../b", "https://h.example/b", true},
        {"https://bücher.example", "https://xn--bcher-kva.example/", true},
        {"HTTPS://H.Example/Path", "https://h.example/Path", true},
        {"HTTPS://H.Example/Path", "https://h.example/path", false},
        {"*://h.example", "ftp://h.example/", true},
    };
    for (const auto& c : cases) {
        const auto pattern = compile(c.pattern);
        EXPECT_EQ(pattern.test(c.url), c.match) << c.pattern << " vs " << c.url;
    }
}

// The canonical protocol decides whether the hostname is a domain (lower-cased, IDNA) or an opaque host (kept
// as written): a scheme written with leading spaces or capitals is still the special scheme.
TEST(UrlPattern, CanonicalProtocolDecidesTheHostKind) {
    struct Case {
        const char* pattern;
        const char* hostname;  // the compiled hostname component
        const char* url;
        bool match;
    };
    const std::vector<Case> cases = {
        {" https://EXAMPLE.com", "example.com", "https://example.com/", true},
        {"\thttps://EXAMPLE.com", "example.com", "https://example.com/", true},
        {"HTTPS://B\xC3\x9C"
         "cher.example",
         "xn--bcher-kva.example",
         "https://b\xC3\xBC"
         "cher.example/",
         true},
        {"*://EXAMPLE.com", "example.com", "wss://example.com/", true},
        {"foo://EXAMPLE.com", "EXAMPLE.com", "foo://EXAMPLE.com/", true},
        {" foo://EXAMPLE.com", "EXAMPLE.com", "foo://EXAMPLE.com/", true},
        {"foo://EXAMPLE.com", "EXAMPLE.com", "foo://example.com/", false},
    };
    for (const auto& c : cases) {
        const auto pattern = compile(c.pattern);
        EXPECT_EQ(pattern.component("hostname"), c.hostname) << testing::PrintToString(c.pattern);
        EXPECT_EQ(pattern.test(c.url), c.match) << testing::PrintToString(c.pattern) << " vs " << c.url;
    }
}

TEST(UrlPattern, RefusedTexts) {
    struct Case {
        const char* pattern;
        const char* message_part;
    };
    const std::vector<Case> cases = {
        {"https://h.example/(\\d+)", "regular expression groups are not supported"},
        {"https://{www.}?h.example", "groups in braces are not supported"},
        {"https://h.example/:id?", "modifiers"},
        {"https://h.example/:id+", "modifiers"},
        {"/relative/path", "base URL"},
        {"https://h.example:99999", "port number out of range"},
        {"https://exa mple.com", "not a host name"},
        {"https://h.example/:id/:id", "duplicate group name"},
    };
    for (const auto& c : cases) {
        auto pattern = fw::UrlPattern::compile(c.pattern);
        ASSERT_FALSE(pattern) << c.pattern;
        EXPECT_NE(pattern.error().message.find(c.message_part), std::string::npos)
            << c.pattern << ": " << pattern.error().message;
    }
}

}  // namespace
