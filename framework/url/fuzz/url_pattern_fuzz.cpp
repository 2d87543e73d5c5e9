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
        // The compiled components, given one by one, compile again. Not always to themselves: the standard
        // strips a leading "#" or "?" and a default port from the components it is given, before
        // canonicalisation. Canonical text may group a part in braces, which this implementation does not
        // read.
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
        FUZZ_CHECK(fw::UrlPattern::compile(init, ignore_case).ok() || grouped);
    }
    return 0;
}
