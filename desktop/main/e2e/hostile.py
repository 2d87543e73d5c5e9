"""Hostile pages against chorvo-desktop: pages of the web app's origin (127.0.0.1:port), of another origin
(127.0.0.2:port) and frames inside them, sending what a page can send. Each case starts the program on its own
page; every page reports to the test through the web app server (see harness.WebApp)."""

import os
import threading
import time
from urllib.parse import quote

import xlib
from harness import wait_until
from sound import capture_programs
from x11_ping import PingProbe

OWN = "http://127.0.0.1:{port}"
OTHER = "http://127.0.0.2:{port}"

# Shared by every page: report(), settle(), raw() (a request written by hand, as a hostile page sends it),
# counters of what reaches the page, and the page's instruction loop.
PRELUDE = r"""
"use strict";
const params = new URLSearchParams(location.search);
const who = params.get("who") || "";
const api = window.__WEBSHELL__;
const invoke = api.core.invoke;
const report = (body) => fetch("/report", { method: "POST", headers: { "Content-Type": "application/json" },
  body: JSON.stringify(Object.assign({ origin: location.origin, who: who }, body)) });
const settle = (promise) => promise.then((value) => ({ ok: true, value: value }),
  (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
let rawId = 1000000000;
function raw(cmd, argsText) {
  const id = ++rawId;
  const detail = '{"id":' + id + ',"cmd":' + JSON.stringify(cmd) + ',"args":' + argsText + "}";
  return new Promise((resolve) => {
    const listener = (event) => {
      const reply = JSON.parse(event.detail);
      if (reply.id === id) {
        document.removeEventListener("__webshell-reply", listener);
        resolve(reply.ok ? { ok: true, value: reply.value } : { ok: false, error: reply.error });
      }
    };
    document.addEventListener("__webshell-reply", listener);
    document.dispatchEvent(new CustomEvent("__webshell-invoke", { detail: detail }));
  });
}
const deep = (levels) => "[".repeat(levels) + "]".repeat(levels);
// Whatever reaches this document: batches of events and callbacks, and calls of callbacks it made up.
let batches = 0;
let leaked = 0;
document.addEventListener("__webshell-events", () => { batches += 1; });
for (let i = 0; i < 64; i++) {
  api.core.transformCallback(() => { leaked += 1; });
}
async function instructions(handle) {
  for (;;) {
    let instruction;
    try {
      instruction = await (await fetch("/next?who=" + encodeURIComponent(who))).json();
      if (instruction.seq) {
        await fetch("/ack?who=" + encodeURIComponent(who) + "&seq=" + instruction.seq, { method: "POST" });
      }
    } catch (error) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      continue;
    }
    if (instruction.kind === "count") {
      await report({ kind: "count", batches: batches, leaked: leaked });
    } else if (instruction.kind === "navigate") {
      location.href = instruction.url;
      return;
    } else if (instruction.kind !== "none") {
      await handle(instruction);
    }
  }
}
function frame() {
  if (params.get("frame")) {
    const element = document.createElement("iframe");
    if (params.get("sandbox")) {
      element.sandbox = params.get("sandbox");
    }
    element.src = params.get("frame");
    document.body.appendChild(element);
  }
}
"""


def page(script):
    return ("<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>" + PRELUDE + script +
            "</script></body></html>")


