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
    const char* implementation;
    const char* file;
    const char* input;
    const char* reason;
};
const std::vector<KnownDifference> kKnownDifferences = {
    // ICU 72 carries the UTS #46 data of Unicode 15.0; the data of Unicode 16.0 maps or ignores these code
    // points. The web engine uses the same ICU and parses these hosts the same way.
    {"ICU 72", "toascii.json", "look\\u180Eout.net",
     "U+180E is disallowed in Unicode 15.0's IDNA data, ignored since 16.0"},
    {"ICU 72", "toascii.json", "look\\u206Bout.net",
     "U+206B is disallowed in Unicode 15.0's IDNA data, ignored since 16.0"},
    {"ICU 72", "toascii.json", "\\u04C0.com",
     "U+04C0 is disallowed in Unicode 15.0's IDNA data, mapped to U+04CF since 16.0"},
    {"ICU 72", "toascii.json", "\\uD87E\\uDC68.com",
     "U+2F868 is disallowed in Unicode 15.0's IDNA data, mapped to U+36FC since 16.0"},
    {"ICU 72", "toascii.json", "\\u2183.com",
     "U+2183 is disallowed in Unicode 15.0's IDNA data, mapped to U+2184 since 16.0"},
    {"ICU 72", "toascii.json", "\\u1E9E.com",
     "U+1E9E maps to \"ss\" in Unicode 15.0's IDNA data, to U+00DF since 16.0"},
    {"ICU 72", "toascii.json", "\\u1E9E.foo.com",
     "U+1E9E maps to \"ss\" in Unicode 15.0's IDNA data, to U+00DF since 16.0"},
};

std::string entry_input(const KnownDifference& entry) {
    return nlohmann::json::parse("\"" + std::string(entry.input) + "\"").get<std::string>();
}

// Collects the failures of one data file and reports them: a known difference is printed with its reason,
// any other failure fails the test.
class FailureReport {
  public:
    explicit FailureReport(std::string file) : file_(std::move(file)) {}

    void pass() { ++passed_; }

    void fail(const std::string& input, const std::string& what) {
        for (const auto& entry : kKnownDifferences) {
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
        for (const auto& entry : kKnownDifferences) {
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
