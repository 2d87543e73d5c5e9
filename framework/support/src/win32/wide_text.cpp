/*
 * Converts between UTF-8 and Windows wide text with the two-call pattern: the first call returns
 * the required length, the second fills a buffer of that length.
 */
#include "framework/wide_text.hpp"

#include <windows.h>

namespace fw {

std::wstring to_wide(std::string_view utf8) {
    // Empty input returns at once without calling the converter.
    if (utf8.empty()) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    // A failed sizing call returns 0, which leaves an empty string and skips the fill.
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
    }
    return out;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

}  // namespace fw