# Runs a set of calls on instruction "go" and reports their outcomes.
CALLS = page(r"""
const sets = {
  deep: [
    ["set_in_call deep", () => raw("set_in_call", '{"on":' + deep(200000) + "}")],
    ["emit deep", () => raw("plugin:event|emit", '{"event":"e2e:deep","payload":' + deep(200000) + "}")],
    ["answers after", () => settle(invoke("update_state"))],
  ],
  big: [["50 MB", () => settle(invoke("set_in_call", { on: "x".repeat(50 * 1000 * 1000) }))]],
  surrogate: [
    ["windowId", () => settle(invoke("app_audio_start", { windowId: "\ud800" }))],
    ["on", () => settle(invoke("set_in_call", { on: "\ud800" }))],
    ["name high", () => settle(invoke("set_in_call\ud800", { on: true }))],
    ["name low", () => settle(invoke("update_\udc00state"))],
  ],
  // 200 calls of about 1 MiB each, all at once; the distinct outcomes.
  burst: [["200 calls", async () => {
    const big = "x".repeat(1000 * 1000);
    const calls = Array.from({ length: 200 }, () => settle(invoke("set_in_call", { on: big })));
    return [...new Set((await Promise.all(calls)).map((outcome) => outcome.ok ? "ok" : outcome.error))];
  }]],
  commands: [["set_in_call", () => settle(invoke("set_in_call", { on: true }))]],
};
frame();
report({ kind: "ready" });
instructions(async (instruction) => {
  if (instruction.kind === "go") {
    const results = {};
    for (const [name, run] of sets[params.get("set")]) {
      results[name] = await run();
    }
    await report({ kind: "results", results: results });
  }
});
""")

# Tries what local content may do, reports the outcomes and its origin as the engine has it, then reports the
# toggle-mute events that reach it. Served sandboxed too (an opaque origin).
SANDBOXED = page(r"""
frame();
(async () => {
  const listened = await settle(api.event.listen("chorvo:toggle-mute", () => report({ kind: "event" })));
  const results = {
    origin: self.origin,
    update_state: await settle(invoke("update_state")),
    set_in_call: await settle(invoke("set_in_call", { on: false })),
    listen: listened.ok ? "ok" : listened.error,
    shortcut: await settle(api.globalShortcut.register("Control+Alt+J", () => {})),
  };
  await report({ kind: "results", results: results });
  instructions(async () => {});
})();
""")

# Listens to the toggle-mute event and to an event of its own, which it then emits; reports each event.
LISTENER = page(r"""
(async () => {
  const listened = await settle(Promise.all([
    api.event.listen("chorvo:toggle-mute", () => report({ kind: "event", event: "chorvo:toggle-mute" })),
    api.event.listen("e2e:own", () => report({ kind: "event", event: "e2e:own" })),
  ]));
  await report({ kind: "listening", listen: listened.ok ? "ok" : listened.error });
  if (listened.ok) {
    await invoke("plugin:event|emit", { event: "e2e:own", payload: null });
  }
  instructions(async () => {});
})();
""")

# A page of another origin, maybe with a frame: tries to listen, then counts what reaches it.
TOP = page(r"""
frame();
(async () => {
  const listened = await settle(api.event.listen("chorvo:toggle-mute", () => { leaked += 1; }));
  await report({ kind: "top", listen: listened.ok ? "ok" : listened.error });
  instructions(async () => {});
})();
""")

# Leaves for another page and subscribes while the navigation goes on.
LEAVING = page(r"""
report({ kind: "ready" });
instructions(async (instruction) => {
  if (instruction.kind === "leave") {
    location.href = instruction.url;
    for (let i = 0; i < 10; i++) {
      api.event.listen("chorvo:toggle-mute", () => report({ kind: "late" })).catch(() => {});
    }
  }
});
""")

# Registers a global shortcut of its own and reports its key presses.
SHORTCUT = page(r"""
(async () => {
  const registered = await settle(api.globalShortcut.register("Control+Alt+K",
    (event) => report({ kind: "shortcut", state: event.state })));
  await report({ kind: "registered", outcome: registered });
  instructions(async () => {});
})();
""")

# Holds a frame (the "frame" parameter) and removes it on instruction; then waits until the frame's global
# shortcut is gone, and reports whether it went.
HOLDER = page(r"""
frame();
report({ kind: "ready" });
instructions(async (instruction) => {
  if (instruction.kind === "remove-frame") {
    document.querySelector("iframe").remove();
    const deadline = Date.now() + 20000;
    let registered = true;
    while (registered && Date.now() < deadline) {
      registered = await api.globalShortcut.isRegistered("Control+Alt+K");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await report({ kind: "after-removal", registered: registered });
  }
});
""")

