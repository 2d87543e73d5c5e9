// A stand-in for an installer (and for msiexec.exe): records its own file name and the parameter string it
// was started with (its command line after the program) in the file that CHORVO_TEST_STANDIN_RECORD names.

#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/wide_text.hpp"

namespace {

// The command line after the program token (quoted or not) and the blanks that follow it.
std::wstring parameters(const wchar_t* line) {
    std::wstring text(line);
    std::size_t at = 0;
    if (!text.empty() && text[0] == L'"') {
        at = text.find(L'"', 1);
        at = at == std::wstring::npos ? text.size() : at + 1;
    } else {
        while (at < text.size() && text[at] != L' ' && text[at] != L'\t') {
            ++at;
        }
    }
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) {
        ++at;
    }
    return text.substr(at);
}

}  // namespace

int main() {
    wchar_t record[MAX_PATH];
    if (GetEnvironmentVariableW(L"CHORVO_TEST_STANDIN_RECORD", record, MAX_PATH) == 0) {
        return 2;
    }
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring name(own);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::string content = fw::to_utf8(name) + "\n" + fw::to_utf8(parameters(GetCommandLineW()));
    // Written to a side file first and then renamed, so that the test never reads half a record.
    const std::wstring partial = std::wstring(record) + L".partial";
    FILE* file = _wfopen(partial.c_str(), L"wb");
    if (file == nullptr) {
        return 3;
    }
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
