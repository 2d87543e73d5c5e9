/*
 * Parses JSON text into an nlohmann::json value by recursive descent over a string view, bounded
 * by JsonLimits. Each object or array adds a level of nesting, and objects, arrays, strings and
 * keys each count toward max_items. A syntax, depth or count failure records only the first error
 * and unwinds through false returns, and read then returns that error. Strings must be valid UTF-8
 * and have their escapes decoded; integers that fit 64 bits stay integers, and other numbers
 * become finite doubles.
 */
#include "json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "framework/utf8.hpp"
#include "json_plain_run.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

class Reader {
  public:
    Reader(std::string_view text, JsonLimits limits) : text_(text), limits_(limits) {}

    // After the value only white space may remain, so text such as 1 2 is a syntax error.
    std::variant<json, JsonReadError> read() {
        // A byte order mark may come first; a byte that starts one must be one.
        if (!text_.empty() && static_cast<unsigned char>(text_[0]) == 0xEF) {
            if (!text_.starts_with("\xEF\xBB\xBF")) {
                return JsonReadError::Syntax;
            }
            at_ = 3;
        }
        json value;
        if (!read_value(value)) {
            return *error_;
        }
        skip_space();
        if (at_ != text_.size()) {
            return JsonReadError::Syntax;
        }
        return value;
    }

  private:
    // Keeps the first error, which is the innermost cause, since nested readers fail before their
    // callers.
    bool fail(JsonReadError error) {
        if (!error_) {
            error_ = error;
        }
        return false;
    }

    // Numbers, true, false and null are never counted; only strings, keys, objects and arrays add
    // to items_.
    bool counted() { return ++items_ <= limits_.max_items || fail(JsonReadError::TooMany); }