CHECK_SHORTCUT = page(r"""
(async () => {
  await report({ kind: "checked", outcome: await settle(api.globalShortcut.isRegistered("Control+Alt+K")) });
})();
""")

# Listens, then follows a link whose answer has no content: the page stays.
STAY = page(r"""
const marker = Math.random();
(async () => {
  let events = 0;
  await api.event.listen("chorvo:toggle-mute", () => { events += 1; report({ kind: "event", events: events }); });
  await report({ kind: "listening", marker: marker });
  instructions(async (instruction) => {
    if (instruction.kind === "no-content") {
      location.href = "/hostile/no-content";
    } else if (instruction.kind === "marker") {
      await report({ kind: "marker", marker: marker });
    }
  });
})();
""")

# Registers Ctrl+Alt+A..J again and again (every 5 ms, and once more while the page is hidden for good) while it
# is left for another page.
SHORTCUT_LOOP = page(r"""
const keys = Array.from("ABCDEFGHIJ", (key) => "Control+Alt+" + key);
const registered = new Set();
const registerAll = () => {
  for (const key of keys) {
    api.globalShortcut.register(key, () => {}).then(() => registered.add(key), () => {});
  }
};
registerAll();
setInterval(registerAll, 5);
window.addEventListener("pagehide", registerAll);
(async () => {
  while (registered.size < keys.length) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  await report({ kind: "ready" });
  instructions(async () => {});
})();
""")

# Reports whether the program's global-shortcut plugin holds Ctrl+Alt+A..J.
CHECK_KEYS = page(r"""
(async () => {
  const held = [];
  for (const key of "ABCDEFGHIJ") {
    if (await api.globalShortcut.isRegistered("Control+Alt+" + key)) {
      held.push(key);
    }
  }
  await report({ kind: "keys", held: held });
})();
""")

# Tries to take the program's own mute shortcut away, then listens for its event.
PROGRAM_SHORTCUT = page(r"""
(async () => {
  const tried = {
    unregister: await settle(api.globalShortcut.unregister("CommandOrControl+Shift+M")),
    register: await settle(api.globalShortcut.register("Ctrl+Shift+M", () => report({ kind: "taken" }))),
    registered: await settle(api.globalShortcut.isRegistered("CommandOrControl+Shift+M")),
  };
  await api.event.listen("chorvo:toggle-mute", () => report({ kind: "event" }));
  await report(Object.assign({ kind: "tried" }, tried));
  instructions(async () => {});
})();
""")

# Sends 300 capture starts at once, then a stop, and reports what the starts answered.
STARTS = page(r"""
report({ kind: "ready" });
instructions(async (instruction) => {
  if (instruction.kind === "starts") {
    const answers = await Promise.all(Array.from({ length: 300 }, () => settle(invoke("app_audio_start", {}))));
    await settle(invoke("app_audio_stop"));
    const counts = {};
    for (const answer of answers) {
      const key = answer.ok ? String(answer.value) : answer.error;
      counts[key] = (counts[key] || 0) + 1;
    }
    await report({ kind: "answers", counts: counts });
  }
});
""")

PAGES = {
    "/hostile/calls": (200, CALLS),
    "/hostile/listener": (200, LISTENER),
    "/hostile/sandboxed": (200, SANDBOXED),
    "/hostile/sandboxed-csp": (200, SANDBOXED, {"Content-Security-Policy": "sandbox allow-scripts"}),
    "/hostile/top": (200, TOP),
    "/hostile/leaving": (200, LEAVING),
    "/hostile/shortcut": (200, SHORTCUT),
    "/hostile/check-shortcut": (200, CHECK_SHORTCUT),
    "/hostile/holder": (200, HOLDER),
    "/hostile/stay": (200, STAY),
    "/hostile/no-content": (204, ""),
    "/hostile/shortcut-loop": (200, SHORTCUT_LOOP),
    "/hostile/check-keys": (200, CHECK_KEYS),
    "/hostile/program-shortcut": (200, PROGRAM_SHORTCUT),
    "/hostile/starts": (200, STARTS),
}


