#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "framework/image.hpp"

namespace fw {
namespace {

constexpr std::uint32_t kIconSide = 32;

// The program icon's 32-pixel image (desktop/icons/32x32.png) as RGBA bytes.
constexpr std::uint8_t kIconRgba[] = {
#include "default_window_icon_rgba.inc"
};
static_assert(sizeof(kIconRgba) == kIconSide * kIconSide * 4);

}  // namespace

std::optional<Image> load_default_window_icon() {
    return Image{std::vector<std::uint8_t>(std::begin(kIconRgba), std::end(kIconRgba)), kIconSide, kIconSide};
}

}  // namespace fw
