// Runs the web-platform-tests URL data (urltestdata.json, toascii.json, percent-encoding.json) against
// fw::parse_url.

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../src/idna.hpp"
#include "framework/url.hpp"
#include "url_wpt_json.hpp"

namespace {

// Cases in which a platform's IDNA implementation differs from UTS #46 with the URL Standard's settings: the
// implementation, the data file, the case's input (as a JSON string body) and the reason. An entry of
// another implementation than the running one does not apply; an entry that applies must still fail, so
// that the list stays accurate.
struct KnownDifference {
    std::string implementation;
    std::string file;
    std::string input;
    std::string reason;
};

const std::vector<KnownDifference>& known_differences() {
    static const std::vector<KnownDifference> list = [] {
        // ICU 72 carries the UTS #46 data of Unicode 15.0; the data of Unicode 16.0 maps or ignores these
        // code points. The web engine uses the same ICU and parses these hosts the same way.
        const std::string icu = "ICU 72";
        const std::string unicode15 = " in Unicode 15.0's IDNA data, ";
        // Wine's IdnToAscii processes transitionally (U+00DF, U+03C2, U+200C, U+200D), checks DNS lengths,
        // empty labels and hyphens in the third and fourth place, has no bidi rule, does not decode Punycode
        // labels and has IDNA data older than Unicode 16.0.
        const std::string wine = "IdnToAscii";
        const std::string sharp_s = "Wine's IdnToAscii maps U+00DF to \"ss\" (transitional processing)";
        const std::string transitional = " (transitional processing)";
        const std::string no_bidi = "Wine's IdnToAscii has no bidi rule (CheckBidi)";
        const std::string too_long = "Wine's IdnToAscii refuses a label longer than 63 (VerifyDnsLength)";
        const std::string wine_data = " in Wine's IDNA data, ";
        const std::string digits = "01234567890123456789012345678901234567890123456789";
        const std::string first_63 = "x" + digits + "012345678901";  // the first 63 characters of a label
        const std::string name_253 =
            digits + "." + digits + "." + digits + "." + digits + "." + digits.substr(0, 49);
        return std::vector<KnownDifference>{
            {icu, "toascii.json", "look\\u180Eout.net",
             "U+180E is disallowed" + unicode15 + "ignored since 16.0"},
            {icu, "toascii.json", "look\\u206Bout.net",
             "U+206B is disallowed" + unicode15 + "ignored since 16.0"},
            {icu, "toascii.json", "\\u04C0.com",
             "U+04C0 is disallowed" + unicode15 + "mapped to U+04CF since 16.0"},
            {icu, "toascii.json", "\\uD87E\\uDC68.com",
             "U+2F868 is disallowed" + unicode15 + "mapped to U+36FC since 16.0"},
            {icu, "toascii.json", "\\u2183.com",
             "U+2183 is disallowed" + unicode15 + "mapped to U+2184 since 16.0"},
            {icu, "toascii.json", "\\u1E9E.com",
             "U+1E9E maps to \"ss\"" + unicode15 + "to U+00DF since 16.0"},
            {icu, "toascii.json", "\\u1E9E.foo.com",
             "U+1E9E maps to \"ss\"" + unicode15 + "to U+00DF since 16.0"},

            {wine, "urltestdata.json", "https://fa\\u00DF.ExAmPlE/", sharp_s},
            {wine, "toascii.json", "a\\u2020--",
             "Wine's IdnToAscii refuses hyphens in the third and fourth place (CheckHyphens)"},
            {wine, "toascii.json", "-x.\\u00DF", sharp_s},
            {wine, "toascii.json", "x-.\\u00DF", sharp_s},
            {wine, "toascii.json", "x..\\u00DF",
             "Wine's IdnToAscii refuses an empty label (VerifyDnsLength)"},
            {wine, "toascii.json", "xn--a.\\u00DF",
             "Wine's IdnToAscii does not decode the Punycode label \"xn--a\"; it also maps U+00DF to \"ss\""},
            {wine, "toascii.json", "xn--zca.\\u00DF", sharp_s},
            {wine, "toascii.json", "ab--c.\\u00DF", sharp_s},
            {wine, "toascii.json", "\\u064Aa", no_bidi},
            {wine, "toascii.json", "\\u0DC1\\u0DCA\\u200D\\u0DBB\\u0DD3",
             "Wine's IdnToAscii removes U+200D" + transitional},
            {wine, "toascii.json", "\\u0646\\u0627\\u0645\\u0647\\u200C\\u0627\\u06CC",
             "Wine's IdnToAscii removes U+200C" + transitional},
            {wine, "toascii.json", first_63 + "\\u2020", too_long},
            {wine, "toascii.json", first_63 + "x.\\u00DF", too_long},
            {wine, "toascii.json", name_253 + ".\\u00DF", sharp_s},
            {wine, "toascii.json", "fa\\u00DF.de", sharp_s},
            {wine, "toascii.json", "\\u03B2\\u03CC\\u03BB\\u03BF\\u03C2.com",
             "Wine's IdnToAscii maps U+03C2 to U+03C3" + transitional},
            {wine, "toascii.json", "\\u0DC1\\u0DCA\\u200D\\u0DBB\\u0DD3.com",
             "Wine's IdnToAscii removes U+200D" + transitional},
            {wine, "toascii.json", "\\u0646\\u0627\\u0645\\u0647\\u200C\\u0627\\u06CC.com",
             "Wine's IdnToAscii removes U+200C" + transitional},
            {wine, "toascii.json", "look\\u180Eout.net",
             "U+180E is disallowed" + wine_data + "ignored since Unicode 16.0"},
            {wine, "toascii.json", "look\\u206Bout.net",
             "U+206B is disallowed" + wine_data + "ignored since Unicode 16.0"},
            {wine, "toascii.json", "look\\u05BEout.net", no_bidi},
            {wine, "toascii.json", "\\u04C0.com",
             "U+04C0 is disallowed" + wine_data + "mapped to U+04CF since Unicode 16.0"},
            {wine, "toascii.json", "\\uD87E\\uDC68.com",
             "U+2F868 is disallowed" + wine_data + "mapped to U+36FC since Unicode 16.0"},
            {wine, "toascii.json", "\\u2183.com",
             "U+2183 is disallowed" + wine_data + "mapped to U+2184 since Unicode 16.0"},
            {wine, "toascii.json", "\\u1E9E.com",
             "U+1E9E maps to \"ss\"" + wine_data + "to U+00DF since Unicode 16.0"},
            {wine, "toascii.json", "\\u1E9E.foo.com",
             "U+1E9E maps to \"ss\"" + wine_data + "to U+00DF since Unicode 16.0"},
        };
    }();
    return list;
}

std::string entry_input(const KnownDifference& entry) {
    return nlohmann::json::parse("\"" + entry.input + "\"").get<std::string>();
}

// Collects the failures of one data file and reports them: a known difference is printed with its reason,
// any other failure fails the test.
class FailureReport {
  public:
    explicit FailureReport(std::string file) : file_(std::move(file)) {}

