#pragma once

// An owned reference to a GObject, released with g_object_unref.

#include <glib-object.h>

#include <memory>

namespace fw::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace fw::gtk
