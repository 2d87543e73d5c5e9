#pragma once

// An owned reference to a GObject, released with g_object_unref.

#include <glib-object.h>

#include "framework/handle.hpp"

namespace fw::gtk {

template <typename T>
using GObjectPtr = Handle<T*, &g_object_unref>;

}  // namespace fw::gtk
