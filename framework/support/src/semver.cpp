/*
 * Parses semantic version text into a Version, prints it back in canonical form, and orders two
 * versions. parse splits at the first '+', then at the first '-' of what remains. It requires
 * exactly three dot-separated numbers and validates each identifier list. The order compares the
 * three numbers, then whether a pre-release is present, then pre-release identifiers, then build
 * identifiers. As a result, two versions compare equal only when they are ==.
 */
#include "framework/semver.hpp"

#include <algorithm>
#include <limits>

namespace fw {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is not a number, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

Error version_error(std::string_view text, std::string_view why) {
    return Error{"invalid semantic version \"" + std::string(text) + "\": " + std::string(why)};
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view part, std::string_view name) {
    // Checked before all_digits so that "1..2" reports its empty minor version rather than "not a
    // number".
    if (part.empty()) {
        return version_error(text, std::string(name) + " is empty");
    }
    if (!all_digits(part)) {
        return version_error(text, std::string(name) + " is not a number");
    }
    // "0" alone is allowed; "01" is not.
    if (part.size() > 1 && part[0] == '0') {
        return version_error(text, std::string(name) + " has a leading zero");
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Guards before multiplying: value * 10 + digit fits only if value <= (max - digit) / 10.
        // With max 18446744073709551615, "...615" is accepted, but "18446744073709551616" fails at
        // its last digit, because 1844674407370955161 > (max - 6) / 10.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return version_error(text, std::string(name) + " is too large");
        }
        value = value * 10 + digit;
    }
    return value;
}

// Splits a dot-separated identifier list; numeric identifiers of a pre-release must not have leading zeros.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view list,
                                                   std::string_view name, bool strict_numbers) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = list.find('.', start);
        // With no dot left, the npos length takes the rest; otherwise the identifier ends at the
        // dot.
        const std::string_view id = list.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Catches "1.0.0-", "1.0.0-a..b" and a trailing dot, since each yields an empty piece.
        if (id.empty()) {
            return version_error(text, std::string(name) + " has an empty identifier");
        }
        if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return version_error(text, std::string(name) + " identifier \"" + std::string(id) +
                                           "\" has a character other than [0-9A-Za-z-]");
        }
        // Build metadata passes false, so "+001" is kept as written.
        if (strict_numbers && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return version_error(
                text, std::string(name) + " identifier \"" + std::string(id) + "\" has a leading zero");
        }
        out.emplace_back(id);
        if (dot == std::string_view::npos) {
            return out;
        }
        start = dot + 1;
    }
}

// Numeric identifiers compare by value (digits of any length, leading zeros ignored, then the text itself
// so that "01" and "1" stay distinct), below alphanumeric ones, which compare by bytes.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    // Identifiers are compared as strings, so numeric ones of any length compare without overflow.
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        const std::string_view a_trim =
            std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view b_trim =
            std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
        // With leading zeros gone, a shorter digit string is the smaller number: "9" < "10".
        if (a_trim.size() != b_trim.size()) {
            return a_trim.size() <=> b_trim.size();
        }
        if (auto c = a_trim.compare(b_trim); c != 0) {
            return c <=> 0;
        }
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) {
        // Numeric identifiers sort below alphanumeric ones: "1" < "alpha".
        return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(a[i], b[i]); c != 0) {
            return c;
        }
    }
    // On an equal prefix, the shorter list sorts first: "alpha" < "alpha.1".
    return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        // Dots go only between identifiers, and an empty list gives "".
        if (!out.empty()) {
            out += '.';
        }
        out += id;
    }
    return out;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
    std::string_view rest = text;
    std::string_view build_text;
    bool has_build = false;
    // Splitting at '+' first keeps a '-' inside build metadata, as in "1.0.0+a-b", in the
    // metadata.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    std::string_view pre_text;
    bool has_pre = false;
    // The first '-' starts the pre-release and later ones belong to its identifiers; "1.0.0-x-y"
    // has the single identifier "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_text = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }

    const auto dot1 = rest.find('.');
    const auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
    if (dot1 == std::string_view::npos || dot2 == std::string_view::npos ||
        rest.find('.', dot2 + 1) != std::string_view::npos) {
        return version_error(text, "expected major.minor.patch");
    }
    Version v;
    auto major = parse_number(text, rest.substr(0, dot1), "major version");
    if (!major)
        return major.error();
    auto minor = parse_number(text, rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor version");
    if (!minor)
        return minor.error();
    auto patch = parse_number(text, rest.substr(dot2 + 1), "patch version");
    if (!patch)
        return patch.error();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;

    // has_pre, not a non-empty pre_text, triggers parsing, so "1.0.0-" is rejected for its empty
    // identifier instead of reading as a plain release.
    if (has_pre) {
        auto ids = parse_identifiers(text, pre_text, "pre-release", true);
        if (!ids)
            return ids.error();
        v.pre_release = std::move(*ids);
    }
    if (has_build) {
        auto ids = parse_identifiers(text, build_text, "build metadata", false);
        if (!ids)
            return ids.error();
        v.build = std::move(*ids);
    }
    return v;
}

std::string Version::to_string() const {
    // The core numbers have no leading zeros and identifiers are kept as their text, so for any
    // text that parse accepts, parse followed by to_string gives the same text back.
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        out += "-" + join(pre_release);
    }
    if (!build.empty()) {
        out += "+" + join(build);
    }
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // Having a pre-release decides first: "1.0.0-rc" < "1.0.0".
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0)
        return c;
    // Build metadata comes last so the order stays total: "1.0.0+a" and "1.0.0+b" differ under ==,
    // so they must not compare equal.
    return compare_identifiers(a.build, b.build);
}

}  // namespace fw
