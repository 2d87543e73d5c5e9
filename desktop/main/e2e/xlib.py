"""The few Xlib calls of the end-to-end tests, through ctypes: the WM_PROTOCOLS client message that a window
manager sends to a window (its close button, its ping), and key grabs as another client makes them."""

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


# Key grabs of another client: XGrabKey answers BadAccess while some client holds the combination.
BAD_ACCESS = 10
CONTROL_MASK = 1 << 2
MOD1_MASK = 1 << 3  # Alt
GRAB_MODE_ASYNC = 1

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
lib.XSetErrorHandler.argtypes = [ERROR_HANDLER]
lib.XSetErrorHandler.restype = ctypes.c_void_p
lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
lib.XStringToKeysym.restype = ctypes.c_ulong
lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
lib.XKeysymToKeycode.restype = ctypes.c_ubyte
lib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                         ctypes.c_int]
lib.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


_errors = []


@ERROR_HANDLER
def _record_error(_display, event):
    _errors.append(ctypes.cast(event, ctypes.POINTER(XErrorEvent)).contents.error_code)
    return 0


def grabbable(display_name, keys, modifiers):
    """The keys (keysym names such as "a") that this client can grab with the modifiers on the root window:
    the others are held by another client. Every grab made here is released before returning."""
    display = open_display(display_name)
    # X errors of this process are recorded from now on instead of ending it.
    lib.XSetErrorHandler(_record_error)
    try:
        root = lib.XDefaultRootWindow(display)
        free = []
        for key in keys:
            keycode = lib.XKeysymToKeycode(display, lib.XStringToKeysym(key.encode()))
            _errors.clear()
            lib.XGrabKey(display, keycode, modifiers, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
            lib.XSync(display, 0)
            if BAD_ACCESS not in _errors:
                free.append(key)
                lib.XUngrabKey(display, keycode, modifiers, root)
                lib.XSync(display, 0)
        return free
    finally:
        lib.XCloseDisplay(display)
