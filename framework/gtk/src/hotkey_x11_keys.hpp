#pragma once

#include <X11/Xlib.h>

#include "framework/accelerator.hpp"

namespace fw::gtk {

// The X key symbol of a key on a US layout.
KeySym keysym_of(Key key);

}  // namespace fw::gtk