def url(origin, port, path, **query):
    text = origin.format(port=port) + path
    if query:
        text += "?" + "&".join(f"{key}={quote(value, safe='')}" for key, value in query.items())
    return text


def ok(value):
    return {"ok": True, "value": value}


def refused(text):
    return {"ok": False, "error": text}


def acl(command):
    return refused(f"Command {command} not allowed by ACL")


# The slowest answer to _NET_WM_PING allowed while 200 refused calls of 1 MiB arrive, beyond the slowest one of
# the same window while nothing happens (the machine's own stalls). Without bounds on what a refused call costs
# the event loop stood still for 0.3 to 0.5 s (plain Debug) and 4 to 19 s (sanitizers, a loaded machine); with
# them the slowest answer stays in the tens of milliseconds, also on a loaded machine.
BURST_BOUND = 0.25

DEEPER = refused("invalid page command: the request is nested deeper than 128 levels")
LARGER = refused("invalid page command: the request is larger than 1 MiB")


def next_report(web, kind, who="", timeout=60):
    return web.next_report(kind, timeout, who=who)


def expect(got, want, what):
    if got != want:
        raise AssertionError(f"{what}: expected {want!r}, got {got!r}")


# Call cases: the program starts on `start` (a page with an optional frame "frame"); every page runs its set of
# calls, and each page's outcomes must be exactly the expected ones.
def call_cases(port):
    return {
        "deep-arguments": {
            # Arguments and an event payload nested 200,000 levels deep, from the web app's page and from a
            # frame of another origin inside it.
            "start": url(OWN, port, "/hostile/calls", set="deep",
                         frame=url(OTHER, port, "/hostile/calls", set="deep", who="frame")),
            "expect": {
                "": {"set_in_call deep": DEEPER, "emit deep": DEEPER, "answers after": ok({"status": "idle"})},
                "frame": {"set_in_call deep": acl("set_in_call"), "emit deep": acl("plugin:event|emit"),
                          "answers after": acl("update_state")},
            },
        },
        "large-call": {
            # 50 MB from a page that may call nothing, while the event loop's answers are timed.
            "start": url(OTHER, port, "/hostile/calls", set="big"),
            "expect": {"": {"50 MB": LARGER}},
            "responsive": True,
            "idle": True,
        },
        "lone-surrogate": {
            # A windowId string is taken whatever it holds; the type text shows U+FFFD.
            "start": url(OWN, port, "/hostile/calls", set="surrogate"),
            "expect": {"": {
                "windowId": "resolved",
                "on": refused("invalid args `on` for command `set_in_call`: invalid type: string \"\ufffd\", "
                              "expected a boolean"),
                # A name with a lone surrogate names no command: not the one without it, and not a part.
                "name high": refused("Command set_in_call\ufffd not found"),
                "name low": refused("Command update_\ufffdstate not found"),
            }},
        },
        "refused-burst": {
            # 200 calls of about 1 MiB at once from a frame that may call nothing: each is refused, unread,
            # while the event loop's answers are timed.
            "start": url(OWN, port, "/hostile/top",
                         frame=url(OTHER, port, "/hostile/calls", set="burst", who="frame")),
            "expect": {"frame": {"200 calls": ["Command set_in_call not allowed by ACL"]}},
            "responsive": BURST_BOUND,
        },
        "local-host-name": {
            # chorvo.localhost reaches whatever listens on the loopback address: here the test's plain server.
            "start": url("http://chorvo.localhost:{port}", port, "/hostile/calls", set="commands"),
            "expect": {"": {"set_in_call": acl("set_in_call")}},
        },
    }


