// UTS #46 ToASCII through libidn2.
//
// libidn2 always applies two checks that the URL Standard's settings turn off: the DNS length limit of the
// whole name and of each label (VerifyDnsLength) and the hyphen rules (CheckHyphens: no "--" in the third and
// fourth place, no hyphen at either end). Names that fail only those are converted again label by label:
// ASCII labels are only lower-cased, and in the others underscores stand in for hyphens (same bidi behaviour,
// no mapping) and are put back afterwards.

#include <idn2.h>

#include <memory>

#include "../host.hpp"
#include "../idna.hpp"
#include "../url_text.hpp"

namespace fw::idna {
namespace {

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};
using Idn2String = std::unique_ptr<char, Idn2Free>;

constexpr int kFlags = IDN2_NONTRANSITIONAL;

struct Converted {
    int rc;
    std::string text;
};

Converted convert(const std::string& input) {
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &raw, kFlags);
    Idn2String output(raw);
    if (rc != IDN2_OK || !output)
        return {rc == IDN2_OK ? IDN2_MALLOC : rc, std::string()};
    return {IDN2_OK, std::string(output.get())};
}

bool is_hyphen_error(int rc) {
    return rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND;
}

// Puts hyphens back where underscores stood in for them, in every label of a converted name.
std::optional<std::string> restore_hyphens(std::string_view converted) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = converted.find('.', start);
        std::string label(converted.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (url_detail::starts_with_ascii_ci(label, "xn--")) {
            auto decoded = url_detail::punycode_decode(std::string_view(label).substr(4));
            if (!decoded)
                return std::nullopt;
            for (char32_t& cp : *decoded) {
                if (cp == U'_')
                    cp = U'-';
            }
            auto encoded = url_detail::punycode_encode(*decoded);
            if (!encoded)
                return std::nullopt;
            label = "xn--" + *encoded;
        } else {
            for (char& c : label) {
                if (c == '_')
                    c = '-';
            }
        }
        result += label;
        if (dot == std::string_view::npos)
            return result;
        result.push_back('.');
        start = dot + 1;
    }
}

std::optional<std::string> convert_label(const std::string& label) {
    if (label.empty())
        return std::string();
    if (url_detail::is_ascii(label) && !url_detail::starts_with_ascii_ci(label, "xn--")) {
        std::string lower = label;  // the only mapping an ASCII label gets; no length limit
        for (char& c : lower)
            c = url_detail::to_ascii_lower(c);
        return lower;
    }
    Converted converted = convert(label);
    if (converted.rc == IDN2_OK)
        return converted.text;
    if (!is_hyphen_error(converted.rc) || label.find('_') != std::string::npos)
        return std::nullopt;
    std::string substituted = label;
    for (char& c : substituted) {
        if (c == '-')
            c = '_';
    }
    converted = convert(substituted);
    if (converted.rc != IDN2_OK)
        return std::nullopt;
    return restore_hyphens(converted.text);
}

}  // namespace

std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    if (utf8_domain.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string input(utf8_domain);
    const Converted whole = convert(input);
    if (whole.rc == IDN2_OK)
        return whole.text;
    if (whole.rc != IDN2_TOO_BIG_DOMAIN && whole.rc != IDN2_TOO_BIG_LABEL && !is_hyphen_error(whole.rc))
        return std::nullopt;
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        auto label = convert_label(input.substr(start, dot == std::string::npos ? dot : dot - start));
        if (!label)
            return std::nullopt;
        result += *label;
        if (dot == std::string::npos)
            return result;
        result.push_back('.');
        start = dot + 1;
    }
}

std::string_view implementation_name() {
    return "libidn2";
}

}  // namespace fw::idna
