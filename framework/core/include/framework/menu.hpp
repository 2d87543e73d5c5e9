#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/image.hpp"

namespace fw {

// One entry of a menu: activating it reports its id.
struct MenuItem {
    enum class Kind {
        Normal,     // a text item
        Check,      // a text item with a check mark (`checked`); activating it flips the mark
        Separator,  // a line between items; no text, never activated
        Submenu,    // a text item that opens `items`
    };

    std::string id{};
    std::string text{};
    bool enabled = true;
    Kind kind = Kind::Normal;
    bool checked = false;
    // Shown beside the text, in the form parse_accelerator reads ("CmdOrCtrl+Shift+S"); empty for none. A
    // menu shows it but does not listen for the keys.
    std::string accelerator{};
    std::shared_ptr<const Image> icon{};  // shown beside the text; none when null
    std::vector<MenuItem> items{};        // Submenu
};

// A menu of items, shown in the given order.
struct Menu {
    std::vector<MenuItem> items;
};

// The activation of a menu item.
struct MenuEvent {
    std::string id;
};

// Where a pop-up menu opens: a point in the window from its top-left corner, in logical pixels (or physical
// ones, which the platform divides by the window's scale factor).
struct MenuPosition {
    double x = 0;
    double y = 0;
    bool physical = false;
};

}  // namespace fw
