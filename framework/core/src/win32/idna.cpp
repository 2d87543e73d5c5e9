// UTS #46 ToASCII through the system's IdnToAscii.

#include <windows.h>

#include "../idna.hpp"

namespace fw::idna {

// An empty domain gives an empty string without calling the system.
std::optional<std::string> to_ascii(std::string_view utf8_domain) {
    if (utf8_domain.empty())
        return std::string();
    const int input_size = static_cast<int>(utf8_domain.size());
    // Sizing call first. MB_ERR_INVALID_CHARS makes invalid UTF-8 fail, which returns none.
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_domain.data(), input_size, nullptr, 0);
    if (wide_size <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_domain.data(), input_size, wide.data(),
                        wide_size);

    // Same two-step pattern: ask for the size, then fill. Flags 0 use the function's default
    // rules.
    const int ascii_size = IdnToAscii(0, wide.data(), wide_size, nullptr, 0);
    if (ascii_size <= 0)
        return std::nullopt;
    std::wstring ascii(static_cast<std::size_t>(ascii_size), L'\0');
    if (IdnToAscii(0, wide.data(), wide_size, ascii.data(), ascii_size) <= 0)
        return std::nullopt;

    std::string result;
    result.reserve(ascii.size());
    // Any code unit at 0x80 or above rejects the whole result, so only plain ASCII is returned.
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
