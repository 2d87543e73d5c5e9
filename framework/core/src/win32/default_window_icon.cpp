/*
 * Loads the running executable's icon resource at the system's large icon size and turns it into
 * an Image in red-green-blue-alpha order. The colour bitmap is read as 32-bit pixels. When every
 * alpha byte in it is zero, the icon's mask supplies opacity instead. Each GDI and USER object is
 * held by a handle wrapper, so every early return releases what was made so far. Failures travel
 * as Result errors inside the file, and the public function turns any of them into an empty
 * optional.
 */
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/handle.hpp"
#include "framework/image.hpp"
#include "framework/result.hpp"

namespace fw {
namespace {

// Resource id looked up in the module of the running executable.
constexpr int kIconResourceId = 32512;
// Side used when the system metric reports zero or less.
constexpr int kFallbackIconSize = 32;

// Gives DeleteObject a signature taking HBITMAP so it can serve as BitmapHandle's release
// function.
BOOL delete_bitmap(HBITMAP bitmap) {
    return DeleteObject(bitmap);
}

// GDI and USER handles, each released by its own function.
using IconHandle = Handle<HICON, &DestroyIcon>;
using BitmapHandle = Handle<HBITMAP, &delete_bitmap>;
using DcHandle = Handle<HDC, &DeleteDC>;

// Reads GetLastError while building the message, so it must run straight after the failing call,
// before any other call can change the code.
Error windows_error(const char* call) {
    return Error{std::string(call) + " failed (error " + std::to_string(GetLastError()) + ")"};
}

// E.g. a metric of 0 or -1 gives 32, and 48 stays 48.
int large_icon_side(int metric) {
    const int side = GetSystemMetrics(metric);
    return side <= 0 ? kFallbackIconSize : side;
}

// Reads a bitmap as 32-bit pixels in blue-green-red-alpha order, top row first.
Result<std::vector<std::uint8_t>> read_pixels(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for a top-down layout, so the first row in the buffer is
    // the top row of the icon.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel, sized in size_t: a 32 by 32 icon needs 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int rows =
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    // GetDIBits returns the rows it copied, with 0 on failure, so anything short of the full
    // height counts as an error.
    if (rows != height) {
        return Error{"GetDIBits delivered " + std::to_string(rows) + " of " + std::to_string(height) +
                     " rows"};
    }
    return pixels;
}

Result<Image> load_icon_resource() {
    const int width = large_icon_side(SM_CXICON);
    const int height = large_icon_side(SM_CYICON);

    // Loaded from the executable's own module at the size just read, and destroyed on every return
    // path.
    const IconHandle icon(
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResourceId),
                                      IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) {
        return windows_error("LoadImageW");
    }

    ICONINFO parts{};
    if (!GetIconInfo(icon.get(), &parts)) {
        return windows_error("GetIconInfo");
    }
    // GetIconInfo hands over both bitmaps, so both are wrapped before the colour check; the mask
    // is then deleted even when the monochrome case returns.
    const BitmapHandle colour(parts.hbmColor);
    const BitmapHandle mask(parts.hbmMask);
    if (!colour) {
        return Error{"monochrome icons are not supported"};
    }

    // A memory DC compatible with the screen, which GetDIBits needs in order to convert the
    // bitmaps.
    const DcHandle dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        return windows_error("CreateCompatibleDC");
    }
    Result<std::vector<std::uint8_t>> pixels = read_pixels(dc.get(), colour.get(), width, height);
    if (!pixels) {
        return pixels.error();
    }
    std::vector<std::uint8_t>& bgra = *pixels;

    // Any nonzero alpha byte means the bitmap carries its own alpha; an all-zero channel would
    // otherwise leave the icon fully transparent.
    bool has_alpha = false;
    for (std::size_t i = 3; i < bgra.size(); i += 4) {
        has_alpha = has_alpha || bgra[i] != 0;
    }
    if (!has_alpha) {
        // The mask is read in the same 32-bit layout, so index i lines up with the colour pixel at
        // i.
        Result<std::vector<std::uint8_t>> mask_pixels = read_pixels(dc.get(), mask.get(), width, height);
        if (!mask_pixels) {
            return mask_pixels.error();
        }
        // A mask byte of 0 marks an opaque pixel, giving alpha 255; any other value gives alpha 0.
        for (std::size_t i = 0; i < bgra.size(); i += 4) {
            bgra[i + 3] = (*mask_pixels)[i] == 0 ? 255 : 0;
        }
    }

    // Swaps the blue and red bytes of each pixel, turning blue-green-red-alpha into
    // red-green-blue-alpha.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        std::swap(bgra[i], bgra[i + 2]);
    }
    return Image{std::move(bgra), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace

// Gives no icon on any failure; the reason is dropped.
std::optional<Image> load_default_window_icon() {
    Result<Image> icon = load_icon_resource();
    if (!icon) {
        // The program turns no logger on, so the warning is composed and goes nowhere.
        [[maybe_unused]] const std::string warning =
            "failed to load the default window icon from the application icon resource: " +
            icon.error().message;
        return std::nullopt;
    }
    return std::move(icon).value();
}

}  // namespace fw
