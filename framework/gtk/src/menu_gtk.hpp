#pragma once

// Menus of the framework as GTK menus: the tray icons' menus and the pages' pop-up menus.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/menu.hpp"
#include "framework/result.hpp"
#include "gobject_ptr.hpp"

namespace fw::gtk {

// A GtkMenu built from a Menu: text, check, separator and submenu items, with their enabled and checked
// state, accelerator labels and icons. Activating an item calls on_activate with its id, on the event-loop
// thread. The menu is destroyed with its owner.
class NativeMenu {
  public:
    NativeMenu(const Menu& menu, std::function<void(const MenuEvent&)> on_activate);
    ~NativeMenu();
    NativeMenu(const NativeMenu&) = delete;
    NativeMenu& operator=(const NativeMenu&) = delete;

    GtkMenu* widget() const { return GTK_MENU(menu_.get()); }

  private:
    struct Slot {
        NativeMenu* owner;
        std::string id;
    };

    void fill(GtkWidget* shell, const std::vector<MenuItem>& items);
    GtkWidget* item_widget(const MenuItem& item);
    static void on_item_activate(GtkMenuItem* item, gpointer slot);

    std::function<void(const MenuEvent&)> on_activate_;
    std::vector<std::unique_ptr<Slot>> slots_;
    GObjectPtr<GtkWidget> menu_;
};

// Pops the menu up over the window, at the position or else at the pointer. The result owns the open menu.
Result<std::shared_ptr<void>> popup_menu(GtkWidget* window, const Menu& menu, std::optional<MenuPosition> at,
                                         std::function<void(const MenuEvent&)> on_activate);

}  // namespace fw::gtk
