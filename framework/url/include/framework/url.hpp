#pragma once

// WHATWG URL Standard: the basic URL parser, serialisation and origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class Url {
  public:
    // The getters of the standard's URL API, each serialised as the API returns it.
    std::string href() const;
    std::string origin() const;    // "null" for an opaque origin
    std::string protocol() const;  // scheme followed by ":"
    std::string username() const;
    std::string password() const;
    std::string host() const;  // host and ":port" when a port is set
    std::string hostname() const;
    std::string port() const;  // "" when the port is the scheme's default or absent
    std::string pathname() const;
    std::string search() const;  // "" or "?" + query
    std::string hash() const;    // "" or "#" + fragment

    const std::string& scheme() const { return scheme_; }  // lower-case, without ":"
    bool is_special() const;
    // nullopt when the URL has no port or the scheme's default port: two URLs have the same port exactly
    // when their port_number() values are equal.
    std::optional<std::uint16_t> port_number() const { return port_; }
    bool has_opaque_path() const { return opaque_path_.has_value(); }

  private:
    friend class UrlParser;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;  // serialised host
    std::optional<std::uint16_t> port_;
    std::vector<std::string> path_;
    std::optional<std::string> opaque_path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Parses input (UTF-8) against an optional base URL; nullopt is the standard's failure. Invalid UTF-8 reads
// as U+FFFD. Domains go through UTS #46 ToASCII (ICU on Linux, IdnToAscii on Windows).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme ("http" -> 80, ...), nullopt for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace fw
