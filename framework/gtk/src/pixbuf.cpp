/*
 * Turns a framework Image into a GdkPixbuf of unpadded 8-bit RGBA rows after checking its size.
 */
#include "pixbuf.hpp"

#include <cstdint>

namespace fw::gtk {

GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image) {
    // Computed in 64 bits so the product cannot wrap, and each side is capped at 32768 so the
    // stride width * 4 fits in an int.
    const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > (1u << 15) || image.height > (1u << 15) ||
        image.rgba.size() != expected) {
        return {};
    }
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    // The pixbuf holds its own reference to the bytes, so dropping this one leaves them alive.
    g_bytes_unref(bytes);
    return GObjectPtr<GdkPixbuf>(pixbuf);
}

}  // namespace fw::gtk
