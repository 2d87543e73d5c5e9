/*
 * Checks how resolve_start_url turns a window URL into an absolute one. An AppPath resolves
 * against the base by ordinary relative-URL rules, except that exactly "index.html" maps to the
 * base itself. A full URL is returned unchanged, and with no base an AppPath resolves to nothing.
 */
#include <gtest/gtest.h>

#include "desktop/config_record.hpp"

namespace {

TEST(StartUrl, ResolvesApplicationPathsAgainstTheDistributionUrl) {
    const auto distribution = fw::parse_url("https://app.chorvo.example/");
    const auto nested = fw::parse_url("https://host.example/app/");
    struct Case {
        desktop::WindowUrl url;
        // A reference to one of the two optionals above, so the cases must not outlive them.
        const std::optional<fw::Url>& base;
        const char* expected;
    };
    const Case cases[] = {
        {desktop::AppPath{"index.html"}, distribution, "https://app.chorvo.example/"},
        {desktop::AppPath{"Index.html"}, distribution, "https://app.chorvo.example/Index.html"},
        {desktop::AppPath{"/index.html"}, distribution, "https://app.chorvo.example/index.html"},
        {desktop::AppPath{"pages/a.html?x=1"}, distribution, "https://app.chorvo.example/pages/a.html?x=1"},
        {desktop::AppPath{"index.html"}, nested, "https://host.example/app/"},
        {desktop::AppPath{"x"}, nested, "https://host.example/app/x"},
        {desktop::AppPath{"../x"}, nested, "https://host.example/x"},
        {*fw::parse_url("https://elsewhere.example/index.html"), distribution,
         "https://elsewhere.example/index.html"},
    };
    for (const Case& c : cases) {
        const auto resolved = desktop::resolve_start_url(c.url, c.base);
        ASSERT_TRUE(resolved.has_value()) << c.expected;
        EXPECT_EQ(resolved->href(), c.expected);
    }
    EXPECT_FALSE(desktop::resolve_start_url(desktop::AppPath{"index.html"}, std::nullopt).has_value());
}

}  // namespace
