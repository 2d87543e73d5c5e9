// UTS #46 ToASCII through the system's IdnToAscii.

#include <windows.h>

#include "../idna.hpp"
#include "framework/wide_text.hpp"

namespace fw::idna {

// An empty domain returns an empty string without calling IdnToAscii. Otherwise it calls
// IdnToAscii twice, first without a buffer to get the length and then to fill it, and a failure of
// either returns nullopt.
std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    if (utf8_domain.empty())
        return std::string();
    // Malformed UTF-8 becomes U+FFFD, which IdnToAscii refuses.
    const std::wstring wide = to_wide(utf8_domain);
    const int wide_size = static_cast<int>(wide.size());

    const int ascii_size = IdnToAscii(0, wide.data(), wide_size, nullptr, 0);
    if (ascii_size <= 0)
        return std::nullopt;
    std::wstring ascii(static_cast<std::size_t>(ascii_size), L'\0');
    if (IdnToAscii(0, wide.data(), wide_size, ascii.data(), ascii_size) <= 0)
        return std::nullopt;

    std::string result;
    result.reserve(ascii.size());
    // Any non-ASCII code unit in the output fails the conversion rather than being truncated to a
    // char.
    for (wchar_t c : ascii) {
        if (c >= 0x80)
            return std::nullopt;
        result.push_back(static_cast<char>(c));
    }
    return result;
}

std::string_view implementation_name() {
    return "IdnToAscii";
}

}  // namespace fw::idna
