#pragma once

// JSON text of a value, byte for byte as nlohmann's dump() without indentation, ASCII escapes or a sort of
// its own (dump(-1, ' ', false, error_handler_t::replace)): strings in valid UTF-8 are copied in whole runs
// between the characters that need an escape; a string that is not valid UTF-8 is left to nlohmann, which
// replaces what is malformed.

#include <string>

#include <nlohmann/json.hpp>

namespace fw::detail {

void append_json(std::string& out, const nlohmann::json& value);

[[nodiscard]] inline std::string json_text(const nlohmann::json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace fw::detail
