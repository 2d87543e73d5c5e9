/*
 * Copies a Toolhelp process snapshot into ProcessEntry values, converting each executable name to
 * UTF-8.
 */
#include "process_snapshot.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <cstring>

#include "framework/unique_handle.hpp"
#include "framework/wide_text.hpp"

namespace app_audio::win {

static_assert(sizeof(PROCESSENTRY32W) == 568);

std::optional<std::vector<ProcessEntry>> take_process_snapshot() {
    fw::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return std::nullopt;
    }
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    // dwSize must be set before the first read, or Process32FirstW fails.
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        return std::nullopt;
    }
    std::vector<ProcessEntry> entries;
    do {
        // Forces a terminator at the array's end, so the name read for conversion stays within the
        // fixed buffer.
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID, fw::to_utf8(entry.szExeFile)});
    } while (Process32NextW(snapshot.get(), &entry));
    return entries;
}

}  // namespace app_audio::win
