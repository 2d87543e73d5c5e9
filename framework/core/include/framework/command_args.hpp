#pragma once

// Readers for a page command's JSON arguments, and the rejection texts they share: a missing key and a value
// of the wrong type are reported the same way by every plugin.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/invoke.hpp"
#include "framework/result.hpp"

namespace fw {

// "invalid args `key` for command `cmd`: command cmd missing required key key"
std::string missing_key(const Invoke& invoke, std::string_view key);

// "invalid args `key` for command `cmd`: expected <expected>"
std::string wrong_type(const Invoke& invoke, std::string_view key, std::string_view expected);

// A required string argument, or the rejection text.
Result<std::string> string_arg(const Invoke& invoke, std::string_view key);
// The same without a copy: a view of the call's own text, valid while the Invoke is neither moved nor gone.
Result<std::string_view> string_view_arg(const Invoke& invoke, std::string_view key);

// A required boolean argument, or the rejection text.
Result<bool> bool_arg(const Invoke& invoke, std::string_view key);

// A required finite number argument, or the rejection text.
Result<double> number_arg(const Invoke& invoke, std::string_view key);

// A required unsigned 32-bit integer argument (an id or a handler), or the rejection text.
Result<std::uint32_t> id_arg(const Invoke& invoke, std::string_view key);

}  // namespace fw
