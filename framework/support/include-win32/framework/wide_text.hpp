#pragma once

// UTF-8 and the system's UTF-16 text: the one converter of the Windows build.

#include <string>
#include <string_view>

namespace fw {

// UTF-8 as UTF-16; malformed sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 as UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace fw
