#!/usr/bin/env python3
"""Figures of the app-audio bridge, printed, never asserted:
python3 bridge_bench.py DESKTOP_E2E_PROGRAM PORT CAPTURE_PROGRAM [SECONDS]

- the desktop program (its end-to-end variant) under Xvfb with a private sound server and a tone player: time
  from the page's app_audio_start to its reply and to the first "app-audio:pcm" event (median of five), the gap
  between events as the page sees them (p50, p99) and the CPU of the desktop program, its web process and its
  capture program while streaming;
- beside it, the capture program alone on the same server: time to "ready" and to the first block, the gap
  between reads of its output (p50, p99) and its CPU."""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "main", "e2e"))

from harness import Desktop, WebApp  # noqa: E402
from sound import SoundServer, capture_programs  # noqa: E402
from e2e_app_audio import Page  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system CPU time of a process; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICKS


def descendants(root):
    """(pid, name) of every process below root."""
    parent, names = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            parent[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
            names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, ppid in parent.items():
            if ppid in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return [(pid, names[pid]) for pid in tree if pid != root]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))] if ordered else float("nan")


def cpu_share(pids, seconds, measure):
    """CPU of each pid over the measured scenario, as a share of one core."""
    before = {pid: cpu_seconds(pid) for pid in pids}
    begin = time.monotonic()
    measure()
    wall = time.monotonic() - begin
    return {pid: (cpu_seconds(pid) - before[pid]) / wall * 100 for pid in pids}


def bridge(program, port, capture_program, seconds):
    web = WebApp(port, page="audio_page.html")
    desktop = Desktop(program)
    try:
        sound = SoundServer(desktop)
        sound.play_tone(440, seconds=seconds + 60)
        desktop.start_app()
        page = Page(web)
        web.next_report("ready", 60)
        replies, firsts = [], []
        for _ in range(5):
            timed = page.timed_start()
            replies.append(timed["ms"])
            firsts.append(timed["firstEventMs"] if timed["firstEventMs"] is not None else float("nan"))
            page.value("app_audio_stop")
        print(f"bridge: app_audio_start to its reply {statistics.median(replies):.1f} ms, to the first event "
              f"{statistics.median(firsts):.1f} ms (median of 5)")

        assert page.value("app_audio_start") is True
        web_processes = [pid for pid, name in descendants(desktop.app.pid) if name.startswith("WebKitWebProc")]
        capture = capture_programs(desktop.app.pid)
        page.figures(reset=True)
        shares = cpu_share([desktop.app.pid, *web_processes, *capture], seconds, lambda: time.sleep(seconds))
        figures = page.figures()
        gaps = figures["gaps"]
        print(f"bridge: {figures['events']} events in {seconds} s, {figures['bytes'] / figures['events']:.0f} bytes "
              f"each; gap between events p50 {percentile(gaps, 50):.2f} ms, p99 {percentile(gaps, 99):.2f} ms, "
              f"max {max(gaps):.2f} ms")
        print(f"bridge: CPU while streaming: desktop program {shares[desktop.app.pid]:.1f} %, web process "
              f"{sum(shares[p] for p in web_processes):.1f} %, capture program "
              f"{sum(shares[p] for p in capture):.1f} % (of one core)")
        page.value("app_audio_stop")
        alone(desktop, capture_program, seconds)
    finally:
        desktop.close()
        web.close()


def alone(desktop, capture_program, seconds):
    """The capture program started by this script, on the same display and sound server, with the same
    reference process as the bridge's (the desktop program, idle by now), so that it captures the same players."""
    begin = time.monotonic()
    child = subprocess.Popen([capture_program, "--all-except", str(desktop.app.pid)], env=desktop.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = child.stderr.readline()
        ready = time.monotonic() - begin
        os.read(child.stdout.fileno(), 65536)
        first = time.monotonic() - begin
        arrivals = []

        def stream():
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if not os.read(child.stdout.fileno(), 65536):
                    break
                arrivals.append(time.monotonic())

        shares = cpu_share([child.pid], seconds, stream)
        gaps = [(b - a) * 1000 for a, b in zip(arrivals, arrivals[1:])]
        print(f"capture program alone: {line.strip().decode(errors='replace')!r} after {ready * 1000:.1f} ms, first "
              f"block after {first * 1000:.1f} ms; gap between reads p50 {percentile(gaps, 50):.2f} ms, p99 "
              f"{percentile(gaps, 99):.2f} ms; CPU {shares[child.pid]:.1f} % (of one core)")
    finally:
        child.stdin.close()
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def main():
    program, port, capture_program = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    bridge(program, port, capture_program, seconds)


if __name__ == "__main__":
    main()