    void pass() { ++passed_; }

    void fail(const std::string& input, const std::string& what) {
        for (const auto& entry : known_differences()) {
            if (applies(entry) && entry_input(entry) == input) {
                known_.insert(input);
                failures_.push_back(nlohmann::json(input).dump() + " (" + entry.reason + ")");
                std::cout << file_ << ": known difference: " << nlohmann::json(input).dump() << ": " << what
                          << "\n";
                return;
            }
        }
        failures_.push_back(nlohmann::json(input).dump() + " (unexpected)");
        ADD_FAILURE() << file_ << ": " << nlohmann::json(input).dump() << ": " << what;
    }

    // Prints the summary line: counts, then every failing case and why.
    void finish() const {
        for (const auto& entry : known_differences()) {
            if (applies(entry) && !known_.count(entry_input(entry))) {
                ADD_FAILURE() << file_ << ": listed as a known difference of " << entry.implementation
                              << " but passes: " << nlohmann::json(entry_input(entry)).dump();
            }
        }
        std::cout << file_ << ": " << passed_ << " passed, " << failures_.size() << " failed";
        if (!failures_.empty()) {
            std::cout << " with " << fw::idna::implementation_name() << ":";
            for (std::size_t i = 0; i < failures_.size(); ++i)
                std::cout << (i == 0 ? " " : "; ") << failures_[i];
        }
        std::cout << std::endl;
    }

  private:
    bool applies(const KnownDifference& entry) const {
        return entry.implementation == fw::idna::implementation_name() && entry.file == file_;
    }

