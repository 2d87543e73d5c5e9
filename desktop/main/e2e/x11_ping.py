"""Measures how quickly a window's event loop answers: a window manager's _NET_WM_PING to the window, whose
toolkit echoes it to the root window from its event loop. A stalled event loop answers late."""

import ctypes
import ctypes.util
import select
import threading
import time

_xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XPending.argtypes = [ctypes.c_void_p]
_xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


class PingProbe:
    """Pings the window every `interval` seconds on a thread of its own until stopped; `slowest` is the longest
    time any ping waited for its answer (a ping still unanswered at the stop counts with its time so far)."""

    def __init__(self, display_name, window, interval=0.02):
        self._display = _xlib.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display_name}")
        self._window = window
        self._interval = interval
        self._root = _xlib.XDefaultRootWindow(self._display)
        self._protocols = _xlib.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        self._ping = _xlib.XInternAtom(self._display, b"_NET_WM_PING", 0)
        _xlib.XSelectInput(self._display, self._root, _SUBSTRUCTURE_NOTIFY_MASK)
        self._stop = threading.Event()
        self.slowest = 0.0
        self.answered = 0
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _send(self, serial):
        event = _Event()
        event.message.type = _CLIENT_MESSAGE
        event.message.window = self._window
        event.message.message_type = self._protocols
        event.message.format = 32
        event.message.data[0] = self._ping
        event.message.data[1] = serial  # the timestamp field: echoed back unchanged
        event.message.data[2] = self._window
        _xlib.XSendEvent(self._display, self._window, 0, 0, ctypes.byref(event))
        _xlib.XFlush(self._display)

    def _answered(self, serial, timeout):
        deadline = time.monotonic() + timeout
        fd = _xlib.XConnectionNumber(self._display)
        while True:
            while _xlib.XPending(self._display) > 0:
                event = _Event()
                _xlib.XNextEvent(self._display, ctypes.byref(event))
                message = event.message
                if event.type == _CLIENT_MESSAGE and message.data[0] == self._ping and message.data[1] == serial:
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
        _xlib.XCloseDisplay(self._display)
        return self.slowest
