#!/usr/bin/env python3
"""End-to-end cases of the app-audio bridge: python3 e2e_app_audio.py PROGRAM PORT CASE.

The program runs under Xvfb with a private PulseAudio server and the real capture program beside it; the page
(audio_page.html) decodes the "app-audio:pcm" events itself and reports what it heard."""

import os
import shutil
import sys

from harness import Timeout, WebApp, run_case, wait_until
from sound import SoundServer, capture_programs

class Page:
    """Sends the page its instructions and waits for its reports."""

    def __init__(self, web):
        self.web = web
        self.tags = 0

    def _tagged(self, instruction, kind, timeout):
        self.tags += 1
        instruction["tag"] = self.tags
        self.web.instruct(instruction)
        while True:
            report = self.web.next_report(kind, timeout)
            if report.get("tag") == self.tags:
                return report

    def invoke(self, cmd, args=None, timeout=30):
        report = self._tagged({"kind": "invoke", "cmd": cmd, "args": args or {}}, "invoked", timeout)
        return report

    def value(self, cmd, args=None):
        report = self.invoke(cmd, args)
        assert report["outcome"] == "resolved", f"{cmd} {args}: {report}"
        return report["value"]

    def invoke_pair(self, cmd, args=None, timeout=30):
        return self._tagged({"kind": "invoke-pair", "cmd": cmd, "args": args or {}}, "invoked", timeout)["results"]

    def timed_start(self, args=None, timeout=30):
        return self._tagged({"kind": "timed-start", "args": args or {}}, "invoked", timeout)

    def figures(self, reset=False):
        return self._tagged({"kind": "figures", "reset": reset}, "figures", 30)["figures"]

    def wait_figures(self, condition, timeout, what):
        """Polls the page's figures until condition holds; the last figures."""
        seen = {}

        def check():
            seen["figures"] = self.figures()
            return condition(seen["figures"])

        try:
            wait_until(check, timeout, what)
        except Timeout as failure:
            raise Timeout(f"{failure}; page figures: {short(seen.get('figures'))}") from None
        return seen["figures"]


def short(figures):
    if not figures:
        return figures
    return {key: value for key, value in figures.items() if key != "gaps"}


def wait_capture_programs(desktop, count, what):
    wait_until(lambda: len(capture_programs(desktop.app.pid)) == count, 20, what)


def case_app_audio(desktop, web, port):
    sound = SoundServer(desktop)
    desktop.start_app()
    page = Page(web)
    assert web.next_report("ready", 60)["api"], "the page API is missing"
    assert page.value("app_audio_available") is True

    # All other applications: the player's tone reaches the page.
    sound.play_tone(440)
    assert page.value("app_audio_start") is True
    assert len(capture_programs(desktop.app.pid)) == 1
    figures = page.wait_figures(lambda f: f["tone"] >= 10, 30, "the tone in the page")
    assert figures["misshapen"] == 0, short(figures)

    # Stopped: at most one more event after the reply, and the capture program ends; the same in further
    # cycles while busy processes compete for the processors.
    busy = []
    try:
        for cycle in range(6):
            if cycle == 1:
                busy = [desktop.start([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
            if cycle > 0:
                assert page.value("app_audio_start") is True
                page.wait_figures(lambda f: f["events"] >= 5, 30, "events before the stop")
            stop = page.invoke("app_audio_stop")
            assert stop["outcome"] == "resolved" and stop["value"] is None, stop
            wait_capture_programs(desktop, 0, "the capture program to end after the stop")
            after = page.figures(reset=True)
            assert after["events"] <= stop["eventsAtReply"] + 1, (cycle, stop["eventsAtReply"], short(after))
    finally:
        for process in busy:
            process.kill()
            process.wait()

    # Two quick starts: one answers false, the other true, and one capture program runs.
    results = page.invoke_pair("app_audio_start")
    answers = [r["value"] for r in results]
    assert sorted(answers) == [False, True], results
    wait_capture_programs(desktop, 1, "one capture program after two starts")
    page.wait_figures(lambda f: f["tone"] >= 5, 30, "the tone after two starts")

    # The desktop program's own window: the capture runs and hears nothing, although the tone plays.
    window = desktop.main_window()
    assert page.value("app_audio_start", {"windowId": str(window)}) is True
    wait_capture_programs(desktop, 1, "one capture program for the own window")
    page.figures(reset=True)
    figures = page.wait_figures(lambda f: f["events"] >= 25, 30, "events of the own window's capture")
    assert figures["silent"] == figures["events"] and figures["tone"] == 0, short(figures)

    # A handle that names no window: the capture program ends at once with its usage error.
    zero = page.invoke("app_audio_start", {"windowId": "0"})
    assert zero["outcome"] == "resolved" and zero["value"] is False, zero
    assert zero["ms"] < 3000, f"the start took {zero['ms']:.0f} ms"
    wait_capture_programs(desktop, 0, "no capture program after the failed start")


def case_app_audio_reload(desktop, web, port):
    sound = SoundServer(desktop)
    sound.play_tone(440)
    desktop.start_app()
    page = Page(web)
    web.next_report("ready", 60)
    assert page.value("app_audio_start") is True
    page.wait_figures(lambda f: f["tone"] >= 5, 30, "the tone in the page")

    web.instruct({"kind": "reload"})
    web.next_report("ready", 60)
    wait_capture_programs(desktop, 0, "the capture program to end after the reload")
    # The new page listens too: it hears nothing more.
    figures = page.figures()
    assert figures["events"] == 0, short(figures)


def case_app_audio_missing(desktop, web, port):
    """The program alone in a folder of its own: both commands answer false."""
    alone = os.path.join(desktop.home, "alone")
    os.makedirs(alone)
    desktop.program = shutil.copy(desktop.program, alone)
    desktop.start_app()
    page = Page(web)
    web.next_report("ready", 60)
    assert page.value("app_audio_available") is False
    assert page.value("app_audio_start") is False
    assert capture_programs(desktop.app.pid) == []


CASES = {
    "app-audio": case_app_audio,
    "app-audio-reload": case_app_audio_reload,
    "app-audio-missing": case_app_audio_missing,
}


def main():
    program, port, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    web = WebApp(port, page="audio_page.html")
    return run_case(case, program, web, lambda desktop: CASES[case](desktop, web, port))


if __name__ == "__main__":
    sys.exit(main())
