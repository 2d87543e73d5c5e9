#pragma once

// UTF-8 and UTF-16 for the Windows calls of the update plugin, through std::filesystem::path's own
// conversion, and the system's text for an error code.

#include <windows.h>

#include <string>
#include <string_view>

namespace fw::updater {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for the error code (from the module's message table when given), without the line end,
// followed by " (os error N)".
std::string system_error_text(DWORD code, HMODULE module = nullptr);

}  // namespace fw::updater
