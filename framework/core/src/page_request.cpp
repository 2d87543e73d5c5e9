#include "page_request.hpp"

#include <optional>
#include <vector>

#include "framework/backend.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "invalid page command: ";

Error invalid(std::string_view what) {
    return Error{std::string(kPrefix) + std::string(what)};
}

// The UTF-16 code unit of four hexadecimal digits at text[at], or nullopt.
std::optional<unsigned> hex_unit(const std::string& text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Rewrites the escape of every lone surrogate inside a string into "\ufffd" (the same length). Anything that
// is not valid JSON is left for the parser to refuse.
void replace_lone_surrogate_escapes(std::string& text) {
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            in_string = !in_string;
            continue;
        }
        if (!in_string || c != '\\') {
            continue;
        }
        if (i + 1 >= text.size() || text[i + 1] != 'u') {
            ++i;  // a one-character escape such as \" or \\ .
            continue;
        }
        const std::optional<unsigned> unit = hex_unit(text, i + 2);
        if (!unit) {
            ++i;
            continue;
        }
        if (is_high_surrogate(*unit) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
            const std::optional<unsigned> next = hex_unit(text, i + 8);
            if (next && is_low_surrogate(*next)) {
                i += 11;  // a pair: both escapes stay
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            text.replace(i, 6, "\\ufffd");
        }
        i += 5;
    }
}

// Builds the request's value while counting what it allocates and how deep it nests; stops at the first value
// beyond a cap.
class BoundedBuilder {
  public:
    json root;
    std::optional<Error> refused;

    bool null() { return add(json(nullptr)); }
    bool boolean(bool value) { return add(json(value)); }
    bool number_integer(json::number_integer_t value) { return add(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return add(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(json(value)); }
    bool string(json::string_t& value) { return counted() && add(json(std::move(value))); }
    bool binary(json::binary_t&) { return refuse(invalid("the request is not a JSON object")); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& value) {
        key_ = std::move(value);
        return counted();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return refuse(invalid("the request is not a JSON object"));
    }

  private:
    bool refuse(Error error) {
        if (!refused) {
            refused = std::move(error);
        }
        return false;
    }

    bool counted() {
        if (++items_ > kMaxRequestItems) {
            return refuse(invalid("the request holds more than " + std::to_string(kMaxRequestItems) +
                                  " objects, arrays and strings"));
        }
        return true;
    }

    // Places a value in the innermost open container (or as the root); gives where it now lives.
    json* place(json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool add(json value) {
        place(std::move(value));
        return true;
    }

    bool open(json container) {
        if (open_.size() + 1 > kMaxRequestDepth) {
            return refuse(
                invalid("the request is nested deeper than " + std::to_string(kMaxRequestDepth) + " levels"));
        }
        if (!counted()) {
            return false;
        }
        // Only the innermost open container grows, so the pointers to the outer ones stay valid.
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    std::vector<json*> open_;
    json::string_t key_;
    std::size_t items_ = 0;
};

Result<std::vector<std::uint8_t>> bytes_of(const json& bytes) {
    const Error error = invalid("bytes must be an array of numbers 0 to 255");
    if (!bytes.is_array()) {
        return error;
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes.size());
    for (const json& byte : bytes) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
            return error;
        }
        raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return raw;
}

}  // namespace

std::string request_too_large_text() {
    static_assert(kMaxPageMessageBytes == 1024 * 1024, "the text names the limit");
    return std::string(kPrefix) + "the request is larger than 1 MiB";
}

std::string requests_in_flight_text() {
    static_assert(kMaxPageBytesInFlight == 16 * 1024 * 1024, "the text names the limit");
    return std::string(kPrefix) + "more than 16 MiB of the web view's requests are waiting to be handled";
}

Result<InvokeArgs> parse_page_request(std::string text) {
    replace_lone_surrogate_escapes(text);
    BoundedBuilder builder;
    const bool parsed = json::sax_parse(text, &builder);
    if (!parsed || builder.refused) {
        return builder.refused ? *builder.refused : invalid("the request is not a JSON object");
    }
    json& request = builder.root;
    if (!request.is_object()) {
        return invalid("the request is not a JSON object");
    }
    if (auto bytes = request.find("bytes"); bytes != request.end()) {
        Result<std::vector<std::uint8_t>> raw = bytes_of(*bytes);
        if (!raw) {
            return raw.error();
        }
        return InvokeArgs(std::move(*raw));
    }
    if (auto args = request.find("args"); args != request.end()) {
        return InvokeArgs(std::move(*args));
    }
    return InvokeArgs(json::object());
}

}  // namespace fw::detail
