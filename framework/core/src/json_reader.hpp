#pragma once

// A bounded JSON reader for untrusted text. It reads strict JSON (RFC 8259, strings in valid UTF-8, an
// optional UTF-8 byte order mark before the value) into the same values as nlohmann's own parser, with two
// caps checked as it goes: how deep objects and arrays nest (the outermost one included) and how many
// objects, arrays, strings and object keys the value holds (each is one allocation to build and one to free).
// It stops at the first value beyond a cap or the first error; a text is read once, and long strings are
// copied in whole runs.
//
// An escaped lone UTF-16 surrogate ("\ud800" without its partner) reads as U+FFFD. Of an object's repeated
// keys the last one counts. Numbers read as nlohmann reads them: an integer that fits as a signed (negative)
// or unsigned (otherwise) 64-bit number, else a double; a number too large for a double is an error.

#include <cstddef>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace fw::detail {

struct JsonLimits {
    std::size_t max_depth = 0;
    std::size_t max_items = 0;
};

enum class JsonReadError {
    Syntax,   // not one well-formed JSON value
    TooDeep,  // objects and arrays nested deeper than max_depth
    TooMany,  // more than max_items objects, arrays, strings and keys
};

[[nodiscard]] std::variant<nlohmann::json, JsonReadError> read_bounded_json(std::string_view text,
                                                                            JsonLimits limits);

}  // namespace fw::detail
