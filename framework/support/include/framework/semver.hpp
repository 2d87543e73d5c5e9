#pragma once

// Semantic Versioning 2.0.0: strict parse, canonical print and a total order.
//
// Order: major, minor and patch numerically; a version with pre-release identifiers sorts below the same
// version without; pre-release identifiers compare one by one (numeric ones numerically and below
// alphanumeric ones, alphanumeric ones by ASCII byte order, a shorter list below a longer one that it
// begins). Versions that differ only in build metadata then compare by it, with the same identifier rules
// and no metadata lowest, so that the order is total and agrees with ==.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Rejects leading zeros in the three numbers and in numeric pre-release identifiers, empty identifiers,
    // characters other than ASCII letters, digits and "-" in identifiers, numbers beyond 64 bits, and any
    // other text (a leading "v", spaces, missing parts).
    static Result<Version> parse(std::string_view text);

    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

}  // namespace fw
