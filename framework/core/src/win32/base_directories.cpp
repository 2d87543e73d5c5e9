// The user's folders on Windows: the shell's known folders.

#include "../base_directories.hpp"

// windows.h comes first: the shell headers build on it.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "../path_rules.hpp"
#include "framework/handle.hpp"

namespace fw::detail {
namespace {

// Builds the error that names the folder and says why it is unknown.
Error unavailable(BaseDirectory directory, std::string_view why) {
    return Error{"the " + std::string(base_directory_name(directory)) +
                 " folder is unknown: " + std::string(why)};
}

// Asks the shell for the folder's path. The Handle frees the returned string with CoTaskMemFree
// when it leaves scope, on both the failure and success paths. A failed call or a null path gives
// an error instead of a path.
Result<std::filesystem::path> known_folder(BaseDirectory directory, REFKNOWNFOLDERID id) {
    Handle<wchar_t*, &CoTaskMemFree> text;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, text.put());
    if (FAILED(result) || !text) {
        return unavailable(directory, "the system has no such known folder");
    }
    return std::filesystem::path(text.get());
}

}  // namespace

// Paths on this platform follow Windows rules.
PathStyle native_path_style() {
    return PathStyle::Windows;
}

// Maps each base directory to a shell known folder. Cache and LocalData share the local
// application-data folder, and Config and Data share the roaming one. Executable, Font and Runtime
// have no per-user folder on Windows. Any other value falls to the default branch and is refused
// as not a user folder.
Result<std::filesystem::path> user_folder(BaseDirectory directory) {
    switch (directory) {
        case BaseDirectory::Audio:
            return known_folder(directory, FOLDERID_Music);
        case BaseDirectory::Cache:
        case BaseDirectory::LocalData:
            return known_folder(directory, FOLDERID_LocalAppData);
        case BaseDirectory::Config:
        case BaseDirectory::Data:
            return known_folder(directory, FOLDERID_RoamingAppData);
        case BaseDirectory::Document:
            return known_folder(directory, FOLDERID_Documents);
        case BaseDirectory::Download:
            return known_folder(directory, FOLDERID_Downloads);
        case BaseDirectory::Picture:
            return known_folder(directory, FOLDERID_Pictures);
        case BaseDirectory::Public:
            return known_folder(directory, FOLDERID_Public);
        case BaseDirectory::Video:
            return known_folder(directory, FOLDERID_Videos);
        case BaseDirectory::Desktop:
            return known_folder(directory, FOLDERID_Desktop);
        case BaseDirectory::Home:
            return known_folder(directory, FOLDERID_Profile);
        case BaseDirectory::Template:
            return known_folder(directory, FOLDERID_Templates);
        case BaseDirectory::Executable:
        case BaseDirectory::Font:
        case BaseDirectory::Runtime:
            return unavailable(directory, "Windows has no such folder for a user");
        default:
            return unavailable(directory, "it is not a user folder");
    }
}

}  // namespace fw::detail
