// The lexical path rules of the `path` commands, POSIX and Windows, as a table.

#include <gtest/gtest.h>

#include "base_directories.hpp"
#include "path_rules.hpp"

namespace fw::detail {
namespace {

// Short names for the two styles, so each table row stays on one line.
constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWindows = PathStyle::Windows;

// An answer or the error text, as one string ("error: ...").
std::string shown(const Result<std::string>& result) {
    // Folds an answer and an error into one string so a table can hold both in one column, e.g.
    // `path_extname(kPosix, "a")` shows as "error: path has no extension".
    return result ? *result : "error: " + result.error().message;
}

// Empty becomes ".", and a trailing separator is kept ("./", "/../a/" to "/a/"). ".." above a root
// is dropped, but it stays on a relative path ("a/./b/../../.." to ".."). On POSIX a backslash is
// part of a name, so "a\\b" is one segment. Windows turns "/" into "\\" and gives a bare UNC root
// a trailing separator.
TEST(PathRules, Normalize) {
    const struct {
        PathStyle style;
        const char* path;
        const char* normal;
    } cases[] = {
        {kPosix, "", "."},
        {kPosix, ".", "."},
        {kPosix, "./", "./"},
        {kPosix, "/foo/bar//baz/asdf/quux/..", "/foo/bar/baz/asdf"},
        {kPosix, "a/./b/../../..", ".."},
        {kPosix, "../../a", "../../a"},
        {kPosix, "/../a/", "/a/"},
        {kPosix, "//a", "/a"},
        {kPosix, "/", "/"},
        {kPosix, "a\\b/../c", "c"},
        {kWindows, "C:\\temp\\\\foo\\bar\\..\\", "C:\\temp\\foo\\"},
        {kWindows, "C:/a/./b", "C:\\a\\b"},
        {kWindows, "C:..\\a", "C:..\\a"},
        {kWindows, "C:\\..", "C:\\"},
        {kWindows, "\\\\server\\share\\dir\\..\\x", "\\\\server\\share\\x"},
        {kWindows, "//server/share", "\\\\server\\share\\"},
        {kWindows, "a\\..", "."},
    };
    // Streaming the input path names the failing row.
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_path(c.style, c.path), c.normal) << c.path;
    }
}

// Join runs every piece through as relative, so "/b" after "a" gives "a/b". Resolve starts at the
// base, and an absolute piece restarts it ("/etc" drops "/home/u/x"). Empty pieces add nothing, a
// trailing separator is dropped ("passwd/" gives "/etc/passwd"), and ".." at the root stays at the
// root.
TEST(PathRules, JoinAndResolve) {
    EXPECT_EQ(join_paths(kPosix, {"/foo", "bar", "baz/asdf", "quux", ".."}), "/foo/bar/baz/asdf");
    EXPECT_EQ(join_paths(kPosix, {"", ""}), ".");
    EXPECT_EQ(join_paths(kPosix, {"a", "/b"}), "a/b");
    // Mixed separators come out as backslashes, and ".." removes "c".
    EXPECT_EQ(join_paths(kWindows, {"C:\\a", "b/c", "..", "d"}), "C:\\a\\b\\d");

    EXPECT_EQ(resolve_paths(kPosix, "/home/u", {}), "/home/u");
    EXPECT_EQ(resolve_paths(kPosix, "/home/u", {"a/b/", "../c"}), "/home/u/a/c");
    EXPECT_EQ(resolve_paths(kPosix, "/home/u", {"x", "/etc", "", "passwd/"}), "/etc/passwd");
    EXPECT_EQ(resolve_paths(kPosix, "/", {"../.."}), "/");
    EXPECT_EQ(resolve_paths(kWindows, "C:\\Users\\u", {"a", "..\\..\\b"}), "C:\\Users\\b");
    // A rooted piece with no drive keeps the base's drive and drops the rest of the base.
    EXPECT_EQ(resolve_paths(kWindows, "C:\\Users\\u", {"\\temp"}), "C:\\temp");
    // A drive-relative piece on the base's drive, matched regardless of case, continues from the
    // base. On another drive it starts at that drive's root ("D:\\docs").
    EXPECT_EQ(resolve_paths(kWindows, "C:\\Users\\u", {"c:docs"}), "C:\\Users\\u\\docs");
    EXPECT_EQ(resolve_paths(kWindows, "C:\\Users\\u", {"D:docs"}), "D:\\docs");
    // A UNC piece restarts the path, and later pieces are appended below its share.
    EXPECT_EQ(resolve_paths(kWindows, "C:\\Users\\u", {"\\\\srv\\share\\x", "y"}), "\\\\srv\\share\\x\\y");
}

