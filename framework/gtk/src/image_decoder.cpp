// PNG and ICO bytes to RGBA pixels with gdk-pixbuf's loaders, named by type so that no other loader runs.
// The loader stops at the image's header when the image has more pixels than allowed.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk_backend.hpp"

namespace fw::gtk {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

struct SizeCheck {
    std::uint64_t max_pixels = 0;
    int width = 0;
    int height = 0;
    bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->width = width;
    check->height = height;
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > check->max_pixels) {
        check->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);  // a zero size makes the loader give up before decoding
    }
}

bool is_png(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint8_t kMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

std::uint32_t little_endian(const std::uint8_t* data, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | data[i];
    }
    return value;
}

struct IconEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The entries of an icon file's directory; nullopt when the bytes hold no directory or an entry's image lies
// (partly) outside them. The system's icon loader trusts an entry's offset and size and first grows a buffer
// to reach that far, so a few bytes that name an offset of gigabytes would cost gigabytes.
std::optional<std::vector<IconEntry>> icon_directory(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 6) {
        return std::nullopt;
    }
    const std::size_t count = little_endian(bytes.data() + 4, 2);
    if (count == 0 || 6 + 16 * count > bytes.size()) {
        return std::nullopt;
    }
    std::vector<IconEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + 6 + 16 * i;
        IconEntry icon;
        icon.width = entry[0] == 0 ? 256 : entry[0];
        icon.height = entry[1] == 0 ? 256 : entry[1];
        icon.size = little_endian(entry + 8, 4);
        icon.offset = little_endian(entry + 12, 4);
        if (icon.size == 0 || icon.offset > bytes.size() || icon.size > bytes.size() - icon.offset) {
            return std::nullopt;
        }
        entries.push_back(icon);
    }
    return entries;
}

// The largest image of an icon file that is stored as PNG (the loader of icon files reads only bitmaps), as a
// range of the bytes; empty when there is none.
std::pair<const std::uint8_t*, std::size_t> largest_png_of_icon(const std::vector<IconEntry>& entries,
                                                                const std::vector<std::uint8_t>& bytes) {
    std::pair<const std::uint8_t*, std::size_t> best{nullptr, 0};
    std::uint32_t best_area = 0;
    for (const IconEntry& entry : entries) {
        if (!is_png(bytes.data() + entry.offset, entry.size) || entry.width * entry.height <= best_area) {
            continue;
        }
        best = {bytes.data() + entry.offset, entry.size};
        best_area = entry.width * entry.height;
    }
    return best;
}

}  // namespace

Result<Image> GtkBackend::decode_image(const std::vector<std::uint8_t>& bytes,
                                       std::uint64_t max_pixels) const {
    if (!is_png(bytes.data(), bytes.size())) {
        const std::optional<std::vector<IconEntry>> entries = icon_directory(bytes);
        if (!entries) {
            return Error{"failed to decode the image: the icon directory is damaged"};
        }
        if (auto [data, size] = largest_png_of_icon(*entries, bytes); data != nullptr) {
            return decode_image(std::vector<std::uint8_t>(data, data + size), max_pixels);
        }
    }
    const bool png = is_png(bytes.data(), bytes.size());
    GError* error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(png ? "png" : "ico", &error));
    if (!loader) {
        std::string message = error != nullptr ? error->message : "no loader";
        g_clear_error(&error);
        return Error{"failed to decode the image: " + message};
    }
    SizeCheck check{max_pixels};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
    bool written = true;
    for (std::size_t offset = 0; offset < bytes.size() && written && !check.too_large;
         offset += kChunkBytes) {
        const std::size_t length = std::min(kChunkBytes, bytes.size() - offset);
        written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + offset, length, &error) != FALSE;
    }
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
    if (check.too_large) {
        g_clear_error(&error);
        return Error{"image too large: " + std::to_string(check.width) + " x " +
                     std::to_string(check.height) + " pixels, at most " + std::to_string(max_pixels)};
    }
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || decoded == nullptr) {
        std::string message = error != nullptr ? error->message : "the image is incomplete";
        g_clear_error(&error);
        return Error{"failed to decode the image: " + message};
    }
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
        gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
        return Error{"failed to decode the image: unexpected pixel format"};
    }
    Image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
    const std::size_t row_bytes = std::size_t{image.width} * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    image.rgba.resize(row_bytes * image.height);
    for (std::size_t row = 0; row < image.height; ++row) {
        std::memcpy(image.rgba.data() + row * row_bytes, pixels + row * stride, row_bytes);
    }
    return image;
}

Result<std::shared_ptr<TrayIcon>> GtkBackend::create_tray_icon(TrayIconOptions options) {
    return fw::create_tray_icon(std::move(options));
}

}  // namespace fw::gtk
