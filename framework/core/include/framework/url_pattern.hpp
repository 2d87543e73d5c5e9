#pragma once

// The part of the URL Pattern Standard that origin grants need: constructor strings such as
// "https://host", component defaults, "*" wildcards and the whole-URL test.

#include <memory>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/url.hpp"

namespace fw {

class UrlPattern {
  public:
    // Compiles a constructor string. Missing or empty search, hash and pathname (and the pathname "/")
    // become "*", other missing components "*", a host without a port gets the empty port.
    // A text this implementation does not support fails with a clear error.
    static Result<UrlPattern> compile(std::string_view constructor_string, bool ignore_case = false);

    bool test(const Url& url) const;
    bool test(std::string_view url) const;  // parses, false when the text is no URL

    const std::string& source() const { return source_; }
    // Component patterns after compilation: protocol, username, password, hostname, port, pathname, search,
    // hash.
    const std::string& component(std::string_view name) const;

  private:
    std::string source_;
    // Implementation state is the owner's choice.
    struct Components;
    std::shared_ptr<const Components> components_;
};

}  // namespace fw
