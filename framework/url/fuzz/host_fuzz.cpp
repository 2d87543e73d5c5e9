// The host parser and its parts (domain to ASCII, IPv4, IPv6, Punycode) on any text. The first byte picks the
// kind of URL the host belongs to (special or not); the rest is the host.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "host.hpp"

namespace host = fw::url_detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool opaque = (data[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (const auto parsed = host::parse_host(input, opaque)) {
        // A serialised host is ASCII and parses to itself.
        for (const char c : *parsed) {
            FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
        }
        const auto again = host::parse_host(*parsed, opaque);
        FUZZ_CHECK(again.has_value() && *again == *parsed);
    }
    if (const auto ascii = host::domain_to_ascii(input)) {
        const auto again = host::domain_to_ascii(*ascii);
        FUZZ_CHECK(again.has_value() && *again == *ascii);
    }
    if (const auto v4 = host::parse_ipv4(input)) {
        FUZZ_CHECK(host::parse_ipv4(host::serialize_ipv4(*v4)) == v4);
    }
    if (const auto v6 = host::parse_ipv6(input)) {
        FUZZ_CHECK(host::parse_ipv6(host::serialize_ipv6(*v6)) == v6);
    }
    (void)host::punycode_decode(input);
    return 0;
}
