/*
 * Reads typed arguments out of an Invoke's JSON and builds the error messages for bad ones.
 * Arguments that are not an object, or that lack the key, give the missing-key message, while a
 * present value of the wrong kind gives the wrong-type message naming what was expected.
 */
#include "framework/command_args.hpp"

#include <cmath>

namespace fw {

using nlohmann::json;

// For key event of command listen this yields: invalid args `event` for command `listen`: command
// listen missing required key event.
std::string missing_key(const Invoke& invoke, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + invoke.command() + "`: command " +
           invoke.command() + " missing required key " + std::string(key);
}

std::string wrong_type(const Invoke& invoke, std::string_view key, std::string_view expected) {
    return "invalid args `" + std::string(key) + "` for command `" + invoke.command() + "`: expected " +
           std::string(expected);
}

Result<std::string_view> string_view_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    if (!args.is_object() || !args.contains(key)) {
        return Error{missing_key(invoke, key)};
    }
    const json& value = args.at(key);
    if (!value.is_string()) {
        return Error{wrong_type(invoke, key, "a string")};
    }
    // The view points into the Invoke's own JSON, so it stays valid only while that Invoke and its
    // arguments live; string_arg copies it when the text must outlast them.
    return std::string_view(*value.get_ptr<const json::string_t*>());
}

Result<std::string> string_arg(const Invoke& invoke, std::string_view key) {
    const Result<std::string_view> value = string_view_arg(invoke, key);
    if (!value) {
        return value.error();
    }
    return std::string(*value);
}

Result<bool> bool_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    if (!args.is_object() || !args.contains(key)) {
        return Error{missing_key(invoke, key)};
    }
    const json& value = args.at(key);
    if (!value.is_boolean()) {
        return Error{wrong_type(invoke, key, "a boolean")};
    }
    return value.get<bool>();
}

Result<double> number_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    if (!args.is_object() || !args.contains(key)) {
        return Error{missing_key(invoke, key)};
    }
    const json& value = args.at(key);
    // Non-finite values are rejected along with non-numbers, and integers are accepted and
    // converted to double.
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        return Error{wrong_type(invoke, key, "a number")};
    }
    return value.get<double>();
}

Result<std::uint32_t> id_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    if (!args.is_object() || !args.contains(key)) {
        return Error{missing_key(invoke, key)};
    }
    const json& value = args.at(key);
    // Only JSON unsigned integers pass: -1 and 3.0 fail the type test, and 4294967296 exceeds the
    // 32-bit bound.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        return Error{wrong_type(invoke, key, "an unsigned 32-bit integer")};
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

}  // namespace fw
