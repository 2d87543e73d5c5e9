#pragma once

#include <string>
#include <vector>

namespace fw {

// One entry of a menu: activating it reports its id.
struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

// A flat menu of text items, shown in the given order.
struct Menu {
    std::vector<MenuItem> items;
};

// The activation of a menu item.
struct MenuEvent {
    std::string id;
};

}  // namespace fw
