/*
 * Lexical path operations for the Posix and Windows styles that never touch the file system. Each
 * one parses the text into a prefix, a root flag and non-empty parts, then rewrites the parts by
 * dropping "." and folding "..". It then assembles them again with the style's separator, so
 * Windows results use backslashes whatever was written. normalize, resolve and dirname turn an
 * empty result into ".".
 */
#include "path_rules.hpp"

namespace fw::detail {
namespace {

bool is_separator(PathStyle style, char c) {
    // Windows takes both separators, Posix only '/', so a backslash in a Posix path is part of a
    // name.
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separator(PathStyle style) {
    return style == PathStyle::Windows ? '\\' : '/';
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A path taken apart: its prefix (Windows only), whether a root separator follows it, and its parts.
struct Parsed {
    std::string prefix;            // "C:", "\\server\share", "\\?\X" (separators written as "\")
    bool share_or_device = false;  // the prefix is a share or a device: the path is absolute
    bool root = false;
    std::vector<std::string_view> parts;  // the texts between separators, none empty
    bool trailing_separator = false;
};

// The next part of path from pos on, after any separators; empty at the end.
std::string_view next_part(PathStyle style, std::string_view path, std::size_t& pos) {
    // Runs of separators are skipped, so "a//b" gives "a" and then "b"; pos ends just past the
    // part.
    while (pos < path.size() && is_separator(style, path[pos])) {
        ++pos;
    }
    const std::size_t start = pos;
    while (pos < path.size() && !is_separator(style, path[pos])) {
        ++pos;
    }
    return path.substr(start, pos - start);
}

Parsed parse(PathStyle style, std::string_view path) {
    Parsed parsed;
    std::size_t pos = 0;
    if (style == PathStyle::Windows) {
        // For "//server/share/dir" the prefix becomes "\\server\share" with backslashes, and the
        // parts start at "dir".
        if (path.size() >= 2 && is_separator(style, path[0]) && is_separator(style, path[1])) {
            // "\\server\share" or a device "\\?\X" / "\\.\X": two parts belong to the prefix.
            pos = 2;
            const std::string_view first = next_part(style, path, pos);
            const std::string_view second = next_part(style, path, pos);
            parsed.prefix = "\\\\" + std::string(first);
            // With a single part, as in "\\server", the prefix has no share but still counts as
            // absolute.
            if (!second.empty()) {
                parsed.prefix += "\\" + std::string(second);
            }
            parsed.share_or_device = true;
            parsed.root = true;
        } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
            parsed.prefix = std::string(path.substr(0, 2));
            pos = 2;
        }
    }
    if (!parsed.share_or_device && pos < path.size() && is_separator(style, path[pos])) {
        parsed.root = true;
    }
    for (;;) {
        const std::string_view part = next_part(style, path, pos);
        if (part.empty()) {
            break;
        }
        parsed.parts.push_back(part);
    }
    // Counts only when there are parts, so "/" alone has no trailing separator.
    parsed.trailing_separator = !path.empty() && is_separator(style, path.back()) && !parsed.parts.empty();
    return parsed;
}

// The parts without "." and with each ".." taking away the name before it.
std::vector<std::string_view> normalized_parts(const Parsed& parsed) {
    std::vector<std::string_view> kept;
    for (std::string_view part : parsed.parts) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // "a/b/../.." folds to nothing; in a relative path a leading ".." is kept, as in
            // "../..", while in a rooted path ".." above the root is dropped, so "/../a" gives
            // "/a".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!parsed.root) {
                kept.push_back(part);
            }
            continue;
        }
        kept.push_back(part);
    }
    return kept;
}

// The parts without "." (for the questions about the last part).
std::vector<std::string_view> named_parts(const Parsed& parsed) {
    std::vector<std::string_view> kept;
    for (std::string_view part : parsed.parts) {
        if (part != ".") {
            kept.push_back(part);
        }
    }
    return kept;
}

std::string assemble(PathStyle style, const Parsed& parsed, const std::vector<std::string_view>& parts) {
    std::string text = parsed.prefix;
    if (parsed.root) {
        text += separator(style);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += separator(style);
        }
        text += parts[i];
    }
    return text;
}

