// The Linux domain-to-ASCII hands ICU a name in pieces of a few labels; here it is compared with ICU's
// conversion of the whole name at once, on names made of labels chosen to meet every rule that looks beyond
// one label (the bidi rule) and the rules of single labels.

#include <gtest/gtest.h>
#include <unicode/uidna.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../src/idna.hpp"
#include "framework/url.hpp"

namespace {

// ICU's UTS #46 with the URL Standard's settings on the whole name, ignoring what those settings turn off.
std::optional<std::string> whole_name_to_ascii(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string output(name.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t written =
        uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), output.data(),
                               static_cast<int32_t>(output.size()), &info, &status);
    uidna_close(idna);
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written));
    return output;
}

// Labels that keep or break the bidi rule, right-to-left ones (also in Punycode), labels that only one rule
// refuses, mapped full stops and ignored characters.
const std::vector<std::string> kLabels = {
    "example",
    "\xC3\xA9",                  // é
    "1a",                        // left-to-right, starts with a digit: breaks the bidi rule
    "a-",                        // ends with a hyphen: breaks the bidi rule
    "\xD7\x90",                  // U+05D0 HEBREW LETTER ALEF
    "\xD7\x90\x31",              // alef, then a digit: keeps the rule
    "\xD8\xA7\xD9\xA1",          // U+0627 ARABIC LETTER ALEF, U+0661 ARABIC-INDIC DIGIT ONE
    "\xD7\x90\x61",              // alef, then a Latin letter: breaks it
    "xn--4db",                   // alef in Punycode
    "xn--ls8h",                  // U+1F4A9 in Punycode
    "xn--a",                     // bad Punycode
    "\xE0\xA4\x95\xE2\x80\x8D",  // KA, ZWJ: breaks CheckJoiners
    "\xCC\x81"
    "a",  // leading combining mark
    "a\xE3\x80\x82"
    "b",         // an ideographic full stop inside
    "\xC2\xAD",  // soft hyphen: mapped to nothing
    "",
    "\xE2\x92\x88",  // U+2488 DIGIT ONE FULL STOP: maps to "1."
    "FA\xC3\x9F",    // upper case and sharp s
};

TEST(IdnaPieces, EveryNameOfUpToThreeLabelsConvertsAsTheWholeName) {
    for (const std::string& a : kLabels) {
        for (const std::string& b : kLabels) {
            for (const std::string& c : kLabels) {
                for (const std::string& name : {a + "." + b, a + "." + b + "." + c}) {
                    ASSERT_EQ(fw::idna::to_ascii(name), whole_name_to_ascii(name)) << name;
                }
            }
        }
    }
}

// Long names are cut into several pieces: a right-to-left label in one piece makes a name whose other pieces
// must keep the bidi rule too.
TEST(IdnaPieces, LongNamesConvertAsTheWholeName) {
    std::mt19937 random(17);
    for (int round = 0; round < 300; ++round) {
        std::string name;
        const std::size_t labels = 50 + random() % 400;
        for (std::size_t i = 0; i < labels; ++i) {
            // Mostly harmless labels, now and then one of the table.
            const std::size_t pick = random() % (kLabels.size() * 8);
            const std::string& label =
                pick < kLabels.size() ? kLabels[pick] : (pick % 2 ? "abc" : "\xC3\xA9");
            name += (i > 0 ? "." : "") + label;
        }
        ASSERT_EQ(fw::idna::to_ascii(name), whole_name_to_ascii(name)) << "round " << round;
    }
}

// A name of 160,000 labels (480 KB): the URL keeps every label.
TEST(IdnaPieces, AVeryLongNameConverts) {
    std::string host;
    std::string expected;
    for (int i = 0; i < 160000; ++i) {
        host += "\xC3\xA9.";
        expected += "xn--9ca.";
    }
    host += "com";
    expected += "com";
    const auto url = fw::parse_url("https://" + host + "/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->hostname(), expected);
}

}  // namespace