// A trailing separator or a final "." is ignored ("a/b/." gives dirname "a", basename "b"). "a/.."
// has a parent but no file name. The extension is the text after the last dot: a leading dot alone
// gives none (".bashrc"), and a final dot gives an empty one ("name.").
TEST(PathRules, DirnameBasenameExtname) {
    const struct {
        PathStyle style;
        const char* path;
        const char* dirname;
        const char* basename;
        const char* extname;
    } cases[] = {
        {kPosix, "/path/to/file.html", "/path/to", "file.html", "html"},
        {kPosix, "/path/to/somedir/", "/path/to", "somedir", "error: path has no extension"},
        {kPosix, "/a", "/", "a", "error: path has no extension"},
        {kPosix, "a", ".", "a", "error: path has no extension"},
        {kPosix, "a/b/.", "a", "b", "error: path has no extension"},
        {kPosix, "archive.tar.gz", ".", "archive.tar.gz", "gz"},
        {kPosix, ".bashrc", ".", ".bashrc", "error: path has no extension"},
        {kPosix, "name.", ".", "name.", ""},
        {kPosix, "a/..", "a", "error: path has no file name", "error: path has no extension"},
        {kPosix, "/", "error: path has no parent", "error: path has no file name",
         "error: path has no extension"},
        {kPosix, "", "error: path has no parent", "error: path has no file name",
         "error: path has no extension"},
        {kWindows, "C:\\dir\\file.txt", "C:\\dir", "file.txt", "txt"},
        {kWindows, "C:/dir/", "C:\\", "dir", "error: path has no extension"},
        {kWindows, "C:\\", "error: path has no parent", "error: path has no file name",
         "error: path has no extension"},
        {kWindows, "\\\\srv\\share\\a.b", "\\\\srv\\share\\", "a.b", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // All three queries are checked for each row under one trace.
        EXPECT_EQ(shown(path_dirname(c.style, c.path)), c.dirname);
        EXPECT_EQ(shown(path_basename(c.style, c.path, std::nullopt)), c.basename);
        EXPECT_EQ(shown(path_extname(c.style, c.path)), c.extname);
    }
    // The suffix is removed only when the basename ends with it and text remains, so ".conf" stays
    // whole and ".txt" does not match.
    EXPECT_EQ(shown(path_basename(kPosix, "/path/to/app.conf", ".conf")), "app");
    EXPECT_EQ(shown(path_basename(kPosix, "/path/to/.conf", ".conf")), ".conf");
    EXPECT_EQ(shown(path_basename(kPosix, "/path/to/app.conf", ".txt")), "app.conf");
}

// On Windows a path is absolute with a drive plus separator or with a leading "\\\\", including
// "\\\\?\\". "C:a" and "\\a" are not. POSIX has no drive letters.
TEST(PathRules, IsAbsolute) {
    const struct {
        PathStyle style;
        const char* path;
        bool absolute;
    } cases[] = {
        {kPosix, "/", true},
        {kPosix, "/a", true},
        {kPosix, "a/b", false},
        {kPosix, "", false},
        {kPosix, "C:\\a", false},
        {kWindows, "C:\\a", true},
        {kWindows, "c:/a", true},
        {kWindows, "C:a", false},
        {kWindows, "\\a", false},
        {kWindows, "\\\\srv\\share", true},
        {kWindows, "\\\\?\\C:\\a", true},
        {kWindows, "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_is_absolute(c.style, c.path), c.absolute) << c.path;
    }
}

// Lines are KEY="value", and leading blanks are allowed. $HOME becomes the given home and a
// trailing slash is trimmed. A relative value or a missing closing quote gives nothing, the last
// repeat of a key wins, and keys match whole, so "_OLD" does not count.
TEST(UserDirs, ReadsTheKeysOfTheXdgUserFoldersFile) {
    const std::string file =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music/\"\n"
        "  XDG_VIDEOS_DIR=\"/srv/videos\"\n"
        "XDG_PICTURES_DIR=\"Pictures\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME\n"
        "XDG_TEMPLATES_DIR=\"$HOME\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/one\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/two\"\n"
        "XDG_DOCUMENTS_DIR_OLD=\"/old\"\n";
    // "(none)" stands for an absent answer so one comparison covers both outcomes.
    const auto read = [&](const char* key) { return xdg_user_dir(file, key, "/home/u").value_or("(none)"); };
    EXPECT_EQ(read("XDG_DESKTOP_DIR"), "/home/u/Desktop");
    EXPECT_EQ(read("XDG_MUSIC_DIR"), "/home/u/Music");
    EXPECT_EQ(read("XDG_VIDEOS_DIR"), "/srv/videos");
    EXPECT_EQ(read("XDG_PICTURES_DIR"), "(none)");     // relative: not a folder
    EXPECT_EQ(read("XDG_PUBLICSHARE_DIR"), "(none)");  // no closing quote
    EXPECT_EQ(read("XDG_TEMPLATES_DIR"), "/home/u");
    EXPECT_EQ(read("XDG_DOWNLOAD_DIR"), "/home/u/two");  // the last one counts
    EXPECT_EQ(read("XDG_DOCUMENTS_DIR"), "(none)");
}

// This runs against the machine's real folders, so a user folder this system lacks skips its row
// rather than failing.
TEST(BaseDirectories, TheApplicationsFoldersLieInsideTheUsersFolders) {
    for (const auto& [app, user] : {std::pair{BaseDirectory::AppConfig, BaseDirectory::Config},
                                    {BaseDirectory::AppData, BaseDirectory::Data},
                                    {BaseDirectory::AppLocalData, BaseDirectory::LocalData},
                                    {BaseDirectory::AppCache, BaseDirectory::Cache}}) {
        const Result<std::filesystem::path> base = user_folder(user);
        if (!base) {
            continue;  // a system without that folder
        }
        // Each application folder is the user folder joined with the identifier.
        EXPECT_EQ(base_directory_path(app, "online.quibly.vell", {}).value(), *base / "online.quibly.vell");
    }
    // The log folder is "logs" inside the application's local data folder.
    if (const Result<std::filesystem::path> local = user_folder(BaseDirectory::LocalData)) {
        EXPECT_EQ(base_directory_path(BaseDirectory::AppLog, "online.quibly.vell", {}).value(),
                  *local / "online.quibly.vell" / "logs");
    }
    // Resource comes only from the given directory; without one the call fails.
    EXPECT_EQ(base_directory_path(BaseDirectory::Resource, "x", "/opt/app").value(), "/opt/app");
    EXPECT_FALSE(base_directory_path(BaseDirectory::Resource, "x", {}).ok());
    // Only the mappings shown here are checked: 0 gives no directory and 23 gives Template.
    EXPECT_EQ(base_directory_of(0), std::nullopt);
    EXPECT_EQ(base_directory_of(23), BaseDirectory::Template);
    EXPECT_EQ(base_directory_name(BaseDirectory::AppLocalData), "AppLocalData");
}

}  // namespace
}  // namespace fw::detail
