#!/usr/bin/env python3
"""End-to-end cases of chorvo-desktop: python3 e2e_shell.py PROGRAM PORT CASE."""

import base64
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

import hostile
from harness import WebApp, run_case, wait_until
from x11_close import request_close

OWN = "http://127.0.0.1:{port}"
OTHER = "http://127.0.0.2:{port}"


def expected_local(port):
    on = "invalid args `on` for command `set_in_call`: "
    return {
        "listen chorvo:toggle-mute": ("resolved", "listening"),
        "listen e2e:echo": ("resolved", "listening"),
        "listen quibly:update": ("resolved", "listening"),
        "set_in_call on": ("resolved", None),
        "set_in_call missing": ("rejected", on + "command set_in_call missing required key on"),
        "set_in_call string": ("rejected", on + 'invalid type: string "true", expected a boolean'),
        "set_in_call bytes": ("rejected",
                              on + "command set_in_call expected a value for key on but the IPC call used a "
                                   "bytes payload"),
        "Set_in_call": ("rejected", "Command Set_in_call not found"),
        "head_tracking_start": ("resolved", "unsupported"),
        "head_tracking_available": ("resolved", "unsupported"),
        "head_tracking_stop": ("resolved", None),
        "update_state": ("resolved", {"status": "idle"}),
        "update_install": ("resolved", None),
        "app_audio_available": ("resolved", True),
        "app_audio_start": ("resolved", False),
        "app_audio_start number": ("rejected",
                                   "invalid args `windowId` for command `app_audio_start`: invalid type: "
                                   "integer `123`, expected a string"),
        "app_audio_stop": ("resolved", None),
        "event emit": ("resolved", None),
        "updater check": ("rejected", "Command plugin:updater|check not allowed by ACL"),
        "echo received": ("resolved", {"n": 7}),
    }


def expected_other():
    acl = "Command {} not allowed by ACL"
    names = {
        "set_in_call on": "set_in_call", "set_in_call missing": "set_in_call", "set_in_call string": "set_in_call",
        "set_in_call bytes": "set_in_call", "head_tracking_start": "head_tracking_start",
        "head_tracking_available": "head_tracking_available", "head_tracking_stop": "head_tracking_stop",
        "update_state": "update_state", "update_install": "update_install",
        "app_audio_available": "app_audio_available", "app_audio_start": "app_audio_start",
        "app_audio_start number": "app_audio_start", "app_audio_stop": "app_audio_stop",
        "event emit": "plugin:event|emit", "updater check": "plugin:updater|check",
        "listen chorvo:toggle-mute": "plugin:event|listen", "listen e2e:echo": "plugin:event|listen",
        "listen quibly:update": "plugin:event|listen",
    }
    expected = {name: ("rejected", acl.format(command)) for name, command in names.items()}
    # An unknown name is refused by the same check before anything looks for it.
    expected["Set_in_call"] = ("rejected", acl.format("Set_in_call"))
    return expected


def check_results(report, expected):
    seen = {r["name"]: (r["outcome"], r.get("value")) for r in report["results"]}
    problems = []
    for name, want in expected.items():
        got = seen.get(name)
        if got != want:
            problems.append(f"  {name}: expected {want!r}, got {got!r}")
    for name in seen.keys() - expected.keys():
        problems.append(f"  {name}: unexpected result {seen[name]!r}")
    if problems:
        raise AssertionError("page results differ:\n" + "\n".join(problems))


def case_commands(desktop, web, port):
    desktop.start_app()
    ready = web.next_report("ready", 60)
    assert ready["api"], "the page API is missing"
    assert ready["origin"] == OWN.format(port=port), ready
    check_results(web.next_report("results", 60), expected_local(port))


def case_other_origin(desktop, web, port):
    other = OTHER.format(port=port)
    # An empty argument and one that is not UTF-8 come before the override: the program still finds it.
    desktop.start_app(["", b"--\xff\xfe", "--server=" + other + "/"],
                      extra_env={"CHORVO_URL": "http://127.0.0.1:1/"})
    report = web.next_report("results", 60, origin=other)
    check_results(report, expected_other())


def case_environment_override(desktop, web, port):
    other = OTHER.format(port=port)
    desktop.start_app(extra_env={"CHORVO_URL": "  " + other + "/ \n"})
    web.next_report("results", 60, origin=other)


def case_close_hides(desktop, web, port):
    desktop.start_app()
    web.next_report("results", 60)
    window = desktop.main_window()
    assert desktop.map_state(window) == "IsViewable"
    request_close(desktop.display, window)
    wait_until(lambda: desktop.map_state(window) == "IsUnMapped", 20, "the window to be hidden")
    # The program and its page live on: the page still answers.
    assert desktop.app.poll() is None, "the program ended on a close request"
    web.instruct({"kind": "sentinel", "tag": "after close"})
    assert web.next_report("sentinel", 20)["tag"] == "after close"


def toggles_now(web, tag):
    web.instruct({"kind": "sentinel", "tag": tag})
    report = web.next_report("sentinel", 20)
    assert report["tag"] == tag, report
    return report["toggles"]


