#pragma once

// The part of the URL Pattern Standard that origin grants need: constructor strings such as
// "https://host", component defaults, "*" wildcards, ":name" segment wildcards and the whole-URL test.
// Regular expression groups "(...)", groups in braces "{...}" and modifiers ("?", "+", "*" after a group)
// are not supported: such a pattern fails to compile with an error that says so.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/url.hpp"

namespace fw {

// The components of a pattern given one by one; a missing component is "*".
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
};

class UrlPattern {
  public:
    // Compiles a constructor string. Missing or empty search, hash and pathname (and the pathname "/")
    // become "*", other missing components "*", a host without a port gets the empty port.
    // A text this implementation does not support fails with a clear error.
    static Result<UrlPattern> compile(std::string_view constructor_string, bool ignore_case = false);

    // The standard's own processing of a constructor string, without the defaults above: only missing
    // components become "*" (a host without a port still gets the empty port).
    static Result<UrlPattern> compile_plain(std::string_view constructor_string, bool ignore_case = false);

    // Compiles components given one by one (no base URL).
    static Result<UrlPattern> compile(const UrlPatternInit& init, bool ignore_case = false);

    // Tests the whole URL, component by component; the port as the URL serialises it (empty for the
    // scheme's default port).
    bool test(const Url& url) const;
    bool test(std::string_view url) const;  // parses, false when the text is no URL
    // Tests only the protocol, hostname and port: false when no URL of that origin can pass test().
    bool test_origin(const Url& url) const;

    const std::string& source() const { return source_; }
    // Component patterns after compilation (canonical pattern strings): protocol, username, password,
    // hostname, port, pathname, search, hash. Empty for an unknown name.
    const std::string& component(std::string_view name) const;

  private:
    static Result<UrlPattern> compile_init(const std::array<std::optional<std::string>, 8>& components,
                                           std::string source, bool ignore_case);

    std::string source_;
    struct Components;
    std::shared_ptr<const Components> components_;
};

}  // namespace fw
