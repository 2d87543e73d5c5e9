/*
 * Builds the error text for command arguments that the page sends over IPC, in a fixed shape:
 * "invalid args `key` for command `name`: " followed by the failure. The two readers first require
 * a JSON payload rather than raw bytes, then look the key up in an object, then check its type.
 * describe_json_value and type_mismatch_text name a wrong value by its kind and, for scalars, its
 * exact value.
 */
#include "desktop/command_arguments.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace desktop {
namespace {

// The received text in double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
    // Bytes of 0x80 and above are copied unchanged, so UTF-8 text keeps its characters.
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(byte));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Shortest text that reads back as the same double, in plain decimal notation, with ".0" for whole numbers.
std::string float_text(double value) {
    // NaN and the infinities have no fixed decimal form, so they get fixed words instead.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[512];
    // to_chars with a format but no precision gives the shortest round-trip digits. 512 bytes has
    // room for the longest fixed form of a double: about 309 integer digits, or a fraction that
    // runs past 320 places. If it still fails, to_string's six-decimal text is used.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    // A whole number has no point in fixed form, e.g. 2.0 gives "2" and then "2.0", and 1e21 gives
    // twenty-one digits followed by ".0".
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

// The shared prefix of every rejection; key and command are inserted as given, between backticks.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view failure) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += failure;
    return text;
}

// The failure text used when the call carried raw bytes instead of JSON.
std::string bytes_payload_text(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text += command;
    text += " expected a value for key ";
    text += key;
    text += " but the IPC call used a bytes payload";
    return text;
}

// The value under key, or nullptr when the arguments are not an object or lack the key.
const nlohmann::json* find_key(const nlohmann::json& arguments, std::string_view key) {
    // Arrays, strings and other non-objects have no keys, so a required key on them reads as
    // missing rather than as a type error. Lookup is exact and case-sensitive.
    if (!arguments.is_object()) {
        return nullptr;
    }
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

}  // namespace

// Scalars name their value, e.g. integer `-7` or boolean `false`. Arrays and objects are named
// only by kind. Negative integers are stored signed and large ones unsigned, so both branches are
// needed to print 18446744073709551615 in full.
std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case nlohmann::json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        // Any other value type, such as a binary value, is reported as bytes.
        default:
            return "bytes";
    }
}

std::string type_mismatch_text(const nlohmann::json& found, std::string_view expected) {
    std::string text = "invalid type: ";
    text += describe_json_value(found);
    text += ", expected ";
    text += expected;
    return text;
}

// Checks run in a fixed order: payload kind, then key presence, then type. So {"on":1} fails on
// type, while [true] fails as a missing key.
fw::Result<bool> read_required_bool(const CommandArguments& arguments, std::string_view command,
                                    std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&arguments);
    if (json == nullptr) {
        return fw::Error{invalid_args(key, command, bytes_payload_text(command, key))};
    }
    const nlohmann::json* value = find_key(*json, key);
    if (value == nullptr) {
        std::string missing = "command ";
        missing += command;
        missing += " missing required key ";
        missing += key;
        return fw::Error{invalid_args(key, command, missing)};
    }
    // No truthiness is applied: 1, "true" and null are all rejected with their description.
    if (!value->is_boolean()) {
        return fw::Error{invalid_args(key, command, type_mismatch_text(*value, "a boolean"))};
    }
    return value->get<bool>();
}

// Unlike read_required_bool, a missing key, an explicit null, or arguments that are not an object
// all succeed with an empty optional. Only a present value of the wrong type is an error.
fw::Result<std::optional<std::string>> read_optional_string(const CommandArguments& arguments,
                                                            std::string_view command, std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&arguments);
    if (json == nullptr) {
        return fw::Error{invalid_args(key, command, bytes_payload_text(command, key))};
    }
    const nlohmann::json* value = find_key(*json, key);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>{};
    }
    if (!value->is_string()) {
        return fw::Error{invalid_args(key, command, type_mismatch_text(*value, "a string"))};
    }
    // An empty string is kept as a present value, distinct from absence.
    return std::optional<std::string>{value->get<std::string>()};
}

}  // namespace desktop
