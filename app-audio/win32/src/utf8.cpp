/*
 * Converts UTF-16 to UTF-8 in two passes: it first asks WideCharToMultiByte for the byte count,
 * then converts into a string of exactly that size; a failing size query gives an empty string.
 */
#include "utf8.hpp"

#include <windows.h>

namespace app_audio::win {

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

}  // namespace app_audio::win