def case_shortcut(desktop, web, port):
    desktop.start_app()
    web.next_report("results", 60)
    assert toggles_now(web, "before") == 0
    desktop.xdotool("key", "ctrl+shift+m")
    first = web.next_report("toggle", 20)
    second = web.next_report("toggle", 20)
    assert first["payload"] is None and second["payload"] is None, (first, second)
    assert toggles_now(web, "after one keystroke") == 2

    # Held down: one event at the press, none while held (the server repeats the key), one at the release.
    desktop.xdotool("keydown", "ctrl+shift+m")
    web.next_report("toggle", 20)
    time.sleep(1.5)  # the keys stay down for this long: the scenario itself, not a wait for a result
    assert toggles_now(web, "held") == 3
    desktop.xdotool("keyup", "m")
    web.next_report("toggle", 20)
    desktop.xdotool("keyup", "ctrl+shift")
    assert toggles_now(web, "released") == 4


def case_reload(desktop, web, port):
    """A reload gives a fresh page with working commands and the shortcut, and no listener of the old page."""
    desktop.start_app()
    web.next_report("results", 60)
    web.instruct({"kind": "reload"})
    check_results(web.next_report("results", 60), expected_local(port))
    desktop.xdotool("key", "ctrl+shift+m")
    web.next_report("toggle", 20)
    web.next_report("toggle", 20)
    assert toggles_now(web, "after reload") == 2


def tray_icon_point(desktop):
    """Screen position of the tray icon: the centre of trayer's window, which holds only our icon."""
    def find():
        out = desktop.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"]).split() \
            if desktop.tray.poll() is None else []
        for window in out:
            geometry = desktop.run(["xdotool", "getwindowgeometry", "--shell", window])
            values = dict(line.split("=", 1) for line in geometry.split())
            if int(values["WIDTH"]) >= 16:
                return int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2
        return None
    return wait_until(find, 30, "the tray icon in trayer")


def menu_windows(desktop, known):
    """Visible windows of the program beyond the known ones: the pop-up menu."""
    return [w for w in desktop.windows_of(desktop.app) if w not in known]


def case_tray(desktop, web, port):
    desktop.start_app()
    web.next_report("results", 60)
    main = desktop.main_window()
    x, y = tray_icon_point(desktop)
    known = set(desktop.windows_of(desktop.app))  # the window and the icon's own window
    desktop.xdotool("mousemove", str(x), str(y))

    # Left button: nothing on the press; the release hides the window and opens the menu.
    desktop.xdotool("mousedown", "1")
    assert desktop.map_state(main) == "IsViewable"
    desktop.xdotool("mouseup", "1")
    wait_until(lambda: desktop.map_state(main) == "IsUnMapped", 20, "the left release to hide the window")
    wait_until(lambda: menu_windows(desktop, known), 20, "the menu after the left release")
    desktop.xdotool("key", "Escape")
    wait_until(lambda: not menu_windows(desktop, known), 20, "the menu to close")

    # The next left release shows it again.
    desktop.xdotool("mousemove", str(x), str(y), "click", "1")
    wait_until(lambda: desktop.map_state(main) == "IsViewable", 20, "the left release to show the window")
    wait_until(lambda: menu_windows(desktop, known), 20, "the menu after the second left release")
    desktop.xdotool("key", "Escape")
    wait_until(lambda: not menu_windows(desktop, known), 20, "the menu to close")

    # Right button: the menu only; its first item "Toggle Window" hides the window.
    desktop.xdotool("mousemove", str(x), str(y), "click", "3")
    wait_until(lambda: menu_windows(desktop, known), 20, "the menu after the right release")
    assert desktop.map_state(main) == "IsViewable"
    desktop.xdotool("key", "Down", "Return")
    wait_until(lambda: desktop.map_state(main) == "IsUnMapped", 20, "Toggle Window to hide the window")
    wait_until(lambda: not menu_windows(desktop, known), 20, "the menu to close")

    # "Quit Chorvo", the second item, ends the program with code 0.
    desktop.xdotool("mousemove", str(x), str(y), "click", "3")
    wait_until(lambda: menu_windows(desktop, known), 20, "the menu after the right release")
    assert desktop.map_state(main) == "IsUnMapped"
    desktop.xdotool("key", "Down", "Down", "Return")
    code = wait_until(lambda: desktop.app.poll() is not None and [desktop.app.returncode], 20,
                      "the program to quit")[0]
    assert code == 0, f"exit code {code}"


# The local release server of the update cases (framework/plugins/tests/update_server.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "framework", "plugins",
                                "tests"))
import update_server  # noqa: E402

NO_INSTALLER = ("update install failed: this Linux build has no installer: it checks, downloads and verifies "
                "updates but does not install them")


