"""The few Xlib calls of the end-to-end tests, through ctypes, and the WM_PROTOCOLS client message that a window
manager sends to a window (its close button, its ping)."""

import ctypes
import ctypes.util

lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
lib.XOpenDisplay.restype = ctypes.c_void_p
lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
lib.XInternAtom.restype = ctypes.c_ulong
lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
lib.XDefaultRootWindow.restype = ctypes.c_ulong
lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
lib.XFlush.argtypes = [ctypes.c_void_p]
lib.XPending.argtypes = [ctypes.c_void_p]
lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

CLIENT_MESSAGE = 33


class ClientMessage(ctypes.Structure):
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


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def open_display(name):
    display = lib.XOpenDisplay(name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {name}")
    return display


def atom(display, name):
    return lib.XInternAtom(display, name, 0)


def send_protocol(display, window, protocols, protocol, *data):
    """Sends window the WM_PROTOCOLS message (protocols: that atom) for protocol, with up to four more data
    words, and flushes; False when XSendEvent fails."""
    event = Event()
    event.message.type = CLIENT_MESSAGE
    event.message.window = window
    event.message.message_type = protocols
    event.message.format = 32
    event.message.data[0] = protocol
    for index, value in enumerate(data, start=1):
        event.message.data[index] = value
    sent = lib.XSendEvent(display, window, 0, 0, ctypes.byref(event)) != 0
    lib.XFlush(display)
    return sent
