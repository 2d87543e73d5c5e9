#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace desktop {

// A page command's arguments: a JSON value (normally an object) or raw bytes.
using CommandArguments = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// How a JSON value is named in a type-mismatch text: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}".
std::string type_mismatch_text(const nlohmann::json& found, std::string_view expected);

// A required boolean page argument. The error is the full rejection text of the call.
fw::Result<bool> read_required_bool(const CommandArguments& arguments, std::string_view command,
                                    std::string_view key);

// An optional string page argument: a missing key or null is absent. The error is the full rejection text.
fw::Result<std::optional<std::string>> read_optional_string(const CommandArguments& arguments,
                                                            std::string_view command, std::string_view key);

}  // namespace desktop
