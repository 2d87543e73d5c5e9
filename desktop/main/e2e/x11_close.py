"""Sends a window the close request a window manager sends for its close button (WM_DELETE_WINDOW)."""

import xlib


def request_close(display_name: str, window: int) -> None:
    display = xlib.open_display(display_name)
    try:
        protocols = xlib.atom(display, b"WM_PROTOCOLS")
        delete = xlib.atom(display, b"WM_DELETE_WINDOW")
        if not xlib.send_protocol(display, window, protocols, delete, 0):  # 0: CurrentTime
            raise RuntimeError("XSendEvent failed")
    finally:
        xlib.lib.XCloseDisplay(display)
