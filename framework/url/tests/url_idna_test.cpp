// Host names through the IDNA seam with the URL Standard's settings: no hyphen rules, no DNS length limits,
// joiner and bidi rules on, UTS #46 mapping (not IDNA2008's own tables).

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../src/idna.hpp"
#include "framework/url.hpp"

namespace {

// Cases of the table below in which a platform's IDNA differs from UTS #46 with the URL Standard's settings:
// the implementation, the case's name and the reason. An entry that applies must still fail.
struct KnownDifference {
    std::string_view implementation;
    std::string_view name;
    std::string_view reason;
};
constexpr std::string_view kWine = "IdnToAscii";
const std::vector<KnownDifference> kKnownDifferences = {
    {kWine, "non-transitional", "Wine's IdnToAscii maps U+00DF to \"ss\" (transitional processing)"},
    {kWine, "hyphens in third and fourth place", "Wine's IdnToAscii checks them (CheckHyphens)"},
    {kWine, "hyphen first and an underscore",
     "Wine's IdnToAscii maps U+00DF to \"ss\" (transitional processing)"},
    {kWine, "ASCII label longer than 63", "Wine's IdnToAscii checks label lengths (VerifyDnsLength)"},
    {kWine, "Punycode label longer than 63", "Wine's IdnToAscii checks label lengths (VerifyDnsLength)"},
    {kWine, "name longer than 253", "Wine's IdnToAscii refuses a name this long (VerifyDnsLength)"},
    {kWine, "ideographic full stop in a long name",
     "Wine's IdnToAscii checks label lengths (VerifyDnsLength)"},
    {kWine, "full-width full stop in a long name",
     "Wine's IdnToAscii checks label lengths (VerifyDnsLength)"},
    {kWine, "empty label", "Wine's IdnToAscii refuses empty labels (VerifyDnsLength)"},
    {kWine, "ZWNJ outside its context", "Wine's IdnToAscii removes U+200C (transitional processing)"},
    {kWine, "bidi: a label starting with a number", "Wine's IdnToAscii has no bidi rule (CheckBidi)"},
};

const KnownDifference* known_difference(std::string_view name) {
    for (const auto& entry : kKnownDifferences) {
        if (entry.implementation == fw::idna::implementation_name() && entry.name == name)
            return &entry;
    }
    return nullptr;
}

TEST(UrlIdna, SettingsOfTheUrlStandard) {
    const std::string long_label(70, 'A');
    const std::string label_60(60, 'a');
    struct Case {
        std::string name;
        std::string host;
        std::optional<std::string> hostname;  // nullopt: the URL fails to parse
    };
    const std::vector<Case> cases = {
        {"mapping",
         "B\xC3\x9C"
         "cher.example",
         "xn--bcher-kva.example"},
        {"non-transitional", "fa\xC3\x9F.example", "xn--fa-hia.example"},
        {"hyphens in third and fourth place", "ab--\xC3\xBC.example", "xn--ab---3ra.example"},
        {"hyphens at both ends", "-\xC3\xBC-.example", "xn-----xka.example"},
        {"hyphen first and an underscore", "-a_\xC3\x9F", "xn---a_-7ka"},
        {"ASCII label longer than 63", "\xC3\xBC." + long_label + ".example",
         "xn--tda." + std::string(long_label.size(), 'a') + ".example"},
        {"Punycode label longer than 63", "\xC3\xBC" + std::string(63, 'a'),
         "xn--" + std::string(63, 'a') + "-0qg"},
        {"name longer than 253",
         "\xC3\xBC." + label_60 + "." + label_60 + "." + label_60 + "." + label_60 + "." + label_60,
         "xn--tda." + label_60 + "." + label_60 + "." + label_60 + "." + label_60 + "." + label_60},
        {"full-width full stop",
         "\xC3\xBC\xEF\xBC\x8E"
         "example",
         "xn--tda.example"},
        {"ideographic full stop in a long name",
         "\xC3\xBC\xE3\x80\x82" + long_label + "\xE3\x80\x82" + "example",
         "xn--tda." + std::string(long_label.size(), 'a') + ".example"},
        {"full-width full stop in a long name",
         "\xC3\xBC\xEF\xBC\x8E" + long_label + "\xEF\xBC\x8E" + "example",
         "xn--tda." + std::string(long_label.size(), 'a') + ".example"},
        {"trailing dot", "\xC3\xBC.", "xn--tda."},
        {"empty label", "\xC3\xBC..example", "xn--tda..example"},
        {"only an ignored code point", "%C2%AD", std::nullopt},  // U+00AD maps to nothing
        {"U+2603", "\xE2\x98\x83", "xn--n3h"},
        {"Georgian capitals", "\xE1\xB2\x90\xE1\xB2\x91\xE1\xB2\x92", "xn--lodcd"},
        {"ZWNJ outside its context",
         "a\xE2\x80\x8C"
         "b.\xC3\xBC",
         std::nullopt},
        {"bidi: a label starting with a number", "\xD9\xA1\xD9\xA2-\xD9\xA3.example", std::nullopt},
        {"U+FFFD", "\xEF\xBF\xBD.example", std::nullopt},
        {"Punycode for a label that starts with xn--", "xn--xn--a-pqa.\xC3\xBC", std::nullopt},
        {"the same in an ASCII name, only lower-cased", "XN--xn--a-pqa.example", "xn--xn--a-pqa.example"},
    };
    for (const auto& c : cases) {
        auto url = fw::parse_url("https://" + c.host + "/x");
        const bool as_expected = c.hostname ? (url && url->hostname() == *c.hostname) : !url;
        if (const KnownDifference* known = known_difference(c.name)) {
            EXPECT_FALSE(as_expected) << c.name << ": listed as a known difference but passes";
            std::cout << "known difference of " << known->implementation << ": " << c.name << ": "
                      << known->reason << "\n";
            continue;
        }
        EXPECT_TRUE(as_expected) << c.name << ": " << testing::PrintToString(c.host) << " gave "
                                 << (url ? url->hostname() : std::string("failure"));
    }
}

}  // namespace
