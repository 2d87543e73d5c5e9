// Host names through the IDNA seam with the URL Standard's settings: no hyphen rules, no DNS length limits,
// joiner and bidi rules on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../src/idna.hpp"
#include "framework/url.hpp"

namespace {

TEST(UrlIdna, SettingsOfTheUrlStandard) {
    if (fw::idna::implementation_name() != "libidn2") {
        GTEST_SKIP() << "the hyphen and length checks are lifted in the libidn2 seam only";
    }
    const std::string long_label(70, 'A');
    struct Case {
        std::string input;
        std::optional<std::string> host;  // nullopt: the URL fails to parse
    };
    const std::vector<Case> cases = {
        {"http://B\xC3\x9C"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"http://fa\xC3\x9F.example/", "xn--fa-hia.example"},      // non-transitional
        {"http://ab--\xC3\xBC.example/", "xn--ab---3ra.example"},  // "--" in third and fourth place
        {"http://-\xC3\xBC-.example/", "xn-----xka.example"},      // hyphens at both ends
        {"http://\xC3\xBC." + long_label + ".example/",            // a label longer than DNS allows
         "xn--tda." + std::string(long_label.size(), 'a') + ".example"},
        {"http://\xC3\xBC\xEF\xBC\x8E"
         "example/",
         "xn--tda.example"},  // a full-width dot separates labels
        {"http://a\xE2\x80\x8C"
         "b.\xC3\xBC/",
         std::nullopt},                                               // ZWNJ outside its context
        {"http://\xD9\xA1\xD9\xA2-\xD9\xA3.example/", std::nullopt},  // bidi: starts with a number
    };
    for (const auto& c : cases) {
        auto url = fw::parse_url(c.input);
        if (!c.host) {
            EXPECT_FALSE(url) << c.input << " -> " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->hostname(), *c.host) << c.input;
    }
}

}  // namespace
