// UTS #46 ToASCII through libidn2.

#include <idn2.h>

#include <memory>

#include "../idna.hpp"

namespace fw::idna {
namespace {

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

constexpr int kFlags = IDN2_NONTRANSITIONAL;

// Converts one name. The string libidn2 allocates is owned by Idn2String, so it is freed on each
// return path. Any failure gives nullopt.
std::optional<std::string> convert(const std::string& input) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &raw, kFlags);
    Idn2String output(raw);
    if (rc != IDN2_OK || !output)
        return std::nullopt;
    return std::string(output.get());
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    if (utf8_domain.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string input(utf8_domain);
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &raw, kFlags);
    Idn2String output(raw);
    if (rc == IDN2_OK && output)
        return std::string(output.get());
    // Only a name that is too long as a whole is retried label by label; any other failure stands
    // as it is.
    if (rc != IDN2_TOO_BIG_DOMAIN)
        return std::nullopt;
    // libidn2 always enforces the DNS length limit on the whole name; the URL Standard does not. Convert the
    // labels one by one instead.
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        // For the last label, dot is npos, and substr with a count of npos takes the rest of the
        // text. For example, a..b gives the labels a, an empty one, and b.
        const std::string label = input.substr(start, dot == std::string::npos ? dot : dot - start);
        // An empty label is not converted, but the dots around it are still written, so a..b keeps
        // both of its dots.
        if (!label.empty()) {
            auto converted = convert(label);
            if (!converted)
                return std::nullopt;
            result += *converted;
        }
        if (dot == std::string::npos)
            break;
        result.push_back('.');
        start = dot + 1;
    }
    return result;
}

std::string_view implementation_name() {
    return "libidn2";
}

}  // namespace fw::idna
