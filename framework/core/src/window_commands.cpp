// The `window` and `webview` command groups: queries of the real window and its screen, full screen,
// maximize, moving by the window manager, and the web inspector. Pages get no command that closes, destroys
// or hides a window.

#include <cmath>
#include <limits>
#include <string>

#include "app_state.hpp"
#include "builtin_groups.hpp"
#include "framework/command_args.hpp"

namespace fw::detail {
namespace {

using nlohmann::json;

// Overloads chosen by the value type of a Result in answer, each giving the JSON the page
// receives.
json to_json(const std::string& text) {
    return text;
}

// A theme reaches the page as its name from theme_name.
json to_json(Theme theme) {
    return theme_name(theme);
}

// Positions become {x, y} objects and sizes become {width, height} objects.
json to_json(PhysicalPosition position) {
    return {{"x", position.x}, {"y", position.y}};
}

json to_json(PhysicalSize size) {
    return {{"width", size.width}, {"height", size.height}};
}

// The work area is nested as its own position and size, e.g. {"workArea": {"position": {...},
// "size": {...}}}.
json to_json(const Monitor& monitor) {
    return {{"name", monitor.name},
            {"position", to_json(monitor.position)},
            {"size", to_json(monitor.size)},
            {"workArea",
             {{"position", to_json(monitor.work_area_position)}, {"size", to_json(monitor.work_area_size)}}},
            {"scaleFactor", monitor.scale_factor}};
}

// No monitor becomes JSON null, so current_monitor and primary_monitor resolve null instead of
// failing.
json to_json(const std::optional<Monitor>& monitor) {
    return monitor ? to_json(*monitor) : json();
}

json to_json(const std::vector<Monitor>& monitors) {
    // Starts from an empty array, so a list with no monitors still yields [] and not null.
    json list = json::array();
    for (const Monitor& monitor : monitors) {
        list.push_back(to_json(monitor));
    }
    return list;
}

// The window a command acts on: its "label" argument, else the calling window.
std::string target_label(const Invoke& invoke) {
    // A label that is missing or not a string falls back without error: {"label": 5} acts on the
    // calling window.
    const json& args = invoke.json();
    if (args.is_object() && args.contains("label") && args.at("label").is_string()) {
        return args.at("label").get<std::string>();
    }
    return invoke.window_label();
}

// A successful Result resolves with its value's JSON; a failed one rejects with only the error
// message.
template <typename T>
void answer(Invoke& invoke, const Result<T>& result) {
    if (result) {
        invoke.resolve(to_json(*result));
    } else {
        invoke.reject(result.error().message);
    }
}

// A Status carries no value, so success resolves with null.
void answer(Invoke& invoke, const Status& status) {
    if (status) {
        invoke.resolve(nullptr);
    } else {
        invoke.reject(status.error().message);
    }
}

// A coordinate of a page's point: a number within the range of a screen position.
Result<std::int32_t> coordinate_arg(const Invoke& invoke, std::string_view key) {
    Result<double> value = number_arg(invoke, key);
    if (!value) {
        return value.error();
    }
    // Rounds toward minus infinity before the range check: 12.7 gives 12, -0.5 gives -1, and 3e9
    // is rejected as above the int32 maximum.
    const double floor = std::floor(*value);
    if (floor < std::numeric_limits<std::int32_t>::min() ||
        floor > std::numeric_limits<std::int32_t>::max()) {
        return Error{wrong_type(invoke, key, "a screen coordinate")};
    }
    return static_cast<std::int32_t>(floor);
}

// A flag of the window's state.
using StateFlag = bool WindowState::*;

// Maps each is_* query to the WindowState member it reads, by a linear search over the ten
// entries; any other command gets none.
std::optional<StateFlag> state_flag(std::string_view command) {
    static const std::pair<std::string_view, StateFlag> flags[] = {
        {"is_fullscreen", &WindowState::fullscreen},   {"is_minimized", &WindowState::minimized},
        {"is_maximized", &WindowState::maximized},     {"is_decorated", &WindowState::decorated},
        {"is_resizable", &WindowState::resizable},     {"is_maximizable", &WindowState::maximizable},
        {"is_minimizable", &WindowState::minimizable}, {"is_closable", &WindowState::closable},
        {"is_enabled", &WindowState::enabled},         {"is_always_on_top", &WindowState::always_on_top},
    };
    for (const auto& [name, flag] : flags) {
        if (name == command) {
            return flag;
        }
    }
    return std::nullopt;
}

// Serves the window command group. Each command acts on the target window and answers the Invoke
// before handle returns true.
class WindowPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "window"; }