def publish_update(update_dir, package, signed_content=None):
    """Fresh test authority and server certificate in update_dir (the key made at configure time stays), and
    latest.json announcing 2.4.0 for `package`, signed over signed_content (the package itself by default)."""
    www = os.path.join(update_dir, "www")
    os.makedirs(www, exist_ok=True)
    update_server.make_credentials(update_dir)
    path = os.path.join(www, "package.bin")
    with open(path, "wb") as f:
        f.write(signed_content if signed_content is not None else package)
    update_server.sign(update_dir, path)
    with open(path, "wb") as f:
        f.write(package)
    with open(path + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    return signature


def run_update_case(desktop, web, port, update_dir, package, signed_content=None):
    """Starts the program against the release server, which holds the manifest back until the page listens;
    the program's standard error and the page's update events in order."""
    signature = publish_update(update_dir, package, signed_content)
    manifest = {"version": "v2.4.0", "url": f"https://localhost:{port + 1}/package.bin", "signature": signature}
    with open(os.path.join(update_dir, "www", "latest.json"), "w") as f:
        f.write(json.dumps(manifest))
    gate = threading.Event()
    server = update_server.ReleaseServer(update_dir, port + 1, gates={"/latest.json": gate})
    try:
        stderr = tempfile.TemporaryFile()
        desktop.start_app(stderr=stderr)
        check_results(web.next_report("results", 60), expected_local(port))
        gate.set()
        return server, stderr
    except BaseException:
        server.close()
        raise


def stderr_lines(stderr):
    stderr.seek(0)
    return stderr.read().decode(errors="replace").splitlines()


def case_update(desktop, web, port, update_dir):
    server, stderr = run_update_case(desktop, web, port, update_dir, b"MZ signed update package")
    try:
        assert web.next_report("update", 60)["payload"] == {"status": "downloading", "version": "2.4.0"}
        assert web.next_report("update", 60)["payload"] == {"status": "ready", "version": "2.4.0"}
        # Linux has no installer: the installation (automatic within the first minute, or asked for by the page)
        # fails with its line and "error".
        web.instruct({"kind": "invoke", "name": "update_install"})
        assert web.next_report("update", 60)["payload"] == {"status": "error"}
        wait_until(lambda: NO_INSTALLER in stderr_lines(stderr), 20, "the installation's line")
        assert stderr_lines(stderr).count(NO_INSTALLER) == 1, stderr_lines(stderr)
    finally:
        server.close()


def case_update_tampered(desktop, web, port, update_dir):
    server, stderr = run_update_case(desktop, web, port, update_dir, b"MZ tampered bytes", b"MZ signed bytes")
    try:
        assert web.next_report("update", 60)["payload"] == {"status": "downloading", "version": "2.4.0"}
        assert web.next_report("update", 60)["payload"] == {"status": "error"}
        wait_until(lambda: "update download failed: The signature verification failed" in stderr_lines(stderr), 20,
                   "the download's line")
    finally:
        server.close()


def case_shipped_settings(program):
    """The shipped program reads no setting that only tests need: their names are nowhere in it."""
    with open(program, "rb") as f:
        binary = f.read()
    for name in (b"CHORVO_OPEN_LOG", b"CHORVO_EPHEMERAL_PROFILE"):
        assert name not in binary, f"{name.decode()} is in {program}"


def case_no_display(program):
    """Without a display the build of the application fails: the failure report and exit code 101."""
    import tempfile
    with tempfile.TemporaryDirectory(prefix="chorvo-e2e-") as home:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": home,
               "ASAN_OPTIONS": "detect_leaks=0"}
        result = subprocess.run([program], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
    assert result.returncode == 101, f"exit code {result.returncode}: {result.stderr}"
    lines = result.stderr.splitlines()
    assert any(line.startswith("thread 'main' failed at ") for line in lines), result.stderr
    assert any(line.startswith("error while running chorvo desktop: ") for line in lines), result.stderr


CASES = {
    "commands": (case_commands, False),
    "other-origin": (case_other_origin, False),
    "environment-override": (case_environment_override, False),
    "close-hides": (case_close_hides, False),
    "shortcut": (case_shortcut, False),
    "tray": (case_tray, True),
    "reload": (case_reload, False),
}
UPDATE_CASES = {"update": case_update, "update-tampered": case_update_tampered}


def main():
    program, port, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    update_dir = sys.argv[4] if len(sys.argv) > 4 else None
    if case in ("no-display", "shipped-settings"):
        try:
            (case_no_display if case == "no-display" else case_shipped_settings)(program)
        except AssertionError as failure:
            print(f"FAILED {case}: {failure}", file=sys.stderr)
            return 1
        print(f"passed {case}")
        return 0
    if case in UPDATE_CASES:
        run, with_tray = (lambda d, w, p: UPDATE_CASES[case](d, w, p, update_dir)), False
    elif case.startswith("hostile-"):
        run, with_tray = hostile.cases(port)[case[len("hostile-"):]], False
    else:
        run, with_tray = CASES[case]
    web = WebApp(port, pages=hostile.PAGES, keep_reports=case.startswith("hostile-"))
    return run_case(case, program, web, lambda desktop: run(desktop, web, port), with_tray=with_tray)


if __name__ == "__main__":
    sys.exit(main())