def run_call_case(desktop, web, port, case):
    desktop.start_app(["--server=" + case["start"]])
    for who in case["expect"]:
        next_report(web, "ready", who)
    bound = case.get("responsive")
    probe = None
    if bound:
        # The same window's answers while nothing happens, to tell the machine's own stalls apart.
        quiet = PingProbe(desktop.display, desktop.main_window())
        time.sleep(1)
        quiet_slowest = quiet.stop()
        probe = PingProbe(desktop.display, desktop.main_window())
    for who in case["expect"]:
        web.offer({"kind": "go"}, who)
    try:
        for who, want in case["expect"].items():
            results = next_report(web, "results", who, timeout=120)["results"]
            if want.get("windowId") == "resolved":
                expect(results["windowId"].get("ok"), True, "windowId")
                want = dict(want, windowId=results["windowId"])
            expect(results, want, f"outcomes of page '{who}'")
    finally:
        slowest = probe.stop() if probe else None
    if case.get("idle"):
        # The scenario itself: no page message for a while, so that the engine releases its script context.
        time.sleep(15)
    assert desktop.app.poll() is None, "the program ended"
    if probe:
        print(f"slowest answer of the event loop during the calls: {slowest * 1000:.1f} ms "
              f"({probe.answered} pings answered); before them: {quiet_slowest * 1000:.1f} ms")
        assert probe.answered > 0, "the window answered no ping"
        # Before requests were bounded the event loop stood still for seconds; any stall here well below that
        # bound is the machine, not the program.
        limit = 2.0 if bound is True else bound + quiet_slowest
        assert slowest < limit, f"the event loop stood still for {slowest:.3f} s (bound {limit} s)"


def sandboxed_results():
    """What a sandboxed document at the web app's URL gets: nothing that local content gets."""
    return {"origin": "null", "update_state": acl("update_state"), "set_in_call": acl("set_in_call"),
            "listen": "Command plugin:event|listen not allowed by ACL",
            "shortcut": acl("plugin:global-shortcut|register")}


def case_sandboxed_frame(desktop, web, port):
    """A sandboxed frame of the web app's URL inside the web app's page: the page keeps its rights, the frame
    has none, and the toggle-mute events reach the page only."""
    frame_url = url(OWN, port, "/hostile/sandboxed", who="frame")
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/sandboxed", frame=frame_url,
                                         sandbox="allow-scripts")])
    expect(next_report(web, "results")["results"],
           {"origin": OWN.format(port=port), "update_state": ok({"status": "idle"}), "set_in_call": ok(None),
            "listen": "ok", "shortcut": ok(None)}, "the page's outcomes")
    expect(next_report(web, "results", "frame")["results"], sandboxed_results(),
           "the sandboxed frame's outcomes")
    press(desktop, "ctrl+shift+m")
    for _ in range(2):
        next_report(web, "event")
    web.offer({"kind": "count"}, "frame")
    count = next_report(web, "count", "frame")
    expect((count["batches"], count["leaked"]), (0, 0), "what reached the sandboxed frame")
    assert_no_report(web, "event")