    std::string file_;
    int passed_ = 0;
    std::vector<std::string> failures_;
    std::set<std::string> known_;
};

// Compares one case; returns an empty text when it passes, else what differs.
std::string check_url_case(const nlohmann::json& test) {
    const std::string input = test.at("input").get<std::string>();
    std::optional<fw::Url> base;
    std::optional<fw::Url> url;
    bool base_failed = false;
    if (test.contains("base") && !test.at("base").is_null()) {
        base = fw::parse_url(test.at("base").get<std::string>());
        base_failed = !base;
    }
    if (!base_failed)
        url = fw::parse_url(input, base ? &*base : nullptr);

    const bool expect_failure = test.value("failure", false);
    if (expect_failure)
        return url ? "parsed as " + url->href() + " but should fail" : "";
    if (!url)
        return base_failed ? "base failed to parse" : "failed to parse";

    std::string diff;
    auto compare = [&](const char* name, const std::string& actual) {
        if (!test.contains(name))
            return;
        const std::string expected = test.at(name).get<std::string>();
        if (actual != expected)
            diff += std::string(name) + ": got \"" + actual + "\" want \"" + expected + "\"; ";
    };
    compare("href", url->href());
    compare("origin", url->origin());
    compare("protocol", url->protocol());
    compare("username", url->username());
    compare("password", url->password());
    compare("host", url->host());
    compare("hostname", url->hostname());
    compare("port", url->port());
    compare("pathname", url->pathname());
    compare("search", url->search());
    compare("hash", url->hash());
    return diff;
}

TEST(UrlConformance, UrlTestData) {
    nlohmann::json data = url_wpt::load("urltestdata.json");
    ASSERT_TRUE(data.is_array() && !data.empty());
    FailureReport report("urltestdata.json");
    for (auto& test : data) {
        if (!test.is_object())
            continue;
        // The URL API takes USVStrings: a lone surrogate reaches the parser as U+FFFD.
        if (url_wpt::has_lone_surrogate(test, true)) {
            std::cout << "run with U+FFFD for a lone surrogate: " << test.at("input").dump() << "\n";
        }
        const std::string diff = check_url_case(test);
        if (diff.empty()) {
            report.pass();
        } else {
            report.fail(test.at("input").get<std::string>(),
                        "base " + test.value("base", nlohmann::json()).dump() + ": " + diff);
        }
    }
    report.finish();
}

// Domain to ASCII as WPT's toascii.window.js runs it through the URL constructor: each input is the host of
// "https://INPUT/x"; a null output means the URL fails to parse.
TEST(UrlConformance, ToAsciiData) {
    nlohmann::json data = url_wpt::load("toascii.json");
    ASSERT_TRUE(data.is_array() && !data.empty());
    FailureReport report("toascii.json");
    for (auto& test : data) {
        if (!test.is_object())
            continue;
        url_wpt::has_lone_surrogate(test, true);
        const std::string input = test.at("input").get<std::string>();
        const auto url = fw::parse_url("https://" + input + "/x");
        const auto& output = test.at("output");
        std::string diff;
        if (output.is_null()) {
            if (url)
                diff = "parsed as " + url->href() + " but should fail";
        } else if (!url) {
            diff = "failed to parse, want host " + output.dump();
        } else {
            const std::string host = output.get<std::string>();
            if (url->host() != host || url->hostname() != host || url->pathname() != "/x" ||
                url->href() != "https://" + host + "/x")
                diff = "got " + url->href() + " want https://" + host + "/x";
        }
        if (diff.empty()) {
            report.pass();
        } else {
            report.fail(input, diff);
        }
    }
    report.finish();
}

// The query and the fragment of a URL are UTF-8 percent-encoded whatever the document's encoding; only the
// "utf-8" expectations apply to a parser without legacy encodings.
TEST(UrlConformance, PercentEncodingData) {
    nlohmann::json data = url_wpt::load("percent-encoding.json");
    int passed = 0;
    int failed = 0;
    int other_encodings = 0;
    for (auto& test : data) {
        if (!test.is_object())
            continue;
        const std::string input = test.at("input").get<std::string>();
        const auto& output = test.at("output");
        other_encodings += static_cast<int>(output.size()) - 1;
        const std::string expected = output.at("utf-8").get<std::string>();
        auto url = fw::parse_url("https://doesnotmatter.invalid/?" + input + "#" + input);
        if (url && url->search() == "?" + expected && url->hash() == "#" + expected) {
            ++passed;
        } else {
            ++failed;
            ADD_FAILURE() << "input " << nlohmann::json(input).dump() << " gave "
                          << (url ? url->search() + " " + url->hash() : std::string("failure"));
        }
    }
    std::cout << "expectations for legacy encodings not run: " << other_encodings << "\n";
    std::cout << "percent-encoding.json: " << passed << " passed, " << failed << " failed" << std::endl;
}

}  // namespace
