// The user's folders on Linux: the XDG base directories from the environment, and the XDG user folders
// (music, documents, ...) from $XDG_CONFIG_HOME/user-dirs.dirs.

#include "../base_directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "../path_rules.hpp"

namespace fw::detail {
namespace {

// The user folders file is a few hundred bytes; more than this is not read.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// An unset variable and an empty one both count as absent, so any value returned has a first
// character that callers can test with front().
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// HOME comes first. When it is unset or empty, the password entry of the real user id is used
// instead. The 16384-byte buffer holds that entry's strings; if they do not fit, getpwuid_r fails
// and no home folder is found.
std::optional<std::string> home() {
    if (std::optional<std::string> value = environment("HOME")) {
        return value;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

Error unavailable(BaseDirectory directory, std::string_view why) {
    return Error{"the " + std::string(base_directory_name(directory)) +
                 " folder is unknown: " + std::string(why)};
}

// An XDG base directory: the variable when it holds an absolute path (others are to be ignored), else the
// default inside the home folder.
Result<std::filesystem::path> xdg_home(BaseDirectory directory, const char* variable,
                                       std::string_view fallback) {
    // Only an absolute value is taken. A relative one, such as cache, falls through to the default
    // under the home folder.
    if (std::optional<std::string> value = environment(variable); value && value->front() == '/') {
        return std::filesystem::path(*value);
    }
    const std::optional<std::string> user_home = home();
    if (!user_home) {
        return unavailable(directory, "the home folder is not set");
    }
    // For example, HOME=/home/u with the fallback .local/share gives /home/u/.local/share.
    return std::filesystem::path(*user_home) / std::filesystem::path(std::string(fallback));
}

Result<std::filesystem::path> xdg_user(BaseDirectory directory, std::string_view key) {
    const std::optional<std::string> user_home = home();
    // user-dirs.dirs lives in the config folder, which itself follows XDG_CONFIG_HOME or falls
    // back to ~/.config.
    Result<std::filesystem::path> config = xdg_home(directory, "XDG_CONFIG_HOME", ".config");
    if (user_home && config) {
        std::ifstream file(*config / "user-dirs.dirs", std::ios::binary);
        std::string text;
        // At most kMaxUserDirsBytes bytes are read. gcount then trims the text to what was
        // actually read, so a missing file leaves an empty text and a longer file is cut off at
        // the cap.
        text.resize(kMaxUserDirsBytes);
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        // A folder that xdg_user_dir finds for the key wins; otherwise the fallbacks below apply.
        if (std::optional<std::string> folder = xdg_user_dir(text, key, *user_home)) {
            return std::filesystem::path(*folder);
        }
    }
    // The desktop is the only user folder with a default when the file names none: Desktop inside
    // the home folder.
    if (directory == BaseDirectory::Desktop && user_home) {
        return std::filesystem::path(*user_home) / "Desktop";
    }
    return unavailable(directory, std::string(key) + " is not set in user-dirs.dirs");
}

}  // namespace

PathStyle native_path_style() {
    return PathStyle::Posix;
}

// Each case maps one BaseDirectory either to a key in user-dirs.dirs or to an XDG base variable
// with its default under the home folder.
Result<std::filesystem::path> user_folder(BaseDirectory directory) {
    switch (directory) {
        case BaseDirectory::Audio:
            return xdg_user(directory, "XDG_MUSIC_DIR");
        case BaseDirectory::Document:
            return xdg_user(directory, "XDG_DOCUMENTS_DIR");
        case BaseDirectory::Download:
            return xdg_user(directory, "XDG_DOWNLOAD_DIR");
        case BaseDirectory::Picture:
            return xdg_user(directory, "XDG_PICTURES_DIR");
        case BaseDirectory::Public:
            return xdg_user(directory, "XDG_PUBLICSHARE_DIR");
        case BaseDirectory::Video:
            return xdg_user(directory, "XDG_VIDEOS_DIR");
        case BaseDirectory::Desktop:
            return xdg_user(directory, "XDG_DESKTOP_DIR");
        case BaseDirectory::Template:
            return xdg_user(directory, "XDG_TEMPLATES_DIR");
        case BaseDirectory::Cache:
            return xdg_home(directory, "XDG_CACHE_HOME", ".cache");
        case BaseDirectory::Config:
            return xdg_home(directory, "XDG_CONFIG_HOME", ".config");
        // Data and LocalData share one folder on this platform.
        case BaseDirectory::Data:
        case BaseDirectory::LocalData:
            return xdg_home(directory, "XDG_DATA_HOME", ".local/share");
        case BaseDirectory::Executable:
            return xdg_home(directory, "XDG_BIN_HOME", ".local/bin");
        // Fonts sit in the fonts folder under the data folder. An error from the data folder is
        // passed on unchanged.
        case BaseDirectory::Font: {
            Result<std::filesystem::path> data = xdg_home(directory, "XDG_DATA_HOME", ".local/share");
            return data ? Result<std::filesystem::path>(*data / "fonts") : data;
        }
        case BaseDirectory::Home: {
            const std::optional<std::string> user_home = home();
            if (!user_home) {
                return unavailable(directory, "the home folder is not set");
            }
            return std::filesystem::path(*user_home);
        }
        // XDG_RUNTIME_DIR has no fallback: without an absolute value, the folder is reported as
        // unknown.
        case BaseDirectory::Runtime:
            if (std::optional<std::string> value = environment("XDG_RUNTIME_DIR");
                value && value->front() == '/') {
                return std::filesystem::path(*value);
            }
            return unavailable(directory, "XDG_RUNTIME_DIR is not set");
        // Any other BaseDirectory has no folder here and is answered with an error.
        default:
            return unavailable(directory, "it is not a user folder");
    }
}

}  // namespace fw::detail
