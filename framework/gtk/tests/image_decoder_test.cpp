// Icon files as a page may send them: the directory is checked against the bytes before any loader runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtk_backend.hpp"

namespace fw::gtk {
namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// An icon file of one 2 x 2 32-bit bitmap, its directory entry naming `size` bytes at `offset`.
std::vector<std::uint8_t> bitmap_icon(std::uint32_t size, std::uint32_t offset) {
    std::vector<std::uint8_t> icon = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0};
    put_le(icon, 1, 2);   // planes
    put_le(icon, 32, 2);  // bits per pixel
    put_le(icon, size, 4);
    put_le(icon, offset, 4);
    for (std::uint32_t value : {40u, 2u, 4u}) {  // header size, width, height of colour and mask
        put_le(icon, value, 4);
    }
    put_le(icon, 1, 2);
    put_le(icon, 32, 2);
    icon.resize(icon.size() + 24, 0);
    for (int pixel = 0; pixel < 4; ++pixel) {
        icon.insert(icon.end(), {0x10, 0x20, 0x30, 0xFF});
    }
    icon.resize(icon.size() + 8, 0);  // the mask rows
    return icon;
}

TEST(ImageDecoder, IconEntriesMustLieInsideTheFile) {
    const GtkBackend backend;
    const std::uint32_t bitmap_size = 40 + 16 + 8;
    const auto image = backend.decode_image(bitmap_icon(bitmap_size, 22), 1024);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->rgba.size(), 16u);

    // Offsets or sizes past the end (the loader would first grow a buffer of gigabytes), no entry at all.
    for (const auto& [size, offset] : {std::pair{bitmap_size, 0x74710016u}, std::pair{0xFFFFFFF0u, 22u},
                                       std::pair{bitmap_size + 1, 22u}, std::pair{0u, 22u}}) {
        const auto refused = backend.decode_image(bitmap_icon(size, offset), 1024);
        ASSERT_FALSE(refused.ok()) << size << " bytes at " << offset;
        EXPECT_EQ(refused.error().message, "failed to decode the image: the icon directory is damaged");
    }
    const std::vector<std::uint8_t> empty_directory = {0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(backend.decode_image(empty_directory, 1024).ok());
}

}  // namespace
}  // namespace fw::gtk