def case_sandboxed_page(desktop, web, port):
    """A page at the web app's URL served with a sandbox policy has an opaque origin and no rights."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/sandboxed-csp")])
    expect(next_report(web, "results")["results"], sandboxed_results(), "the sandboxed page's outcomes")


def press(desktop, keys):
    desktop.xdotool("key", keys)


def case_foreign_top_local_frame(desktop, web, port):
    """A page of another origin with a frame of the web app: the frame gets its own events, the top page none."""
    frame_url = url(OWN, port, "/hostile/listener", who="frame")
    desktop.start_app(["--server=" + url(OTHER, port, "/hostile/top", frame=frame_url)])
    expect(next_report(web, "top")["listen"], "Command plugin:event|listen not allowed by ACL", "top listen")
    expect(next_report(web, "listening", "frame")["listen"], "ok", "frame listen")
    expect(next_report(web, "event", "frame")["event"], "e2e:own", "the frame's own event")
    press(desktop, "ctrl+shift+m")
    for _ in range(2):
        expect(next_report(web, "event", "frame")["event"], "chorvo:toggle-mute", "the frame's event")
    web.offer({"kind": "count"})
    count = next_report(web, "count")
    expect((count["batches"], count["leaked"]), (0, 0), "what reached the top page")


def foreign_page_with_witness(port):
    """A page of another origin with a frame of the web app that reports its toggle-mute events."""
    return url(OTHER, port, "/hostile/top", frame=url(OWN, port, "/hostile/listener", who="witness"))


def wait_foreign_page(web):
    expect(next_report(web, "top")["listen"], "Command plugin:event|listen not allowed by ACL", "top listen")
    expect(next_report(web, "listening", "witness")["listen"], "ok", "witness listen")


def toggle_and_count(desktop, web):
    """Presses the mute shortcut; once the witness frame has both events, what reached the top page."""
    press(desktop, "ctrl+shift+m")
    for _ in range(2):
        while next_report(web, "event", "witness")["event"] != "chorvo:toggle-mute":
            pass
    web.offer({"kind": "count"})
    count = next_report(web, "count")
    return count["batches"], count["leaked"]


def case_listen_during_navigation(desktop, web, port):
    """Subscriptions sent while the page is being left belong to the page that sent them."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/leaving", who="leaving")])
    next_report(web, "ready", "leaving")
    web.offer({"kind": "leave", "url": foreign_page_with_witness(port)}, "leaving")
    wait_foreign_page(web)
    expect(toggle_and_count(desktop, web), (0, 0), "what reached the next page")
    assert_no_report(web, "late")


def assert_no_report(web, kind):
    unexpected = web.untaken(kind)
    if unexpected:
        raise AssertionError(f"unexpected reports {unexpected!r}")


def case_shortcut_after_navigation(desktop, web, port):
    """A page's own global shortcut ends with the page: released, and its presses reach no later page."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/shortcut")])
    expect(next_report(web, "registered")["outcome"], ok(None), "registration")
    press(desktop, "ctrl+alt+k")
    expect([next_report(web, "shortcut")["state"] for _ in range(2)], ["Pressed", "Released"], "the page's keys")

    web.offer({"kind": "navigate", "url": foreign_page_with_witness(port)})
    wait_foreign_page(web)
    press(desktop, "ctrl+alt+k")
    expect(toggle_and_count(desktop, web), (0, 0), "what reached the next page")
    web.offer({"kind": "navigate", "url": url(OWN, port, "/hostile/check-shortcut")})
    expect(next_report(web, "checked")["outcome"], ok(False), "the shortcut after its page left")
    assert_no_report(web, "shortcut")


def case_frame_removed(desktop, web, port):
    """A frame's global shortcut goes when the page removes the frame."""
    frame_url = url(OWN, port, "/hostile/shortcut", who="frame")
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/holder", frame=frame_url)])
    next_report(web, "ready")
    expect(next_report(web, "registered", "frame")["outcome"], ok(None), "the frame's registration")
    web.offer({"kind": "remove-frame"})
    expect(next_report(web, "after-removal")["registered"], False, "the shortcut after its frame went")


