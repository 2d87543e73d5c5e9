#include "x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "framework/handle.hpp"

namespace app_audio::pulse {
namespace {

// Xlib's default handler ends the process on a BadWindow; a handle naming no window must just give 0.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

std::uint32_t x11_window_pid(std::uint64_t window) {
    if (window == 0 || window > 0xFFFFFFFFu) {
        return 0;  // X11 resource ids are 29-bit values
    }
    fw::Handle<Display*, &XCloseDisplay> display(XOpenDisplay(nullptr));
    if (!display) {
        return 0;
    }
    XSetErrorHandler(ignore_x_error);
    const Atom pid_atom = XInternAtom(display.get(), "_NET_WM_PID", True);
    if (pid_atom == None) {
        return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display.get(), static_cast<Window>(window), pid_atom, 0, 1, False,
                                          XA_CARDINAL, &type, &format, &count, &after, &data);
    std::uint32_t pid = 0;
    if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32 && count == 1) {
        // Format-32 properties come back as an array of long.
        pid = static_cast<std::uint32_t>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

}  // namespace app_audio::pulse
