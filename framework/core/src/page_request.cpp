/*
 * Turns a page request's JSON text into command arguments. The text is read under depth and item
 * caps and must be an object; a "bytes" key, checked as a byte array, takes precedence over
 * "args", and a request with neither gives an empty object. Every error text starts with the same
 * prefix.
 */
#include "page_request.hpp"

#include <variant>
#include <vector>

#include "framework/backend.hpp"
#include "json_reader.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "invalid page command: ";

Error invalid(std::string_view what) {
    return Error{std::string(kPrefix) + std::string(what)};
}

Result<std::vector<std::uint8_t>> bytes_of(const json& bytes) {
    // Built once up front, so every failing branch below returns the same text.
    const Error error = invalid("bytes must be an array of numbers 0 to 255");
    if (!bytes.is_array()) {
        return error;
    }
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes.size());
    for (const json& byte : bytes) {
        // is_number_unsigned is false for negative and fractional numbers; 256 then fails the
        // range check, while 255 becomes the byte 0xFF.
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
            return error;
        }
        raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    return raw;
}

}  // namespace

std::string request_too_large_text() {
    // The static_assert ties the wording to the constant: changing the limit stops the build until
    // the text is changed too.
    static_assert(kMaxPageMessageBytes == 1024 * 1024, "the text names the limit");
    return std::string(kPrefix) + "the request is larger than 1 MiB";
}

std::string requests_in_flight_text() {
    static_assert(kMaxPageBytesInFlight == 16 * 1024 * 1024, "the text names the limit");
    return std::string(kPrefix) + "more than 16 MiB of the web view's requests are waiting to be handled";
}

Result<InvokeArgs> parse_page_request(std::string_view text) {
    std::variant<json, JsonReadError> read =
        read_bounded_json(text, JsonLimits{kMaxRequestDepth, kMaxRequestItems});
    if (const JsonReadError* error = std::get_if<JsonReadError>(&read)) {
        // A syntax error falls through to the not-an-object text, so malformed text and a
        // non-object value read alike to the page.
        switch (*error) {
            case JsonReadError::TooDeep:
                return invalid("the request is nested deeper than " + std::to_string(kMaxRequestDepth) +
                               " levels");
            case JsonReadError::TooMany:
                return invalid("the request holds more than " + std::to_string(kMaxRequestItems) +
                               " objects, arrays and strings");
            case JsonReadError::Syntax:
                break;
        }
        return invalid("the request is not a JSON object");
    }
    json& request = std::get<json>(read);
    if (!request.is_object()) {
        return invalid("the request is not a JSON object");
    }
    // When "bytes" is present, "args" is ignored even if it is also present, and an invalid
    // "bytes" rejects the request instead of falling back to "args".
    if (auto bytes = request.find("bytes"); bytes != request.end()) {
        Result<std::vector<std::uint8_t>> raw = bytes_of(*bytes);
        if (!raw) {
            return raw.error();
        }
        return InvokeArgs(std::move(*raw));
    }
    if (auto args = request.find("args"); args != request.end()) {
        // The value is moved out of the parsed document, which is discarded on return.
        return InvokeArgs(std::move(*args));
    }
    return InvokeArgs(json::object());
}

}  // namespace fw::detail
