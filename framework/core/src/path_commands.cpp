// The `path` command group: the base directories and the lexical path rules of this platform
// (path_rules.hpp).

#include <string>
#include <system_error>
#include <vector>

#include "base_directories.hpp"
#include "builtin_groups.hpp"
#include "framework/command_args.hpp"
#include "path_rules.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

// A required list of strings.
Result<std::vector<std::string>> strings_arg(const Invoke& invoke, std::string_view key) {
    // A non-object argument value is reported as a missing key, just like an absent key.
    const json& args = invoke.json();
    if (!args.is_object() || !args.contains(key)) {
        return Error{missing_key(invoke, key)};
    }
    const json& value = args.at(key);
    std::vector<std::string> list;
    if (value.is_array()) {
        for (const json& item : value) {
            if (!item.is_string()) {
                // A non-string item empties the list and stops the loop, so the size check below
                // fails and the whole argument is the wrong type; an empty array passes and gives
                // an empty list.
                list.clear();
                break;
            }
            list.push_back(item.get<std::string>());
        }
        if (list.size() == value.size()) {
            return list;
        }
    }
    return Error{wrong_type(invoke, key, "a list of strings")};
}

// An optional string: absent and null give none.
Result<std::optional<std::string>> optional_string_arg(const Invoke& invoke, std::string_view key) {
    const json& args = invoke.json();
    // Null counts as absent, so the page may pass null for an omitted value; any other value goes
    // to string_arg for its checks.
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) {
        return std::optional<std::string>();
    }
    Result<std::string> value = string_arg(invoke, key);
    if (!value) {
        return value.error();
    }
    return std::optional<std::string>(std::move(*value));
}

// Resolves with the value converted to JSON or rejects with the error's message; used for the
// rules that can fail, such as dirname of a path with no named parts.
template <typename T>
void answer(Invoke& invoke, Result<T> result) {
    if (result) {
        invoke.resolve(json(std::move(*result)));
    } else {
        invoke.reject(result.error().message);
    }
}

class PathPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "path"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        // Every command below works on this platform's path style.
        const PathStyle style = native_path_style();
        if (command == "resolve_directory") {
            resolve_directory(invoke);
        } else if (command == "resolve" || command == "join") {
            const Result<std::vector<std::string>> paths = strings_arg(invoke, "paths");
            if (!paths) {
                invoke.reject(paths.error().message);
            } else if (command == "join") {
                invoke.resolve(join_paths(style, *paths));
            } else {
                resolve(invoke, *paths);
            }
        } else if (command == "basename") {
            const Result<std::string_view> path = string_view_arg(invoke, "path");
            // Both arguments are read before either is checked, and a bad path is reported in
            // preference to a bad ext.
            const Result<std::optional<std::string>> ext = optional_string_arg(invoke, "ext");
            if (!path) {
                invoke.reject(path.error().message);
            } else if (!ext) {
                invoke.reject(ext.error().message);
            } else {
                answer(invoke, path_basename(style, *path, *ext));
            }
        } else if (command == "normalize" || command == "dirname" || command == "extname" ||
                   command == "is_absolute") {
            const Result<std::string_view> path = string_view_arg(invoke, "path");
            if (!path) {
                invoke.reject(path.error().message);
            } else if (command == "normalize") {
                invoke.resolve(normalize_path(style, *path));
            } else if (command == "dirname") {
                answer(invoke, path_dirname(style, *path));
            } else if (command == "extname") {
                answer(invoke, path_extname(style, *path));
            } else {
                invoke.resolve(path_is_absolute(style, *path));
            }
        } else {
            // A command outside this group is neither resolved nor rejected here; false passes it
            // on.
            return false;
        }
        return true;
    }

  private:
    static void resolve_directory(Invoke& invoke) {
        const json& args = invoke.json();
        if (!args.is_object() || !args.contains("directory")) {
            invoke.reject(missing_key(invoke, "directory"));
            return;
        }
        const json& number = args.at("directory");
        const std::optional<BaseDirectory> directory =
            number.is_number_integer() ? base_directory_of(number.get<std::int64_t>()) : std::nullopt;
        if (!directory) {
            invoke.reject(wrong_type(invoke, "directory", "a BaseDirectory number from 1 to 23"));
            return;
        }
        const Result<std::optional<std::string>> path = optional_string_arg(invoke, "path");
        if (!path) {
            invoke.reject(path.error().message);
            return;
        }
        // The base folder may depend on the app's identifier and resource folder; when it cannot
        // be found, its error text becomes the rejection.
        const Result<std::filesystem::path> base = base_directory_path(
            *directory, invoke.app().package_info().identifier, invoke.app().resource_dir());
        if (!base) {
            invoke.reject(base.error().message);
            return;
        }
        std::string text = utf8_path(*base);
        // An absent, null or empty path gives the base folder itself; otherwise the two are joined
        // and normalized, so ".." parts in path are folded against the base.
        if (*path && !(*path)->empty()) {
            text = join_paths(native_path_style(), {text, **path});
        }
        invoke.resolve(text);
    }

    static void resolve(Invoke& invoke, const std::vector<std::string>& paths) {
        std::error_code error;
        // The error_code overload reports a failure instead of throwing; that failure becomes a
        // rejection carrying the system's message.
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) {
            invoke.reject("the current folder is unknown: " + error.message());
            return;
        }
        // The current folder is turned into UTF-8 text so that the lexical rules work on the same
        // kind of text as the page's paths.
        invoke.resolve(resolve_paths(native_path_style(), utf8_path(current), paths));
    }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() {
    return std::make_unique<PathPlugin>();
}

}  // namespace fw::detail
