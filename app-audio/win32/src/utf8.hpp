#pragma once

#include <string>
#include <string_view>

namespace app_audio::win {

// UTF-16 text from the system as UTF-8 (unpaired surrogates become U+FFFD).
std::string to_utf8(std::wstring_view text);

}  // namespace app_audio::win
