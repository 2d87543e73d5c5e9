// Domain to ASCII: an ASCII fast path and the platform's UTS #46 processing for everything else, and the
// Punycode decoder for the one rule that the platforms leave out.

#include <algorithm>
#include <limits>
#include <vector>

#include "host.hpp"
#include "idna.hpp"
#include "url_text.hpp"

namespace fw::url_detail {
namespace {

// The RFC 3492 Punycode parameters.
constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();

// Bias adaptation: damps delta by 700 on the first call and halves it otherwise, scales it by the
// number of code points, then counts base steps. Example: delta 1000, two points, not first: 500,
// then 750, one division by 35 gives 21 with k 36, and the result is 36 + 756 / 59 = 48.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
    delta = first_time ? delta / kDamp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (((kBase - kTMin + 1) * delta) / (delta + kSkew));
}

// Letters give 0 to 25 in either case, digits give 26 to 35, and anything else gives -1, which
// fails decoding.
int decode_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    return -1;
}

// Clamps k - bias to the range 1 to 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_ascii_lower(c);
    return out;
}

// Matches only text of exactly four code points equal to "xn--" ignoring ASCII case; non-ASCII
// never matches.
bool is_ascii_ace_prefix(std::u32string_view text) {
    const std::u32string_view prefix = U"xn--";
    if (text.size() != prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char32_t lower = (text[i] >= U'A' && text[i] <= U'Z') ? text[i] + (U'a' - U'A') : text[i];
        if (lower != prefix[i])
            return false;
    }
    return true;
}

// With CheckHyphens false, UTS #46 refuses a label that is Punycode for one beginning with "xn--". The
// platforms' IDNA libraries check only for hyphens in the third and fourth place there, which the URL
// Standard's settings ignore, so the rule is checked on their output.
bool has_label_decoding_to_ace_prefix(std::string_view ascii_domain) {
    std::size_t start = 0;
    // The <= bound also visits the empty label after a trailing dot; std::min turns a missing dot
    // into the end of the text, so the last pass sets start past size().
    while (start <= ascii_domain.size()) {
        const std::size_t dot = std::min(ascii_domain.find('.', start), ascii_domain.size());
        const std::string_view label = ascii_domain.substr(start, dot - start);
        if (starts_with_ascii_ci(label, "xn--")) {
            // Only the part after the four-character prefix is Punycode.
            const auto decoded = punycode_decode(label.substr(4));
            if (decoded && decoded->size() >= 4 && is_ascii_ace_prefix(decoded->substr(0, 4)))
                return true;
        }
        start = dot + 1;
    }
    return false;
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    // Everything before the last hyphen is copied as basic code points and must be ASCII; with no
    // hyphen the whole input is digits.
    const std::size_t delimiter = input.rfind('-');
    std::size_t in = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t j = 0; j < delimiter; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80)
                return std::nullopt;
            output.push_back(static_cast<unsigned char>(input[j]));
        }
        in = delimiter + 1;
    }
    while (in < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        // Reads one variable-length integer; each digit is weighted by w, and the checks before
        // the add and the multiply keep the 32-bit values from wrapping.
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size())
                return std::nullopt;
            const int digit_value = decode_digit(input[in++]);
            if (digit_value < 0)
                return std::nullopt;
            const auto digit = static_cast<std::uint32_t>(digit_value);
            if (digit > (kMaxInt - i) / w)
                return std::nullopt;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return std::nullopt;
            w *= kBase - t;
        }
        // Counts the code point about to be inserted.
        const auto length = static_cast<std::uint32_t>(output.size() + 1);
        // old_i is 0 only on the first pass, since i is at least 1 after every insertion.
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > kMaxInt - n)
            return std::nullopt;
        // i / length full wraps advance the code point, and the remainder is the insertion
        // position.
        n += i / length;
        i %= length;
        // Values past U+10FFFF and surrogates are refused.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // An ASCII domain is only lower-cased, "xn--" labels included; anything else goes through UTS #46.
    std::string result;
    // An ASCII domain skips the platform mapping entirely, so its "xn--" labels are not checked or
    // decoded.
    if (is_ascii(domain)) {
        result = ascii_lower(domain);
    } else {
        auto mapped = idna::to_ascii(domain);
        // The platform output is also checked for a label that decodes to an "xn--" prefix.
        if (!mapped || has_label_decoding_to_ace_prefix(*mapped))
            return std::nullopt;
        result = ascii_lower(*mapped);
    }
    // An empty input or mapping result fails.
    if (result.empty())
        return std::nullopt;
    // The check runs on both paths, so a "%" or control byte left after decoding fails here.
    for (char c : result) {
        if (is_forbidden_domain_code_point(c))
            return std::nullopt;
    }
    return result;
}

}  // namespace fw::url_detail