bool same_drive(std::string_view a, std::string_view b) {
    // Compares drive prefixes without regard to letter case (0x20 is the ASCII lowercase bit), so
    // "c:" matches "C:"; share prefixes are longer than two and never match.
    return a.size() == 2 && b.size() == 2 && (a[0] | 0x20) == (b[0] | 0x20) && a[1] == b[1];
}

}  // namespace

std::string normalize_path(PathStyle style, std::string_view path) {
    const Parsed parsed = parse(style, path);
    std::string text = assemble(style, parsed, normalized_parts(parsed));
    if (text.empty()) {
        text = ".";
    }
    // A trailing separator survives: "a/b/" stays "a/b/", while "/a/../" gives "/" without
    // doubling the root separator.
    if (parsed.trailing_separator && !is_separator(style, text.back())) {
        text += separator(style);
    }
    return text;
}

std::string join_paths(PathStyle style, const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        // Empty parts add no separator; the joined text is then normalized, so joining "a" and
        // "/b" gives "a/b" rather than restarting at the root.
        if (part.empty()) {
            continue;
        }
        if (!joined.empty()) {
            joined += separator(style);
        }
        joined += part;
    }
    return normalize_path(style, joined);
}

std::string resolve_paths(PathStyle style, std::string_view current, const std::vector<std::string>& parts) {
    std::string path(current);
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        const Parsed next = parse(style, part);
        // Each part is applied to the path so far, which starts at the current folder; an absolute
        // part replaces it, so "x" then "/y" gives "/y".
        if (path_is_absolute(style, part)) {
            path = part;
        } else if (next.prefix.empty() && next.root) {
            // "\dir" on Windows: the root of the current drive or share.
            path = parse(style, path).prefix + part;
        } else if (!next.prefix.empty()) {
            // "D:dir" on Windows: relative to the current folder when that is on the same drive, else to the
            // drive's root.
            const std::string rest(part.substr(next.prefix.size()));
            // With the current folder "C:\w", "c:x" gives "C:\w\x" and "D:x" gives "D:\x".
            path = same_drive(parse(style, path).prefix, next.prefix) ? path + separator(style) + rest
                                                                      : next.prefix + separator(style) + rest;
        } else {
            path += separator(style);
            path += part;
        }
    }
    const Parsed parsed = parse(style, path);
    std::string text = assemble(style, parsed, normalized_parts(parsed));
    return text.empty() ? "." : text;
}

Result<std::string> path_dirname(PathStyle style, std::string_view path) {
    Parsed parsed = parse(style, path);
    std::vector<std::string_view> parts = named_parts(parsed);
    // Parts are not folded: "a/.." gives "a", "/a" gives "/", "a" gives ".", and "." or "/" have
    // no named part and are refused.
    if (parts.empty()) {
        return Error{"path has no parent"};
    }
    parts.pop_back();
    std::string text = assemble(style, parsed, parts);
    return text.empty() ? "." : text;
}

Result<std::string> path_basename(PathStyle style, std::string_view path,
                                  std::optional<std::string_view> ext) {
    const std::vector<std::string_view> parts = named_parts(parse(style, path));
    if (parts.empty() || parts.back() == "..") {
        return Error{"path has no file name"};
    }
    std::string_view name = parts.back();
    // The suffix is removed only when something is left: "a.txt" with ".txt" gives "a", but ".txt"
    // with ".txt" stays ".txt".
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
        name.remove_suffix(ext->size());
    }
    return std::string(name);
}

Result<std::string> path_extname(PathStyle style, std::string_view path) {
    const Result<std::string> name = path_basename(style, path, std::nullopt);
    const std::size_t dot = name ? name->rfind('.') : std::string::npos;
    // A name without a basename also lands here; a dot only at the start is no extension, so
    // ".profile" has none, "a.tar.gz" gives "gz" and "a." gives an empty extension.
    if (dot == std::string::npos || dot == 0) {
        return Error{"path has no extension"};
    }
    return name->substr(dot + 1);
}

bool path_is_absolute(PathStyle style, std::string_view path) {
    const Parsed parsed = parse(style, path);
    if (style == PathStyle::Posix) {
        return parsed.root;
    }
    // On Windows a share or device is always absolute and a drive only with a root separator; "\x"
    // has no prefix and is not absolute.
    return parsed.share_or_device || (!parsed.prefix.empty() && parsed.root);
}

}  // namespace fw::detail
