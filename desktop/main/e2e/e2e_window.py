#!/usr/bin/env python3
"""End-to-end cases of the window, webview, app and path commands of chorvo-desktop, under openbox:
python3 e2e_window.py PROGRAM PORT CASE."""

import os
import signal
import subprocess
import sys

from harness import MAIN_TITLE, WebApp, run_case, wait_until

IDENTIFIER = "online.quibly.vell"


class Page:
    """The window test page (window_page.html): calls commands on the test's behalf."""

    def __init__(self, web):
        self.web = web
        self.seq = 0

    def call(self, command, args=None):
        self.seq += 1
        self.web.instruct({"kind": "call", "cmd": command, "args": args or {}, "seq": self.seq})
        while True:
            report = self.web.next_report("called", 30)
            if report["seq"] == self.seq:
                return report["outcome"], report["value"]

    def value(self, command, args=None):
        outcome, value = self.call(command, args)
        assert outcome == "resolved", f"{command}: {outcome} {value!r}"
        return value

    def events(self):
        self.web.instruct({"kind": "events"})
        return self.web.next_report("events", 30)["events"]


def start(desktop, web):
    """The program with the window test page, its window shown and managed; the page and the window."""
    os.makedirs(desktop.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="$HOME/Music"\nXDG_VIDEOS_DIR="/srv/videos"\n')
    desktop.start_app()
    web.next_report("ready", 60)
    window = desktop.main_window()
    wait_until(lambda: desktop.frame_extents(window) != (0, 0, 0, 0), 20, "openbox to frame the window")
    return Page(web), window


def resolved(value):
    return ("resolved", value)


def rejected(text):
    return ("rejected", text)


def expected_table(desktop, window, port):
    """Every window, webview, app and path key the web app is granted, with its expected outcome: the value, or a
    function of the value that says whether it is right."""
    home = desktop.home
    x, y, width, height = desktop.geometry(window)
    left, right, top, bottom = desktop.frame_extents(window)
    screen = {"name": lambda name: isinstance(name, str), "position": {"x": 0, "y": 0},
              "size": {"width": 1280, "height": 1024}, "scaleFactor": 1.0}

    def monitor(value):
        return isinstance(value, dict) and all(
            check(value.get(key)) if callable(check) else value.get(key) == check for key, check in screen.items()
        ) and value["workArea"]["size"]["width"] <= 1280

    app_data = f"{home}/data/{IDENTIFIER}"
    no_user_dir = "the {} folder is unknown: XDG_{}_DIR is not set in user-dirs.dirs"
    directories = {
        1: resolved(f"{home}/Music"),
        2: resolved(f"{home}/cache"),
        3: resolved(f"{home}/config"),
        4: resolved(f"{home}/data"),
        5: resolved(f"{home}/data"),
        6: rejected(no_user_dir.format("Document", "DOCUMENTS")),
        7: rejected(no_user_dir.format("Download", "DOWNLOAD")),
        8: rejected(no_user_dir.format("Picture", "PICTURES")),
        9: rejected(no_user_dir.format("Public", "PUBLICSHARE")),
        10: resolved("/srv/videos"),
        11: resolved(os.path.dirname(os.path.abspath(desktop.program))),
        12: resolved("/tmp"),
        13: resolved(f"{home}/config/{IDENTIFIER}"),
        14: resolved(app_data),
        15: resolved(app_data),
        16: resolved(f"{home}/cache/{IDENTIFIER}"),
        17: resolved(f"{app_data}/logs"),
        18: resolved(f"{home}/Desktop"),
        19: resolved(f"{home}/.local/bin"),
        20: resolved(f"{home}/data/fonts"),
        21: resolved(home),
        22: resolved(f"{home}/runtime"),
        23: rejected(no_user_dir.format("Template", "TEMPLATES")),
    }
    acl = "Command {} not allowed by ACL"
    table = [
        ("plugin:window|get_all_windows", {}, resolved(["main"])),
        ("plugin:window|scale_factor", {}, resolved(1.0)),
        ("plugin:window|inner_position", {}, resolved({"x": x, "y": y})),
        ("plugin:window|outer_position", {}, resolved({"x": x - left, "y": y - top})),
        ("plugin:window|inner_size", {}, resolved({"width": width, "height": height})),
        ("plugin:window|outer_size", {}, resolved({"width": width + left + right, "height": height + top + bottom})),
        ("plugin:window|is_fullscreen", {}, resolved(False)),
        ("plugin:window|is_minimized", {}, resolved(False)),
        ("plugin:window|is_maximized", {}, resolved(False)),
        ("plugin:window|is_focused", {}, resolved(True)),
        ("plugin:window|is_decorated", {}, resolved(True)),
        ("plugin:window|is_resizable", {}, resolved(True)),
        ("plugin:window|is_maximizable", {}, resolved(True)),
        ("plugin:window|is_minimizable", {}, resolved(True)),
        ("plugin:window|is_closable", {}, resolved(True)),
        ("plugin:window|is_visible", {}, resolved(True)),
        ("plugin:window|is_enabled", {}, resolved(True)),
        ("plugin:window|is_always_on_top", {}, resolved(False)),
        ("plugin:window|title", {}, resolved(MAIN_TITLE)),
        ("plugin:window|theme", {}, resolved("light")),
        ("plugin:window|current_monitor", {}, ("resolved", monitor)),
        ("plugin:window|primary_monitor", {}, ("resolved", monitor)),
        ("plugin:window|available_monitors", {}, ("resolved", lambda v: len(v) == 1 and monitor(v[0]))),
        ("plugin:window|monitor_from_point", {"x": 640, "y": 512}, ("resolved", monitor)),
        ("plugin:window|monitor_from_point", {"x": 5000, "y": 10}, resolved(None)),
        ("plugin:window|monitor_from_point", {"x": "left", "y": 10},
         rejected("invalid args `x` for command `monitor_from_point`: expected a number")),
        ("plugin:window|cursor_position", {}, resolved({"x": 321, "y": 234})),
        ("plugin:window|activity_name", {},
         rejected("Command activity_name is unsupported on this platform: it belongs to Android apps")),
        ("plugin:window|scene_identifier", {},
         rejected("Command scene_identifier is unsupported on this platform: it belongs to iOS apps")),
        ("plugin:window|set_fullscreen", {},
         rejected("invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key "
                  "value")),
        ("plugin:window|start_dragging", {},
         rejected("start_dragging failed: no mouse button is down (call it while handling a mousedown event)")),
        # toggle_maximize and internal_toggle_maximize: the window-states case.
        ("plugin:webview|get_all_webviews", {}, resolved([{"label": "main", "windowLabel": "main"}])),
        ("plugin:webview|webview_position", {}, resolved({"x": 0, "y": 0})),
        ("plugin:webview|webview_size", {}, resolved({"width": width, "height": height})),
        # This build enables the web inspector: opened, then closed again.
        ("plugin:webview|internal_toggle_devtools", {}, resolved(None)),
        ("plugin:webview|internal_toggle_devtools", {}, resolved(None)),
        ("plugin:app|name", {}, resolved("Quibly Vell")),
        ("plugin:app|version", {}, resolved("2.3.2")),
        ("plugin:app|identifier", {}, resolved(IDENTIFIER)),
        ("plugin:app|toolkit_version", {}, ("resolved", lambda v: isinstance(v, str) and v)),
        ("plugin:app|supports_multiple_windows", {}, resolved(True)),
        ("plugin:app|bundle_type", {}, resolved(None)),
        ("plugin:app|register_listener", {"event": "back-button", "handler": 7}, resolved(None)),
        ("plugin:app|remove_listener", {"event": "back-button", "channelId": 7}, resolved(None)),
        ("plugin:path|resolve_directory", {"directory": 14, "path": "db/state.json"},
         resolved(f"{app_data}/db/state.json")),
        ("plugin:path|resolve_directory", {"directory": 0},
         rejected("invalid args `directory` for command `resolve_directory`: expected a BaseDirectory number from 1 "
                  "to 23")),
        ("plugin:path|resolve", {"paths": ["a", "../b/"]}, resolved(os.path.join(os.getcwd(), "b"))),
        ("plugin:path|normalize", {"path": "/a//b/./c/.."}, resolved("/a/b")),
        ("plugin:path|join", {"paths": ["a", "/b", "..", "c"]}, resolved("a/c")),
        ("plugin:path|dirname", {"path": "/path/to/file.html"}, resolved("/path/to")),
        ("plugin:path|dirname", {"path": "/"}, rejected("path has no parent")),
        ("plugin:path|extname", {"path": "/path/to/file.html"}, resolved("html")),
        ("plugin:path|extname", {"path": "/path/.bashrc"}, rejected("path has no extension")),
        ("plugin:path|basename", {"path": "/path/to/app.conf", "ext": ".conf"}, resolved("app")),
        ("plugin:path|is_absolute", {"path": "relative/path"}, resolved(False)),
        # The program's own window stays the program's: no command that closes, destroys or hides it is granted.
        ("plugin:window|close", {}, rejected(acl.format("plugin:window|close"))),
        ("plugin:window|destroy", {}, rejected(acl.format("plugin:window|destroy"))),
        ("plugin:window|hide", {}, rejected(acl.format("plugin:window|hide"))),
        ("plugin:webview|webview_close", {}, rejected(acl.format("plugin:webview|webview_close"))),
    ]
    table += [("plugin:path|resolve_directory", {"directory": number}, want)
              for number, want in directories.items()]
    return table


def case_commands(desktop, web, port):
    page, window = start(desktop, web)
    desktop.xdotool("mousemove", "321", "234")
    wait_until(lambda: page.value("plugin:window|is_focused"), 20, "the window to have the focus")
    problems = []
    for command, args, (outcome, want) in expected_table(desktop, window, port):
        got_outcome, got = page.call(command, args)
        good = got_outcome == outcome and (want(got) if callable(want) else got == want)
        if not good:
            problems.append(f"  {command} {args}: expected {outcome} {want!r}, got {got_outcome} {got!r}")
    if problems:
        raise AssertionError("command results differ:\n" + "\n".join(problems))

    # The page API's own methods shape the same answers.
    web.instruct({"kind": "api"})
    api = web.next_report("api", 30)
    x, y, width, height = desktop.geometry(window)
    assert api["position"] == ["Physical", x, y], api
    assert api["monitor"][:2] == ["Physical", 1280], api
    assert api["appData"] == f"{desktop.home}/data/{IDENTIFIER}", api
    assert api["joined"] == "a/c", api
    assert api["size"] == {"type": "Physical", "width": width, "height": height}, api


def wait_state(desktop, page, window, atoms, query, value, what):
    """Waits until the window manager's state has (or lacks) the atoms and the page's query agrees."""
    def agree():
        state = desktop.net_wm_state(window)
        return all((atom in state) == value for atom in atoms) and page.value(query) == value
    wait_until(agree, 20, what)


def case_states(desktop, web, port):
    page, window = start(desktop, web)
    full = ["_NET_WM_STATE_FULLSCREEN"]
    maximized = ["_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"]
    assert not desktop.net_wm_state(window) & set(full + maximized), desktop.net_wm_state(window)
    page.events()  # what came before

    assert page.call("plugin:window|set_fullscreen", {"value": True}) == ("resolved", None)
    wait_state(desktop, page, window, full, "plugin:window|is_fullscreen", True, "full screen")
    wait_until(lambda: desktop.geometry(window) == (0, 0, 1280, 1024), 20, "the window to fill the screen")
    assert page.value("plugin:window|inner_size") == {"width": 1280, "height": 1024}
    assert page.value("plugin:window|outer_position") == {"x": 0, "y": 0}
    # The page heard of the new size.
    wait_until(lambda: any(e["event"] == "webshell://resize" and e["payload"] == {"type": "Physical", "width": 1280,
                                                                                  "height": 1024}
                           for e in page.events()), 20, "the resize event of full screen")
    assert page.call("plugin:window|set_fullscreen", {"value": False}) == ("resolved", None)
    wait_state(desktop, page, window, full, "plugin:window|is_fullscreen", False, "full screen to end")

    assert page.call("plugin:window|toggle_maximize") == ("resolved", None)
    wait_state(desktop, page, window, maximized, "plugin:window|is_maximized", True, "maximized")
    assert page.call("plugin:window|toggle_maximize") == ("resolved", None)
    wait_state(desktop, page, window, maximized, "plugin:window|is_maximized", False, "restored")

    # As a title-bar double click: the window may be resized and maximized, so it is.
    assert page.call("plugin:window|internal_toggle_maximize") == ("resolved", None)
    wait_state(desktop, page, window, maximized, "plugin:window|is_maximized", True, "maximized by a double click")
    assert page.call("plugin:window|internal_toggle_maximize") == ("resolved", None)
    wait_state(desktop, page, window, maximized, "plugin:window|is_maximized", False, "restored by a double click")


def case_drag(desktop, web, port):
    page, window = start(desktop, web)
    x, y, width, _ = desktop.geometry(window)
    page.events()
    # A press on the page's bar: its mousedown handler asks for the move; the window follows the pointer.
    start_x, start_y = x + width // 2, y + 60
    desktop.xdotool("mousemove", str(start_x), str(start_y))
    desktop.xdotool("mousedown", "1")
    try:
        drag = web.next_report("drag", 30)
        assert drag["outcome"] == "resolved", drag
        for step in range(1, 11):
            desktop.xdotool("mousemove", str(start_x - 12 * step), str(start_y + 8 * step))
        wait_until(lambda: desktop.geometry(window)[:2] == (x - 120, y + 80), 20,
                   "the window to follow the pointer")
    finally:
        desktop.xdotool("mouseup", "1")
    assert page.value("plugin:window|inner_position") == {"x": x - 120, "y": y + 80}
    # The page heard of the move.
    wait_until(lambda: any(e["event"] == "webshell://move" and e["payload"] == {"type": "Physical", "x": x - 120,
                                                                                "y": y + 80}
                           for e in page.events()), 20, "the move event")
    # Without a button down nothing moves.
    outcome, text = page.call("plugin:window|start_dragging")
    assert outcome == "rejected" and "no mouse button is down" in text, (outcome, text)
    assert desktop.geometry(window)[:2] == (x - 120, y + 80)


def write_xsettings(path, theme, scale):
    with open(path, "w") as f:
        f.write(f'Net/ThemeName "{theme}"\nGdk/WindowScalingFactor {scale}\n')


def case_theme(desktop, web, port):
    """The desktop's theme and scale change through an XSETTINGS manager (xsettingsd): the window's queries follow
    and the page hears of each change."""
    settings = os.path.join(desktop.home, "xsettingsd.conf")
    write_xsettings(settings, "Adwaita-dark", 1)
    xsettings = desktop.start(["xsettingsd", "-c", settings], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    page, window = start(desktop, web)
    wait_until(lambda: page.value("plugin:window|theme") == "dark", 30, "the dark theme of the settings")
    page.events()

    def heard(event, payload):
        return lambda: any(e["event"] == event and e["payload"] == payload for e in page.events())

    write_xsettings(settings, "Adwaita", 1)
    xsettings.send_signal(signal.SIGHUP)
    wait_until(lambda: page.value("plugin:window|theme") == "light", 30, "the light theme")
    wait_until(heard("webshell://theme-changed", "light"), 20, "the theme event")

    write_xsettings(settings, "Adwaita", 2)
    xsettings.send_signal(signal.SIGHUP)
    wait_until(lambda: page.value("plugin:window|scale_factor") == 2.0, 30, "the scale factor of the settings")
    wait_until(lambda: any(e["event"] == "webshell://scale-change" and e["payload"]["scaleFactor"] == 2.0
                           for e in page.events()), 20, "the scale event")


CASES = {"commands": case_commands, "states": case_states, "drag": case_drag, "theme": case_theme}


def main():
    program, port, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    web = WebApp(port, page="window_page.html")
    return run_case("window-" + case, program, web, lambda desktop: CASES[case](desktop, web, port),
                    with_window_manager=True)


if __name__ == "__main__":
    sys.exit(main())