def case_no_content_link(desktop, web, port):
    """A link whose answer has no content leaves the page as it was, its listeners included."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/stay")])
    marker = next_report(web, "listening")["marker"]
    web.offer({"kind": "no-content"})
    wait_until(lambda: web.hit_count("/hostile/no-content") > 0, 30, "the link to be followed")
    web.offer({"kind": "marker"})
    expect(next_report(web, "marker")["marker"], marker, "the page after the link")
    press(desktop, "ctrl+shift+m")
    expect([next_report(web, "event")["events"] for _ in range(2)], [1, 2], "the page's events")


LOOP_KEYS = list("abcdefghij")


def case_shortcuts_across_navigation(desktop, web, port):
    """Shortcuts registered in a loop while the page is left: none stays grabbed once its page has gone."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/shortcut-loop")])
    next_report(web, "ready")
    modifiers = xlib.CONTROL_MASK | xlib.MOD1_MASK
    expect(xlib.grabbable(desktop.display, LOOP_KEYS, modifiers), [], "keys another client can grab at first")

    web.offer({"kind": "navigate", "url": foreign_page_with_witness(port)})
    wait_foreign_page(web)
    # The old page may still run for a moment beside the new one: every key must come free, and stay free.
    wait_until(lambda: xlib.grabbable(desktop.display, LOOP_KEYS, modifiers) == LOOP_KEYS, 30,
               "every key to come free")
    expect(toggle_and_count(desktop, web), (0, 0), "what reached the next page")
    expect(xlib.grabbable(desktop.display, LOOP_KEYS, modifiers), LOOP_KEYS, "keys another client can grab")
    web.offer({"kind": "navigate", "url": url(OWN, port, "/hostile/check-keys")})
    expect(next_report(web, "keys")["held"], [], "keys the program reports registered")


def case_program_shortcut(desktop, web, port):
    """A page can neither unregister nor register the program's own mute shortcut; its event still comes."""
    desktop.start_app(["--server=" + url(OWN, port, "/hostile/program-shortcut")])
    tried = next_report(web, "tried")
    expect(tried["unregister"],
           refused("the hot key Control+Shift+M belongs to the program: a page cannot unregister it"), "unregister")
    expect(tried["register"],
           refused("the hot key Control+Shift+M belongs to the program: a page cannot register it"), "register")
    expect(tried["registered"], ok(True), "is_registered")
    press(desktop, "ctrl+shift+m")
    next_report(web, "event")
    next_report(web, "event")
    assert_no_report(web, "taken")


def thread_count(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def case_concurrent_starts(desktop, web, port):
    """300 capture starts at once: one capture program at a time, and a bounded number of threads."""
    app = desktop.start_app(["--server=" + url(OWN, port, "/hostile/starts")])
    next_report(web, "ready")
    threads_before = thread_count(app.pid)
    most = {"threads": 0, "children": 0}
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            most["threads"] = max(most["threads"], thread_count(app.pid))
            most["children"] = max(most["children"], len(capture_programs(app.pid)))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        web.offer({"kind": "starts"})
        counts = next_report(web, "answers", timeout=180)["counts"]
    finally:
        sampling.set()
        sampler.join()
    print(f"answers {counts}; at most {most['children']} capture programs and {most['threads']} threads at once "
          f"({threads_before} threads before)")
    expect(sum(counts.values()), 300, "answers")
    assert set(counts) <= {"true", "false"}, counts
    assert counts.get("true", 0) <= 1, counts
    # A start that answers false stops its program, which may take a moment to exit and be reaped while the next
    # start runs: the count includes those, and is bounded by how fast they go, not by what the page sends.
    assert most["children"] <= 32, f"{most['children']} capture programs at once"
    assert most["threads"] <= threads_before + 40, f"{most['threads']} threads at once, {threads_before} before"
    wait_until(lambda: len(capture_programs(app.pid)) == 0, 60, "the capture programs to end")


def cases(port):
    table = {name: (lambda desktop, web, port, case=case: run_call_case(desktop, web, port, case))
             for name, case in call_cases(port).items()}
    table.update({
        "foreign-top-local-frame": case_foreign_top_local_frame,
        "sandboxed-frame": case_sandboxed_frame,
        "sandboxed-page": case_sandboxed_page,
        "listen-during-navigation": case_listen_during_navigation,
        "shortcut-after-navigation": case_shortcut_after_navigation,
        "frame-removed": case_frame_removed,
        "no-content-link": case_no_content_link,
        "shortcuts-across-navigation": case_shortcuts_across_navigation,
        "program-shortcut": case_program_shortcut,
        "concurrent-starts": case_concurrent_starts,
    })
    return table
