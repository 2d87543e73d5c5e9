// Runs the applicable cases of the web-platform-tests URL pattern data against fw::UrlPattern.
//
// A case runs when its pattern is a single constructor string or a single component init without a base URL
// (no base URL argument, no options), and its inputs, if any, are one plain URL string. Of such a case the
// compiled component pattern strings are compared, and test() of the input with the expected match. Cases
// that use syntax this implementation rejects as not supported (regular expression groups, braces,
// modifiers) are skipped by kind and counted, as are the other shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "../src/idna.hpp"
#include "framework/url_pattern.hpp"
#include "url_wpt_json.hpp"

namespace {

const std::vector<std::string> kComponents = {"protocol", "username", "password", "hostname",
                                              "port",     "pathname", "search",   "hash"};

// Patterns whose expected result depends on UTS #46 details in which a platform's IDNA implementation
// differs from the URL Standard's settings: the implementation, the case's pattern argument list as JSON and
// the reason. An entry that applies must still fail, so that the list stays accurate.
struct KnownDifference {
    const char* implementation;
    const char* pattern;
    const char* reason;
};
const std::vector<KnownDifference> kKnownDifferences = {};

const KnownDifference* known_difference(const std::string& pattern) {
    for (const auto& entry : kKnownDifferences) {
        if (entry.implementation == fw::idna::implementation_name() &&
            nlohmann::json::parse(entry.pattern).dump() == pattern)
            return &entry;
    }
    return nullptr;
}

bool is_unsupported(const fw::Error& error) {
    return error.message.find("not supported") != std::string::npos;
}

fw::Result<fw::UrlPattern> compile_pattern(const nlohmann::json& pattern) {
    if (pattern.is_string())
        return fw::UrlPattern::compile_plain(pattern.get<std::string>());
    fw::UrlPatternInit init;
    auto field = [&](const char* name) -> std::optional<std::string> {
        if (!pattern.contains(name))
            return std::nullopt;
        return pattern.at(name).get<std::string>();
    };
    init.protocol = field("protocol");
    init.username = field("username");
    init.password = field("password");
    init.hostname = field("hostname");
    init.port = field("port");
    init.pathname = field("pathname");
    init.search = field("search");
    init.hash = field("hash");
    return fw::UrlPattern::compile(init);
}

TEST(UrlPatternConformance, UrlPatternTestData) {
    nlohmann::json data = url_wpt::load("urlpatterntestdata.json");
    int passed = 0;
    std::vector<std::string> failures;
    std::map<std::string, int> skipped;
    for (auto& test : data) {
        const std::string name = test.at("pattern").dump();
        if (url_wpt::has_lone_surrogate(test, false)) {
            std::cout << "not run (lone surrogate in the data): " << test.at("pattern").dump(-1, ' ', true)
                      << "\n";
            ++skipped["lone surrogate in the data"];
            continue;
        }
        const auto& arguments = test.at("pattern");
        if (arguments.size() != 1 || !(arguments[0].is_string() || arguments[0].is_object())) {
            ++skipped["pattern with a base URL or options"];
            continue;
        }
        const auto& pattern = arguments[0];
        if (pattern.is_object() && pattern.contains("baseURL")) {
            ++skipped["component init with a base URL"];
            continue;
        }
        const bool expect_error = test.contains("expected_obj") && test.at("expected_obj").is_string();
        auto compiled = compile_pattern(pattern);
        if (!compiled && is_unsupported(compiled.error())) {
            ++skipped["syntax not supported"];
            continue;
        }
        std::string diff;
        if (expect_error) {
            if (compiled)
                diff = "compiled but should fail";
        } else if (!compiled) {
            diff = "failed: " + compiled.error().message;
        } else {
            const auto expected = test.value("expected_obj", nlohmann::json::object());
            const auto empty = test.value("exactly_empty_components", nlohmann::json::array());
            for (const auto& component : kComponents) {
                std::string want = "*";
                if (!test.contains("expected_obj")) {
                    continue;
                } else if (expected.contains(component)) {
                    want = expected.at(component).get<std::string>();
                } else if (std::find(empty.begin(), empty.end(), component) != empty.end()) {
                    want = "";
                }
                const std::string& got = compiled->component(component);
                if (got != want)
                    diff += component + ": got \"" + got + "\" want \"" + want + "\"; ";
            }
            const auto inputs = test.value("inputs", nlohmann::json::array());
            const auto match = test.value("expected_match", nlohmann::json());
            if (inputs.size() == 1 && inputs[0].is_string() && !match.is_string()) {
                const bool want_match = !match.is_null();
                if (compiled->test(inputs[0].get<std::string>()) != want_match) {
                    diff += "test(" + inputs[0].dump() + ") should be " + (want_match ? "true" : "false");
                }
            } else if (!inputs.empty()) {
                ++skipped["match of a component init or a base URL input (pattern still checked)"];
            }
        }
        const KnownDifference* known = known_difference(name);
        if (diff.empty()) {
            ++passed;
            if (known)
                ADD_FAILURE() << "listed as a known difference but passes: " << name;
        } else if (known) {
            failures.push_back(name + " (" + known->reason + ")");
            std::cout << "known difference: " << name << ": " << diff << "\n";
        } else {
            failures.push_back(name + " (unexpected)");
            ADD_FAILURE() << name << ": " << diff;
        }
    }
    for (const auto& [kind, count] : skipped)
        std::cout << "skipped: " << kind << ": " << count << "\n";
    std::cout << "urlpatterntestdata.json: " << passed << " passed, " << failures.size() << " failed";
    if (!failures.empty()) {
        std::cout << " with " << fw::idna::implementation_name() << ":";
        for (std::size_t i = 0; i < failures.size(); ++i)
            std::cout << (i == 0 ? " " : "; ") << failures[i];
    }
    std::cout << std::endl;
}

}  // namespace