    // Only the four JSON white-space bytes are skipped.
    void skip_space() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++at_;
        }
    }

    // Skips white space and takes the next character if it is c.
    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool read_value(json& out) {
        skip_space();
        if (at_ == text_.size()) {
            return fail(JsonReadError::Syntax);
        }
        // Any first byte not matched below goes to read_number, which rejects it unless it begins
        // a number.
        switch (text_[at_]) {
            case '{':
                return read_object(out);
            case '[':
                return read_array(out);
            case '"': {
                std::string text;
                if (!read_string(text) || !counted()) {
                    return false;
                }
                out = std::move(text);
                return true;
            }
            case 't':
                return read_word("true", json(true), out);
            case 'f':
                return read_word("false", json(false), out);
            case 'n':
                return read_word("null", json(nullptr), out);
            default:
                return read_number(out);
        }
    }

    bool read_word(std::string_view word, json value, json& out) {
        if (text_.substr(at_, word.size()) != word) {
            return fail(JsonReadError::Syntax);
        }
        at_ += word.size();
        out = std::move(value);
        return true;
    }

    // Opens an object or array at text_[at_]: the depth, then the count.
    bool open() {
        // Depth is checked before the count, so an over-deep value reports TooDeep even when the
        // count is also past its limit.
        ++at_;
        if (++depth_ > limits_.max_depth) {
            return fail(JsonReadError::TooDeep);
        }
        return counted();
    }

    // An empty object closes straight away. Otherwise each member needs a quoted key, a colon and
    // a value, and a repeated key keeps the later value.
    bool read_object(json& out) {
        if (!open()) {
            return false;
        }
        out = json::object();
        auto& members = *out.get_ptr<json::object_t*>();
        if (!take('}')) {
            do {
                std::string key;
                skip_space();
                if (at_ == text_.size() || text_[at_] != '"') {
                    return fail(JsonReadError::Syntax);
                }
                if (!read_string(key) || !counted()) {
                    return false;
                }
                if (!take(':')) {
                    return fail(JsonReadError::Syntax);
                }
                json value;
                if (!read_value(value)) {
                    return false;
                }
                members[std::move(key)] = std::move(value);
            } while (take(','));
            if (!take('}')) {
                return fail(JsonReadError::Syntax);
            }
        }
        // Depth unwinds only on success; after a failure the whole read is abandoned, so the stale
        // depth is never used.
        --depth_;
        return true;
    }

    bool read_array(json& out) {
        if (!open()) {
            return false;
        }
        out = json::array();
        auto& items = *out.get_ptr<json::array_t*>();
        if (!take(']')) {
            do {
                // Each item is built in place at the back of the array rather than read into a
                // temporary first.
                items.emplace_back();
                if (!read_value(items.back())) {
                    return false;
                }
            } while (take(','));
            if (!take(']')) {
                return fail(JsonReadError::Syntax);
            }
        }
        --depth_;
        return true;
    }

    // The UTF-16 code unit of the four hexadecimal digits at text_[at], or nullopt.
    std::optional<unsigned> hex_unit(std::size_t at) const {
        // Four bytes must remain. from_chars in base 16 must consume all four, and a leading sign
        // is refused, so only four hexadecimal digits pass.
        if (at + 4 > text_.size()) {
            return std::nullopt;
        }
        unsigned unit = 0;
        const char* const first = text_.data() + at;
        const auto [end, error] = std::from_chars(first, first + 4, unit, 16);
        if (error != std::errc() || end != first + 4 || first[0] == '+' || first[0] == '-') {
            return std::nullopt;
        }
        return unit;
    }

    // The escape after a backslash at text_[at_ - 1], appended to out.
    bool read_escape(std::string& out) {
        if (at_ == text_.size()) {
            return fail(JsonReadError::Syntax);
        }
        const char c = text_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return fail(JsonReadError::Syntax);
        }
        const std::optional<unsigned> unit = hex_unit(at_);
        if (!unit) {
            return fail(JsonReadError::Syntax);
        }
        at_ += 4;
        char32_t code_point = *unit;
        if (is_high_surrogate(*unit)) {
            const bool escape_follows =
                at_ + 2 <= text_.size() && text_[at_] == '\\' && text_[at_ + 1] == 'u';
            const std::optional<unsigned> next = escape_follows ? hex_unit(at_ + 2) : std::nullopt;
            if (next && is_low_surrogate(*next)) {
                code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*next - 0xDC00);
                at_ += 6;
            } else {
                code_point = 0xFFFD;
            }
        } else if (is_low_surrogate(*unit)) {
            code_point = 0xFFFD;
        }
        append_utf8(out, code_point);
        return true;
    }

    // The string whose opening quote is at text_[at_]; its text appended to out in runs between escapes.
    bool read_string(std::string& out) {
        ++at_;
        // run marks where the current stretch of unescaped text began, so plain bytes are appended
        // in bulk at the next quote or escape.
        std::size_t run = at_;
        const std::size_t size = text_.size();
        for (;;) {
            // plain_run_end stops at a quote, a backslash, a control byte or any byte of 0x80 and
            // above.
            at_ = plain_run_end(text_, at_);
            if (at_ == size) {
                return fail(JsonReadError::Syntax);
            }
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                out.append(text_.data() + run, at_ - run);
                ++at_;
                return true;
            }
            if (c == '\\') {
                out.append(text_.data() + run, at_ - run);
                ++at_;
                if (!read_escape(out)) {
                    return false;
                }
                run = at_;
            } else if (c < 0x20) {
                return fail(JsonReadError::Syntax);
            } else if (!next_code_point(text_, at_).valid) {
                return fail(JsonReadError::Syntax);
            }
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool read_number(json& out) {
        const std::size_t first = at_;
        const auto digits = [this] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ - from;
        };
        const bool negative = at_ < text_.size() && text_[at_] == '-';
        at_ += negative ? 1 : 0;
        const std::size_t integer_at = at_;
        const std::size_t integer_digits = digits();
        // A lone 0 is allowed, but a leading zero before more digits is not, so 0 and 10 pass
        // while 01 and -01 fail.
        if (integer_digits == 0 || (integer_digits > 1 && text_[integer_at] == '0')) {
            return fail(JsonReadError::Syntax);
        }
        bool integer = true;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            integer = false;
            if (digits() == 0) {
                return fail(JsonReadError::Syntax);
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            integer = false;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (digits() == 0) {
                return fail(JsonReadError::Syntax);
            }
        }
        const char* const begin = text_.data() + first;
        const char* const end = text_.data() + at_;
        // For example, 18446744073709551615 reads as an unsigned integer, while
        // 18446744073709551616 and -9223372036854775809 are out of range and fall through to the
        // double path.
        if (integer) {
            // An integer that fits 64 bits stays one; a larger one reads as a double.
            if (negative) {
                std::int64_t value = 0;
                if (std::from_chars(begin, end, value).ec == std::errc()) {
                    out = value;
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(begin, end, value).ec == std::errc()) {
                    out = value;
                    return true;
                }
            }
        }
        double value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        // Out of range means too large or too small, and overflows tells the two apart: 1e400 is a
        // syntax error, while 123e-330 becomes zero and keeps its sign.
        if (error == std::errc::result_out_of_range) {
            if (overflows(begin, end)) {
                return fail(JsonReadError::Syntax);
            }
            value = negative ? -0.0 : 0.0;  // below the smallest double: it rounds to zero
        } else if (error != std::errc() || stop != end || !std::isfinite(value)) {
            return fail(JsonReadError::Syntax);
        }
        out = value;
        return true;
    }

    // Whether a number out of a double's range is too large (rather than too small): its first significant
    // digit stands at 10^0 or above.
    static bool overflows(const char* begin, const char* end) {
        // The integer part fixes the position once its length is known: in 123 the 1 lies at 10^2,
        // and in 0.005 the fraction loop finds the 5 at 10^-3.
        long long position = 0;  // of the first significant digit, as a power of ten
        bool found = false;
        long long integer_digits = 0;
        const char* p = begin + (*begin == '-' ? 1 : 0);
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++integer_digits) {
            if (!found && *p != '0') {
                found = true;
                position = -integer_digits;  // corrected by the number of integer digits below
            }
        }
        if (found) {
            position += integer_digits - 1;
        }
        if (p < end && *p == '.') {
            long long place = -1;
            for (++p; p < end && *p >= '0' && *p <= '9'; ++p, --place) {
                if (!found && *p != '0') {
                    found = true;
                    position = place;
                }
            }
        }
        long long exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool minus = *p == '-';
            p += (*p == '-' || *p == '+') ? 1 : 0;
            for (; p < end; ++p) {
                // The exponent is clamped at one billion so long digit strings cannot overflow
                // long long; the clamp lies far past any double's range, so the outcome is
                // unchanged.
                exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1'000'000'000);
            }
            exponent = minus ? -exponent : exponent;
        }
        // For 123e-330 this is 2 - 330 = -328, below zero, so the value counts as too small.
        return found && position + exponent >= 0;
    }

    std::string_view text_;
    JsonLimits limits_;
    // at_ is the read position that every reader advances; depth_ counts open containers and
    // items_ the counted values so far.
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    std::size_t items_ = 0;
    std::optional<JsonReadError> error_;
};

}  // namespace

// Each call makes a fresh Reader, so no position, depth or count carries over between texts.
std::variant<json, JsonReadError> read_bounded_json(std::string_view text, JsonLimits limits) {
    return Reader(text, limits).read();
}

}  // namespace fw::detail
