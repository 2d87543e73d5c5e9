// The URL parser on any text, with or without a base URL. The input is the URL text, or a base URL, a line
// feed, then the URL text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/url.hpp"
#include "fuzz_check.hpp"

namespace {

void check_parsed(const fw::Url& url) {
    const std::string href = url.href();
    for (const char c : href) {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);  // a serialised URL is ASCII
    }
    // A serialised URL parses to itself.
    const auto again = fw::parse_url(href);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->href() == href);
    FUZZ_CHECK(again->origin() == url.origin());
    FUZZ_CHECK(again->host() == url.host() && again->port_number() == url.port_number());
    FUZZ_CHECK(again->pathname() == url.pathname() && again->search() == url.search() &&
               again->hash() == url.hash());
    FUZZ_CHECK(href.starts_with(url.protocol()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto url = fw::parse_url(input)) {
        check_parsed(*url);
    }
    const std::size_t feed = input.find('\n');
    if (feed == std::string_view::npos) {
        return 0;
    }
    if (const auto base = fw::parse_url(input.substr(0, feed))) {
        if (const auto url = fw::parse_url(input.substr(feed + 1), &*base)) {
            check_parsed(*url);
        }
    }
    return 0;
}
