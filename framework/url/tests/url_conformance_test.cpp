// Runs the web-platform-tests URL data (urltestdata.json, percent-encoding.json) against fw::parse_url.

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../src/idna.hpp"
#include "framework/url.hpp"
#include "url_wpt_json.hpp"

namespace {

// Inputs whose expected result depends on UTS #46 details in which a platform's IDNA implementation differs
// from the URL Standard's settings: the implementation, the input and the reason. An entry of another
// implementation than the running one does not apply.
struct KnownDifference {
    const char* implementation;
    const char* input;
    const char* reason;
};
const std::vector<KnownDifference> kKnownDifferences = {
    {"libidn2", "ftp://%e2%98%83",
     "U+2603 is valid under UTS #46 but DISALLOWED under IDNA2008, which libidn2 enforces"},
    {"libidn2", "https://%e2%98%83",
     "U+2603 is valid under UTS #46 but DISALLOWED under IDNA2008, which libidn2 enforces"},
    {"IdnToAscii", "https://fa\u00df.ExAmPlE/",
     "Wine's IdnToAscii maps U+00DF to \"ss\" (transitional processing); the URL Standard keeps it"},
};

bool applies(const KnownDifference& entry) {
    return entry.implementation == fw::idna::implementation_name();
}

bool is_known_difference(const std::string& input) {
    for (const auto& entry : kKnownDifferences) {
        if (applies(entry) &&
            input == nlohmann::json::parse("\"" + std::string(entry.input) + "\"").get<std::string>())
            return true;
    }
    return false;
}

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
    int passed = 0;
    int failed = 0;
    std::vector<std::string> unexpected;
    std::set<std::string> known_seen;
    for (auto& test : data) {
        if (!test.is_object())
            continue;
        // The URL API takes USVStrings: a lone surrogate reaches the parser as U+FFFD.
        if (url_wpt::has_lone_surrogate(test, true)) {
            std::cout << "run with U+FFFD for a lone surrogate: " << test.at("input").dump() << "\n";
        }
        const std::string input = test.at("input").get<std::string>();
        const std::string diff = check_url_case(test);
        if (diff.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        if (is_known_difference(input)) {
            known_seen.insert(nlohmann::json(input).dump());
            std::cout << "known difference: " << nlohmann::json(input).dump() << ": " << diff << "\n";
        } else {
            unexpected.push_back(nlohmann::json(input).dump() + " base " +
                                 test.value("base", nlohmann::json()).dump() + ": " + diff);
        }
    }
    for (const auto& entry : kKnownDifferences) {
        const std::string quoted = "\"" + std::string(entry.input) + "\"";
        if (applies(entry) && !known_seen.count(nlohmann::json::parse(quoted).dump())) {
            std::cout << "known difference passes here: " << quoted << "\n";
        }
    }
    std::cout << "urltestdata.json: " << passed << " passed, " << failed << " failed" << std::endl;
    for (const auto& line : unexpected)
        ADD_FAILURE() << line;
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
