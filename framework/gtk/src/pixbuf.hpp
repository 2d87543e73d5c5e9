#pragma once

// Images of the framework as GDK pixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/image.hpp"
#include "gobject_ptr.hpp"

namespace fw::gtk {

// A pixbuf holding a copy of the image's RGBA pixels; null when the image cannot be shown: no pixels, a side
// too long, or a byte count that does not match its size.
GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image);

}  // namespace fw::gtk
