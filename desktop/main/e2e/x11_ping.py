"""Measures how quickly a window's event loop answers: a window manager's _NET_WM_PING to the window, whose
toolkit echoes it to the root window from its event loop. A stalled event loop answers late."""

import ctypes
import select
import threading
import time

import xlib

_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class PingProbe:
    """Pings the window every `interval` seconds on a thread of its own until stopped; `slowest` is the longest
    time any ping waited for its answer (a ping still unanswered at the stop counts with its time so far)."""

    def __init__(self, display_name, window, interval=0.02):
        self._display = xlib.open_display(display_name)
        self._window = window
        self._interval = interval
        self._root = xlib.lib.XDefaultRootWindow(self._display)
        self._protocols = xlib.atom(self._display, b"WM_PROTOCOLS")
        self._ping = xlib.atom(self._display, b"_NET_WM_PING")
        xlib.lib.XSelectInput(self._display, self._root, _SUBSTRUCTURE_NOTIFY_MASK)
        self._stop = threading.Event()
        self.slowest = 0.0
        self.answered = 0
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _send(self, serial):
        # The timestamp word carries the serial: the answer echoes it back unchanged.
        xlib.send_protocol(self._display, self._window, self._protocols, self._ping, serial, self._window)

    def _answered(self, serial, timeout):
        deadline = time.monotonic() + timeout
        fd = xlib.lib.XConnectionNumber(self._display)
        while True:
            while xlib.lib.XPending(self._display) > 0:
                event = xlib.Event()
                xlib.lib.XNextEvent(self._display, ctypes.byref(event))
                message = event.message
                if event.type == xlib.CLIENT_MESSAGE and message.data[0] == self._ping and message.data[1] == serial:
                    return True
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            select.select([fd], [], [], remaining)

    def _run(self):
        serial = 1
        while not self._stop.is_set():
            sent = time.monotonic()
            self._send(serial)
            while not self._answered(serial, 0.1):
                self.slowest = max(self.slowest, time.monotonic() - sent)
                if self._stop.is_set():
                    return
            self.slowest = max(self.slowest, time.monotonic() - sent)
            self.answered += 1
            serial += 1
            self._stop.wait(self._interval)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=30)
        xlib.lib.XCloseDisplay(self._display)
        return self.slowest
