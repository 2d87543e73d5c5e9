/*
 * Turns a Windows error code into text: the given module's message, or the system's, with the line
 * end trimmed and " (os error N)" appended.
 */
#include "windows_text.hpp"

#include "framework/handle.hpp"
#include "framework/wide_text.hpp"

namespace fw::updater {

std::string system_error_text(DWORD code, HMODULE module) {
    Handle<wchar_t*, &LocalFree> buffer;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    const DWORD length =
        FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        text = to_utf8(std::wstring_view(buffer.get(), length));
        // Trailing line breaks and spaces are removed.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    // A code with no message gives "error N (os error N)".
    if (text.empty()) {
        text = "error " + std::to_string(code);
    }
    return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace fw::updater
