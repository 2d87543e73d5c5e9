// What a platform without menus, tray icons or an image decoder answers.

#include "framework/backend.hpp"

namespace fw {

// For example, "a tray icon" gives "a tray icon is unsupported on this platform".
std::string unsupported_on_platform(std::string_view what) {
    return std::string(what) + " is unsupported on this platform";
}

// Each default below ignores its arguments and returns only an Error with such a message, never a
// menu, image or tray icon.
Result<std::shared_ptr<void>> NativeWindow::popup_menu(const Menu&, std::optional<MenuPosition>,
                                                       std::function<void(const MenuEvent&)>) {
    return Error{unsupported_on_platform("a pop-up menu")};
}

Result<Image> Backend::decode_image(const std::vector<std::uint8_t>&, std::uint64_t) const {
    return Error{unsupported_on_platform("decoding images")};
}

Result<std::shared_ptr<TrayIcon>> Backend::create_tray_icon(TrayIconOptions) {
    return Error{unsupported_on_platform("a tray icon")};
}

}  // namespace fw