    // Returns false, without answering, for a command it does not know; returns true once the
    // Invoke is resolved or rejected.
    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        // Needs no target window, so it is handled before one is built; it lists the labels of all
        // windows.
        if (command == "get_all_windows") {
            json labels = json::array();
            for (const Window& window : invoke.app().windows()) {
                labels.push_back(window.label());
            }
            invoke.resolve(labels);
            return true;
        }
        // Commands of other platforms are rejected with a reason instead of being left unhandled.
        if (command == "activity_name" || command == "scene_identifier") {
            invoke.reject("Command " + command + " is unsupported on this platform: it belongs to " +
                          (command == "activity_name" ? "Android" : "iOS") + " apps");
            return true;
        }
        // Building a Window does not check the label; a missing window shows up as a rejection
        // from the query or command itself.
        const Window window(invoke.app().state(), target_label(invoke));
        // A flag query reads one member of a fresh WindowState snapshot through the member
        // pointer.
        if (std::optional<StateFlag> flag = state_flag(command)) {
            answer_state(invoke, window,
                         [flag = *flag](const WindowState& state) { return json(state.*flag); });
        } else if (command == "is_visible") {
            answer_state(invoke, window, [](const WindowState& state) { return json(state.visible); });
        } else if (command == "is_focused") {
            answer_state(invoke, window, [](const WindowState& state) { return json(state.focused); });
        } else if (command == "scale_factor") {
            answer_state(invoke, window, [](const WindowState& state) { return json(state.scale_factor); });
        } else if (command == "inner_position") {
            answer_state(invoke, window,
                         [](const WindowState& state) { return to_json(state.inner_position); });
        } else if (command == "outer_position") {
            answer_state(invoke, window,
                         [](const WindowState& state) { return to_json(state.outer_position); });
        } else if (command == "inner_size") {
            answer_state(invoke, window, [](const WindowState& state) { return to_json(state.inner_size); });
        } else if (command == "outer_size") {
            answer_state(invoke, window, [](const WindowState& state) { return to_json(state.outer_size); });
        } else if (command == "title") {
            answer(invoke, window.title());
        } else if (command == "theme") {
            answer(invoke, window.theme());
        } else if (command == "current_monitor") {
            answer(invoke, window.current_monitor());
        } else if (command == "primary_monitor") {
            answer(invoke, window.primary_monitor());
        } else if (command == "available_monitors") {
            answer(invoke, window.monitors());
        } else if (command == "monitor_from_point") {
            monitor_from_point(invoke, window);
        } else if (command == "cursor_position") {
            answer(invoke, window.cursor_position());
        } else if (command == "set_fullscreen") {
            // A missing or non-boolean value rejects before the window is touched.
            const Result<bool> value = bool_arg(invoke, "value");
            if (value) {
                answer(invoke, window.set_fullscreen(*value));
            } else {
                invoke.reject(value.error().message);
            }
        } else if (command == "toggle_maximize") {
            answer(invoke, window.toggle_maximize());
        } else if (command == "internal_toggle_maximize") {
            // The title-bar form, which checks the window's state first, unlike plain
            // toggle_maximize.
            internal_toggle_maximize(invoke, window);
        } else if (command == "start_dragging") {
            answer(invoke, window.start_dragging());
        } else {
            return false;
        }
        return true;
    }

  private:
    // Fetches the whole WindowState once and resolves with the part chosen by pick; a failed fetch
    // rejects.
    template <typename Pick>
    static void answer_state(Invoke& invoke, const Window& window, Pick pick) {
        const Result<WindowState> state = window.state();
        if (state) {
            invoke.resolve(pick(*state));
        } else {
            invoke.reject(state.error().message);
        }
    }

    static void monitor_from_point(Invoke& invoke, const Window& window) {
        const Result<std::int32_t> x = coordinate_arg(invoke, "x");
        // y is read only when x parsed, so the rejection names the first bad coordinate.
        const Result<std::int32_t> y = x ? coordinate_arg(invoke, "y") : x;
        if (!x || !y) {
            invoke.reject((!x ? x : y).error().message);
            return;
        }
        // All monitors are fetched from the window, and monitor_at then picks the one holding the
        // point.
        const Result<std::vector<Monitor>> monitors = window.monitors();
        if (!monitors) {
            invoke.reject(monitors.error().message);
            return;
        }
        invoke.resolve(to_json(monitor_at(*monitors, PhysicalPosition{*x, *y})));
    }

    // As a double click on a title bar: only a window that may be resized and maximized changes.
    static void internal_toggle_maximize(Invoke& invoke, const Window& window) {
        const Result<WindowState> state = window.state();
        if (!state) {
            invoke.reject(state.error().message);
            return;
        }
        // E.g. a resizable window that may not be maximized resolves null and stays as it is.
        if (state->resizable && state->maximizable) {
            answer(invoke, window.toggle_maximize());
        } else {
            invoke.resolve(nullptr);
        }
    }
};

// Serves the webview command group, reading web view geometry from the owning window's state.
class WebviewPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "webview"; }

    bool handle(Invoke invoke) override {
        const std::string& command = invoke.command();
        if (command == "get_all_webviews") {
            json webviews = json::array();
            for (const Window& window : invoke.app().windows()) {
                // Both fields carry the window's label, because each web view shares its window's
                // label.
                webviews.push_back({{"label", window.label()}, {"windowLabel", window.label()}});
            }
            invoke.resolve(webviews);
            return true;
        }
        // Every window holds one web view with the window's label.
        const Window window(invoke.app().state(), target_label(invoke));
        // Web view position and size come from the same WindowState snapshot that the window
        // queries use.
        if (command == "webview_position" || command == "webview_size") {
            const Result<WindowState> state = window.state();
            if (!state) {
                invoke.reject(state.error().message);
            } else {
                invoke.resolve(command == "webview_position" ? to_json(state->webview_position)
                                                             : to_json(state->webview_size));
            }
        } else if (command == "internal_toggle_devtools") {
            answer(invoke, window.toggle_devtools());
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

// Each call makes a new, independent plugin instance.
std::unique_ptr<Plugin> make_window_plugin() {
    return std::make_unique<WindowPlugin>();
}

std::unique_ptr<Plugin> make_webview_plugin() {
    return std::make_unique<WebviewPlugin>();
}

}  // namespace fw::detail
