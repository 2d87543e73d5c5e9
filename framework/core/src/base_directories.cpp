/*
 * Maps the page API's BaseDirectory numbers to names and to folders on this system. Numbers are
 * checked against the enumeration before use, and names come from a table indexed by number minus
 * one. The application's own folders are built by joining the identifier, and sometimes "logs",
 * onto a user folder. Resource and Temp are answered here, and the other folders come from
 * user_folder. xdg_user_dir reads one key's folder out of the text of an XDG user-dirs file.
 */
#include "base_directories.hpp"

#include <array>
#include <system_error>

namespace fw::detail {
namespace {

// The order must match the enumeration from Audio = 1: entry i names the value i + 1.
constexpr std::array<std::string_view, 23> kNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};

// The identifier and the extra part are taken as UTF-8 through u8string whatever the locale is; a
// failing user_folder result is returned as it is.
Result<std::filesystem::path> inside(BaseDirectory base, std::string_view identifier,
                                     std::string_view more = {}) {
    Result<std::filesystem::path> folder = user_folder(base);
    if (!folder) {
        return folder;
    }
    std::filesystem::path path =
        *folder / std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
    if (!more.empty()) {
        path /= std::filesystem::path(std::u8string(more.begin(), more.end()));
    }
    return path;
}

}  // namespace

std::optional<BaseDirectory> base_directory_of(std::int64_t number) {
    // Only 1 to 23 are accepted: 13 gives AppConfig, while 0 or 24 gives none.
    if (number < 1 || number > static_cast<std::int64_t>(kNames.size())) {
        return std::nullopt;
    }
    return static_cast<BaseDirectory>(number);
}

std::string_view base_directory_name(BaseDirectory directory) {
    // This needs a valid enumerator: Temp (12) reads kNames[11], "Temp".
    return kNames[static_cast<std::size_t>(directory) - 1];
}

Result<std::filesystem::path> base_directory_path(BaseDirectory directory, std::string_view identifier,
                                                  const std::filesystem::path& resource_dir) {
    switch (directory) {
        case BaseDirectory::AppConfig:
            return inside(BaseDirectory::Config, identifier);
        case BaseDirectory::AppData:
            return inside(BaseDirectory::Data, identifier);
        case BaseDirectory::AppLocalData:
            return inside(BaseDirectory::LocalData, identifier);
        case BaseDirectory::AppCache:
            return inside(BaseDirectory::Cache, identifier);
        case BaseDirectory::AppLog:
            // The log folder lies one level deeper, as LocalData/identifier/logs.
            return inside(BaseDirectory::LocalData, identifier, "logs");
        case BaseDirectory::Resource:
            // An empty resource_dir means the program's folder could not be found, so an error is
            // returned instead of an empty path.
            if (resource_dir.empty()) {
                return Error{"the Resource folder is unknown: the program's own folder was not found"};
            }
            return resource_dir;
        case BaseDirectory::Temp: {
            std::error_code error;
            // The error_code overload reports a failure in error instead of throwing.
            std::filesystem::path temp = std::filesystem::temp_directory_path(error);
            if (error) {
                return Error{"the Temp folder is unknown: " + error.message()};
            }
            return temp;
        }
        default:
            return user_folder(directory);
    }
}

std::string utf8_path(const std::filesystem::path& path) {
    // Going through u8string yields UTF-8 bytes on every platform, whatever the native path
    // encoding is.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<std::string> xdg_user_dir(std::string_view file_text, std::string_view key,
                                        std::string_view home) {
    std::optional<std::string> found;
    while (!file_text.empty()) {
        const std::size_t end = file_text.find('\n');
        // Each line is taken up to its newline, and the last line may lack one.
        std::string_view line = file_text.substr(0, end);
        file_text = end == std::string_view::npos ? std::string_view() : file_text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // The key must be followed at once by '=': "XDG_MUSIC_DIRX=" or "XDG_MUSIC_DIR =" is
        // skipped.
        if (!line.starts_with(key) || line.substr(key.size()).find('=') != 0) {
            continue;
        }
        line.remove_prefix(key.size() + 1);
        // The value must open with a double quote and have at least one more character; text after
        // the closing quote is ignored.
        if (line.size() < 2 || line.front() != '"') {
            continue;
        }
        const std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(1, close - 1);
        std::string path;
        // substr(5) drops "$HOME": with home "/home/u", "$HOME/Music" gives "/home/u/Music" and
        // "$HOME" gives "/home/u"; relative values and other variables are skipped.
        if (value == "$HOME" || value.starts_with("$HOME/")) {
            path = std::string(home) + std::string(value.substr(5));
        } else if (value.starts_with("/")) {
            path = std::string(value);
        } else {
            continue;
        }
        // Trailing slashes are trimmed but a lone "/" stays: "$HOME/" with home "/home/u" gives
        // "/home/u".
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        found = path;  // the last line of the key counts, as for the shell that reads the file
    }
    return found;
}

}  // namespace fw::detail
