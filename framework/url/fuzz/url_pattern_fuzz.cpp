// The URL pattern compiler on any constructor string, and the compiled pattern's tests on any URL text. The
// input is the pattern, a line feed, then the URL text; the pattern's first byte also picks case-insensitive
// matching when odd.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/url.hpp"
#include "framework/url_pattern.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t feed = input.find('\n');
    const std::string_view text = input.substr(0, feed);
    const std::string_view url_text =
        feed == std::string_view::npos ? std::string_view{} : input.substr(feed + 1);
    const bool ignore_case = size > 0 && (data[0] & 1) != 0;
    const auto url = fw::parse_url(url_text);

    for (const auto& pattern :
         {fw::UrlPattern::compile(text, ignore_case), fw::UrlPattern::compile_plain(text, ignore_case)}) {
        if (!pattern) {
            FUZZ_CHECK(!pattern.error().message.empty());
            continue;
        }
        FUZZ_CHECK(pattern->source() == text);
        FUZZ_CHECK(pattern->test(url_text) == (url && pattern->test(*url)));
        if (url && pattern->test(*url)) {
            FUZZ_CHECK(pattern->test_origin(*url));  // a URL that passes has an origin that can pass
        }
        // The compiled components are canonical: given one by one, they compile to themselves. Canonical text
        // may group a part in braces, as the standard writes it, which this implementation does not read.
        const char* const names[] = {"protocol", "username", "password", "hostname",
                                     "port",     "pathname", "search",   "hash"};
        bool grouped = false;
        for (const char* name : names) {
            grouped = grouped || pattern->component(name).find('{') != std::string::npos;
        }
        const auto part = [&](const char* name) {
            return std::optional<std::string>(pattern->component(name));
        };
        const fw::UrlPatternInit init{part("protocol"), part("username"), part("password"), part("hostname"),
                                      part("port"),     part("pathname"), part("search"),   part("hash")};
        const auto again = fw::UrlPattern::compile(init, ignore_case);
        FUZZ_CHECK(again.ok() || grouped);
        // A port that only canonicalises to the scheme's default ("443\0x" to "443") stays in the pattern, as
        // the default is dropped before canonicalisation; given again, it is dropped.
        const auto default_port = fw::default_port(pattern->component("protocol"));
        const bool default_port_kept =
            default_port && pattern->component("port") == std::to_string(*default_port);
        for (const char* name : names) {
            FUZZ_CHECK(!again || again->component(name) == pattern->component(name) ||
                       (default_port_kept && std::string_view(name) == "port"));
        }
    }
    return 0;
}
