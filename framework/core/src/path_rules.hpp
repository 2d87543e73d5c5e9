#pragma once

// Lexical path rules of the `path` command group, for POSIX paths ("/" separates, "/" alone is the root) and
// Windows paths ("\" and "/" separate; a drive "C:", a share "\\server\share" or a device "\\?\X" prefix).
// Nothing here touches the file system: ".." removes the name before it as text.
//
//   normalize    repeated separators and "." parts go, ".." removes the name before it (at the root it goes),
//                a trailing separator stays; "" and "." give "."
//   join         the non-empty parts joined with the separator, then normalized; nothing gives "."
//   resolve      each part taken from the current folder, an absolute part starting over; normalized, without
//                a trailing separator
//   dirname      the path without its last part; "." for a lone relative name; an error for a root or ""
//   basename     the last part, without `ext` when it ends with it (and is longer); an error when there is
//   none extname      the text after the last "." of the last part, unless that "." is its first character;
//                an error when there is none
//   is_absolute  POSIX: starts with "/"; Windows: a drive with a root ("C:\"), a share or a device path

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace fw::detail {

enum class PathStyle { Posix, Windows };

// The rules of the platform the program runs on.
PathStyle native_path_style();

[[nodiscard]] std::string normalize_path(PathStyle style, std::string_view path);
[[nodiscard]] std::string join_paths(PathStyle style, const std::vector<std::string>& parts);
// current: the absolute folder relative parts start from.
[[nodiscard]] std::string resolve_paths(PathStyle style, std::string_view current,
                                        const std::vector<std::string>& parts);
[[nodiscard]] Result<std::string> path_dirname(PathStyle style, std::string_view path);
[[nodiscard]] Result<std::string> path_basename(PathStyle style, std::string_view path,
                                                std::optional<std::string_view> ext);
[[nodiscard]] Result<std::string> path_extname(PathStyle style, std::string_view path);
[[nodiscard]] bool path_is_absolute(PathStyle style, std::string_view path);

}  // namespace fw::detail
