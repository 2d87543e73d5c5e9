"""A private desktop for one end-to-end case: an Xvfb on a free display, an optional tray (trayer), window
manager (openbox) and notification service (dunst on a private session bus), the local web app on two loopback
addresses, and the program under test. Every wait is bounded; every process is ended."""

import http.server
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAIN_TITLE = "Quibly"  # the title of window "main" in the configuration


class Timeout(AssertionError):
    pass


def parameters(query):
    """The name=value pairs of a URL query (values are plain words here)."""
    return dict(pair.split("=", 1) for pair in query.split("&") if "=" in pair)


def wait_until(condition, timeout, what):
    """Polls condition until it returns a true value; fails with `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


class WebApp:
    """Serves the test page on 127.0.0.1:port (the compiled-in origin) and 127.0.0.2:port (another origin), and
    the further pages of `pages` (path -> (status, body) or (status, body, headers)). A page reports to POST /report and asks for
    instructions at GET /next (long poll).

    Pages that navigate ask at GET /next?who=NAME instead, for the instructions offered to NAME: such an
    instruction stays on offer until the page confirms it with POST /ack?who=NAME&seq=SEQ, so that one whose
    answer never reached the page (a navigation cancelled the request) is offered again. With keep_reports,
    reports of other kinds than the one awaited wait for their turn instead of being dropped."""

    def __init__(self, port, page="page.html", pages=None, keep_reports=False):
        self.reports = queue.Queue()
        self.instructions = queue.Queue()
        self.keep_reports = keep_reports
        self.seen = []
        self.offered = {}  # name -> instructions not yet confirmed, oldest first
        self.offered_lock = threading.Condition()
        self.next_seq = 1
        self.pages = dict(pages or {})
        self.hits = {}
        with open(os.path.join(HERE, page), "rb") as f:
            page = f.read()
        with open(os.path.join(HERE, "prelude.js"), "rb") as f:
            prelude = f.read()
        app = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send_body(self, status, body, content_type, headers=None):
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                    self.send_header("Cache-Control", "no-store")
                    # Sandboxed pages (an opaque origin) report and take instructions too.
                    self.send_header("Access-Control-Allow-Origin", "*")
                    for name, value in (headers or {}).items():
                        self.send_header(name, value)
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the page went away (the program quit) while its request was open

            def do_GET(self):
                path, _, query = self.path.partition("?")
                values = parameters(query)
                with app.offered_lock:
                    app.hits[path] = app.hits.get(path, 0) + 1
                if path == "/":
                    self.send_body(200, page, "text/html; charset=utf-8")
                elif path == "/prelude.js":
                    self.send_body(200, prelude, "text/javascript; charset=utf-8")
                elif path == "/next" and "who" in values:
                    instruction = app.next_offer(values["who"], timeout=2)
                    self.send_body(200, json.dumps(instruction).encode(), "application/json")
                elif path == "/next":
                    try:
                        instruction = app.instructions.get(timeout=2)
                    except queue.Empty:
                        instruction = {"kind": "none"}
                    self.send_body(200, json.dumps(instruction).encode(), "application/json")
                elif path in app.pages:
                    status, body, *headers = app.pages[path]
                    self.send_body(status, body.encode(), "text/html; charset=utf-8", *headers)
                else:
                    self.send_body(404, b"not found", "text/plain")

            def do_OPTIONS(self):
                self.send_body(204, b"", "text/plain", {"Access-Control-Allow-Methods": "GET, POST",
                                                        "Access-Control-Allow-Headers": "Content-Type"})

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                path, _, query = self.path.partition("?")
                if path == "/ack":
                    values = parameters(query)
                    app.confirm(values.get("who", ""), int(values.get("seq", "0")))
                    self.send_body(204, b"", "text/plain")
                    return
                report = json.loads(body)
                report["from"] = self.headers.get("Origin", "")
                app.reports.put(report)
                self.send_body(204, b"", "text/plain")

        self.servers = []
        for address in ("127.0.0.1", "127.0.0.2"):
            server = http.server.ThreadingHTTPServer((address, port), Handler)
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    def next_report(self, kind, timeout, origin=None, who=None):
        """The next report of that kind (and origin, and page name, when given). Reports of other kinds are
        dropped, or with keep_reports wait in `seen` for their turn."""
        def matches(report):
            return (report.get("kind") == kind and (origin is None or report.get("origin") == origin) and
                    (who is None or report.get("who", "") == who))
        for report in self.seen:
            if matches(report):
                self.seen.remove(report)
                return report
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Timeout(f"no '{kind}' report from the page within {timeout} s")
            try:
                report = self.reports.get(timeout=remaining)
            except queue.Empty:
                continue
            if matches(report):
                return report
            if self.keep_reports:
                self.seen.append(report)

    def untaken(self, kind):
        """With keep_reports: the reports of that kind that arrived and were not taken."""
        while not self.reports.empty():
            self.seen.append(self.reports.get_nowait())
        return [report for report in self.seen if report.get("kind") == kind]

    def instruct(self, instruction):
        self.instructions.put(instruction)

    def offer(self, instruction, who=""):
        """Offers an instruction to the pages that ask as `who` (see the class)."""
        with self.offered_lock:
            self.offered.setdefault(who, []).append(dict(instruction, seq=self.next_seq))
            self.next_seq += 1
            self.offered_lock.notify_all()

    def next_offer(self, who, timeout):
        with self.offered_lock:
            self.offered_lock.wait_for(lambda: self.offered.get(who), timeout)
            pending = self.offered.get(who)
            return pending[0] if pending else {"kind": "none"}

    def confirm(self, who, seq):
        with self.offered_lock:
            pending = self.offered.get(who, [])
            self.offered[who] = [instruction for instruction in pending if instruction["seq"] != seq]

    def hit_count(self, path):
        with self.offered_lock:
            return self.hits.get(path, 0)

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class Desktop:
    """Xvfb, optionally trayer, openbox and dunst, and the program, in a temporary home."""

    def __init__(self, program, with_tray=False, with_window_manager=False, with_notifications=False):
        self.program = program
        self.home = tempfile.mkdtemp(prefix="chorvo-e2e-")
        self.processes = []
        self.display = self._start_xvfb()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "DISPLAY": self.display,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.app = None
        try:
            self.tray = self.start(["trayer", "--height", "32", "--widthtype", "request"]) if with_tray else None
            self.window_manager = self._start_window_manager() if with_window_manager else None
            self.notifications = self._start_notification_service() if with_notifications else None
        except BaseException:
            self.close()  # what started before the failure
            raise

    def _start_notification_service(self):
        """A session bus of this desktop and dunst on it, once it answers. dunst's context menu (dunstctl context)
        runs a stand-in for dmenu that picks the action whose label is in the file `pick_action`."""
        bus = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        # The system's session bus set-up, listening here and starting no services of its own (no service
        # folders): only the dunst started here serves.
        with open("/usr/share/dbus-1/session.conf") as f:
            bus_config_text = f.read()
        bus_config_text = re.sub(r"<listen>[^<]*</listen>", f"<listen>unix:path={bus}</listen>", bus_config_text)
        bus_config_text = re.sub(r"<standard_session_servicedirs\s*/>|<servicedir>[^<]*</servicedir>", "",
                                 bus_config_text)
        bus_config = os.path.join(self.home, "session-bus.conf")
        with open(bus_config, "w") as f:
            f.write(bus_config_text)
        self.start(["dbus-daemon", f"--config-file={bus_config}", "--nofork", "--nopidfile"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        self.pick_action = os.path.join(self.home, "pick-action")
        picker = os.path.join(self.home, "pick-menu-entry")
        with open(picker, "w") as f:
            f.write(f'#!/bin/sh\ngrep -m1 -F -- "#$(cat {self.pick_action}) ("\n')
        os.chmod(picker, 0o755)
        config = os.path.join(self.home, "dunstrc")
        with open(config, "w") as f:
            f.write(f"[global]\n    dmenu = {picker}\n")
        dunst = self.start(["dunst", "-config", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def answering():
            if dunst.poll() is not None:
                raise AssertionError(f"dunst ended with {dunst.returncode}")
            try:
                return subprocess.run(["dunstctl", "is-paused"], env=self.env, capture_output=True,
                                      timeout=5).returncode == 0
            except subprocess.TimeoutExpired:
                return False
        wait_until(answering, 30, "dunst on the session bus")
        return dunst

    def dunstctl(self, *args):
        return self.run(["dunstctl", *args]).strip()

    def _start_window_manager(self):
        """openbox, once it has announced itself on the root window (_NET_SUPPORTING_WM_CHECK)."""
        manager = self.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def announced():
            if manager.poll() is not None:
                raise AssertionError(f"openbox ended with {manager.returncode}")
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                                 text=True, timeout=20).stdout
            return "window id" in out
        wait_until(announced, 30, "openbox to manage the display")
        return manager

    def net_wm_state(self, window):
        """The window manager's state atoms of a window (_NET_WM_STATE), e.g. {"_NET_WM_STATE_FULLSCREEN"}."""
        out = self.run(["xprop", "-id", str(window), "_NET_WM_STATE"])
        _, _, atoms = out.partition("=")
        return {atom.strip() for atom in atoms.split(",") if atom.strip()}

    def geometry(self, window):
        """The client area of a window on the screen: (x, y, width, height)."""
        out = self.run(["xwininfo", "-id", str(window)])
        value = lambda name: int(re.search(name + r":\s*(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))

    def frame_extents(self, window):
        """The window manager's frame around a window: (left, right, top, bottom), from _NET_FRAME_EXTENTS."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"])
        numbers = re.findall(r"\d+", out.partition("=")[2])
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 60  # generous: on a loaded machine Xvfb takes its time to start
        os.set_blocking(read_end, False)
        while b"\n" not in number:
            if time.monotonic() > deadline or xvfb.poll() is not None:
                os.close(read_end)
                raise Timeout("Xvfb did not report its display")
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.02)
        os.close(read_end)
        return ":" + number.decode().strip()

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, env=getattr(self, "env", None), stdin=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def start_app(self, arguments=(), extra_env=None, stderr=None):
        env = dict(self.env)
        env.update(extra_env or {})
        self.app = subprocess.Popen([self.program, *arguments], env=env, stdin=subprocess.DEVNULL, stderr=stderr,
                                    start_new_session=True)
        self.processes.append(self.app)
        return self.app

    def run(self, argv, timeout=20):
        """Runs an X client (xdotool, xwininfo) to its end; its standard output."""
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError(f"{argv} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args):
        return self.run(["xdotool", *args])

    def map_state(self, window):
        out = self.run(["xwininfo", "-id", str(window)])
        match = re.search(r"Map State:\s*(\w+)", out)
        return match.group(1) if match else None

    def main_window(self):
        """The program's visible top-level window, by the title of the configuration."""
        def find():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), "--name",
                                  f"^{MAIN_TITLE}$"], env=self.env, capture_output=True, text=True, timeout=20)
            return [int(w) for w in out.stdout.split()]
        return wait_until(find, 30, "the main window")[0]

    def windows_of(self, process, visible_only=True):
        """The top-level X windows of a process (by _NET_WM_PID)."""
        args = ["search"]
        if visible_only:
            args.append("--onlyvisible")
        args += ["--pid", str(process.pid)]
        result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20)
        return [int(w) for w in result.stdout.split()]

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    process.wait(timeout=5)
        shutil.rmtree(self.home, ignore_errors=True)


def run_case(case, program, web, run, with_tray=False, with_window_manager=False, with_notifications=False):
    """Runs one case, run(desktop), on a private desktop and ends everything after it, the web app included.
    0 when it passed; 1 when it failed, with the failure on standard error."""
    desktop = None
    try:
        desktop = Desktop(program, with_tray=with_tray, with_window_manager=with_window_manager,
                          with_notifications=with_notifications)
        run(desktop)
    except (AssertionError, Timeout) as failure:
        print(f"FAILED {case}: {failure}", file=sys.stderr)
        return 1
    finally:
        if desktop:
            desktop.close()
        web.close()
    print(f"passed {case}")
    return 0
