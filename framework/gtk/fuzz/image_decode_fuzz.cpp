// A page's image bytes on any input: the PNG and ICO decoder (the icon directory read here, the pixels by the
// system's loaders) with the pixel bound that the resource table uses, scaled down to keep runs fast.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.hpp"
#include "gtk_backend.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t max_pixels = 256 * 256;
    static const fw::gtk::GtkBackend backend;
    const auto image = backend.decode_image(std::vector<std::uint8_t>(data, data + size), max_pixels);
    if (!image) {
        FUZZ_CHECK(!image.error().message.empty());
        return 0;
    }
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    FUZZ_CHECK(pixels > 0 && pixels <= max_pixels);
    FUZZ_CHECK(image->rgba.size() == pixels * 4);
    return 0;
}
