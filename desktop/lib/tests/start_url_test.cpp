#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/start_url.hpp"

namespace desktop {
namespace {

// environment_read says whether the reader must be called exactly once (true) or never (false).
struct OverrideCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> environment;
    std::optional<std::string> expected_href;  // nullopt: no override
    bool environment_read;
};

// Every Unicode White_Space code point, UTF-8.
const std::string all_white_space =
    "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83\xE2\x80\x84"
    "\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
    "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";

// Where the expected href equals env, the argument did not match the option, so the variable
// decides. A nullopt with environment_read false means a matching argument was refused, and that
// refusal still keeps the variable from being read.
std::vector<OverrideCase> override_cases() {
    const std::string env = "https://env.example/";
    return {
        {"no argument, no variable", {"/usr/bin/chorvo-desktop"}, std::nullopt, std::nullopt, true},
        {"empty value blocks the variable", {"prog", "--server="}, env, std::nullopt, false},
        {"first argument decides even when invalid",
         {"prog", "--server=https://bad host", "--server=https://good.example"},
         env,
         std::nullopt,
         false},
        {"first of two valid",
         {"prog", "--server=a.example", "--server=b.example"},
         env,
         "https://a.example/",
         false},
        {"capitals do not match", {"prog", "--SERVER=https://caps.example"}, env, env, true},
        {"separate value does not match", {"prog", "--server", "https://sep.example"}, env, env, true},
        {"host and port get https",
         {"prog", "--server=localhost:8443"},
         std::nullopt,
         "https://localhost:8443/",
         false},
        {"http kept",
         {"prog", "--server=http://127.0.0.1:8080/app?x=1"},
         std::nullopt,
         "http://127.0.0.1:8080/app?x=1",
         false},
        {"blanks and line breaks trimmed",
         {"prog", "--server= \t\r\nhttps://t.example/p \n"},
         std::nullopt,
         "https://t.example/p",
         false},
        {"every white space trimmed",
         {"prog", "--server=" + all_white_space + "w.example" + all_white_space},
         std::nullopt,
         "https://w.example/",
         false},
        {"blanks only give https:// alone", {"prog", "--server=   "}, env, std::nullopt, false},
        {"scheme in capitals",
         {"prog", "--server=HTTPS://Upper.Example"},
         std::nullopt,
         "https://upper.example/",
         false},
        {"ftp refused", {"prog", "--server=ftp://files.example/"}, std::nullopt, std::nullopt, false},
        {"file refused", {"prog", "--server=file:///etc/passwd"}, std::nullopt, std::nullopt, false},
        {"no scheme, :// in the query",
         {"prog", "--server=q.example/?next=https://x.example"},
         std::nullopt,
         std::nullopt,
         false},
        {"no scheme, :// in the path",
         {"prog", "--server=q.example/a://b"},
         std::nullopt,
         std::nullopt,
         false},
        {"variable used like an argument", {"prog"}, " env.example:9000 ", "https://env.example:9000/", true},
        {"empty variable", {"prog"}, "", std::nullopt, true},
        {"variable not UTF-8", {"prog"}, "https://\xFF.example", std::nullopt, true},
        {"argument not UTF-8", {"prog", "--server=\xC3(.example"}, env, std::nullopt, false},
        {"argument 0 decides",
         {"--server=zero.example", "--server=one.example"},
         env,
         "https://zero.example/",
         false},
        {"unknown scheme with ://", {"prog", "--server=chorvo://open"}, std::nullopt, std::nullopt, false},
    };
}

TEST(StartUrlOverride, Table) {
    for (const OverrideCase& c : override_cases()) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        const EnvironmentReader reader = [&] {
            ++reads;
            return c.environment;
        };
        const std::optional<fw::Url> url = start_url_override(c.arguments, reader);
        if (c.expected_href) {
            ASSERT_TRUE(url.has_value());
            // The href is compared after parsing, so scheme and host come back lowercased, as the
            // capitals case shows.
            EXPECT_EQ(url->href(), *c.expected_href);
        } else {
            EXPECT_FALSE(url.has_value()) << url->href();
        }
        EXPECT_EQ(reads, c.environment_read ? 1 : 0);
    }
}

TEST(StartUrlOverride, CandidateIsTheRawRemainder) {
    const std::vector<std::string> arguments{"prog", "--server=  x  ", "--server=y"};
    // The candidate is the text after the first --server= exactly as given, blanks included; the
    // reader's z is ignored because an argument matched.
    EXPECT_EQ(start_url_candidate(arguments, [] { return std::optional<std::string>("z"); }), "  x  ");
}

TEST(StartUrlOverride, TrimKeepsInnerWhiteSpaceAndOtherCharacters) {
    // White space inside the value survives, and an input made only of white space trims to empty.
    EXPECT_EQ(trim_unicode_white_space(all_white_space + "a b" + all_white_space), "a b");
    EXPECT_EQ(trim_unicode_white_space(all_white_space), "");
    // U+200B ZERO WIDTH SPACE and U+FEFF are not White_Space.
    EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
    // A trailing broken sequence stops the trim there.
    EXPECT_EQ(trim_unicode_white_space(" x\x80 "), "x\x80");
}

}  // namespace
}  // namespace desktop
