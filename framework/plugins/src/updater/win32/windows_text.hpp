#pragma once

// The system's text for an error code, for the Windows calls of the update plugin.

#include <windows.h>

#include <string>

namespace fw::updater {

// The system's message for the error code (from the module's message table when given), without the line end,
// followed by " (os error N)".
std::string system_error_text(DWORD code, HMODULE module = nullptr);

}  // namespace fw::updater
