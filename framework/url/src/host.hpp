#pragma once

// The URL Standard's host parser. Hosts are kept in their serialised form: a domain or opaque host as text,
// an IPv4 address in dotted decimal, an IPv6 address in brackets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::url_detail {

// Parses input (UTF-8, still percent-encoded) as a host; nullopt is failure. is_opaque is true for URLs of
// non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with the URL Standard's settings (beStrict false); nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
bool ends_in_a_number(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

// RFC 3492 Punycode decoding; nullopt on bad input or overflow.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace fw::url_detail
