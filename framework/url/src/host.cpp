/*
 * Parses a host string into its serialised form, with nullopt for every failure. A bracketed input
 * must be an IPv6 address; a host of an opaque URL is only checked for forbidden characters and
 * percent-encoded. Any other host is percent-decoded, repaired to valid UTF-8 and mapped to ASCII
 * as a domain, then read as IPv4 when its last label is a number.
 */
#include "host.hpp"

#include "percent_encoding.hpp"
#include "url_text.hpp"

namespace fw::url_detail {
namespace {

// Any forbidden host code point fails; "%" is allowed and kept, and only bytes in the C0 control
// set are percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(c))
            return std::nullopt;
    }
    return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // The size check rejects a lone "[", for which size() - 2 would wrap.
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque)
        return parse_opaque_host(input);

    std::string domain = percent_decode(input);
    // Percent-decoding can produce invalid UTF-8, which is replaced with U+FFFD before domain
    // mapping.
    if (!is_valid_utf8(domain))
        domain = to_valid_utf8(domain);
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return std::nullopt;
    // Once the last label looks numeric, the whole host must be IPv4; "example.1" fails here
    // instead of becoming a domain.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address)
            return std::nullopt;
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace fw::url_detail
