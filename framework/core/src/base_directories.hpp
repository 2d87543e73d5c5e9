#pragma once

// The page API's base directories (its BaseDirectory numbers) and where they are on this system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace fw::detail {

enum class BaseDirectory : std::uint8_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

// The directory of a page's number, or none for a number outside the enumeration.
std::optional<BaseDirectory> base_directory_of(std::int64_t number);
std::string_view base_directory_name(BaseDirectory directory);

// Where a user's folder is on this platform (linux/: the XDG folders, win32/: the known folders): the
// folders from Audio to Template but the application's own ones, Resource and Temp. An error names a folder
// the system does not have.
Result<std::filesystem::path> user_folder(BaseDirectory directory);

// Any base directory: the application's own folders are its identifier's folder inside Config, Data,
// LocalData and Cache, and "logs" inside its LocalData folder; Resource is resource_dir.
Result<std::filesystem::path> base_directory_path(BaseDirectory directory, std::string_view identifier,
                                                  const std::filesystem::path& resource_dir);

// The text of a path in UTF-8.
std::string utf8_path(const std::filesystem::path& path);

// The XDG user folders file (user-dirs.dirs): the folder of one of its keys (e.g. "XDG_MUSIC_DIR"), given the
// file's text and the home folder. A value is "$HOME" or "$HOME/..." or an absolute path, in double quotes.
std::optional<std::string> xdg_user_dir(std::string_view file_text, std::string_view key,
                                        std::string_view home);

}  // namespace fw::detail
