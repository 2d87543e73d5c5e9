/*
 * Builds GTK menus from framework Menu descriptions and pops them up over a window. NativeMenu
 * owns a sunk GtkMenu and fills it recursively through item_widget. Each activatable item gets a
 * Slot held in slots_ that points back to the menu and carries the item's id, so GTK's "activate"
 * signal can be routed through on_item_activate to on_activate_. popup_menu builds a NativeMenu,
 * attaches it to the window and shows it at a given position or at the pointer; the shared_ptr it
 * returns is all that keeps the menu alive.
 */
#include "menu_gtk.hpp"

#include <cmath>

#include "framework/accelerator.hpp"
#include "framework/failure.hpp"
#include "hotkey_x11_keys.hpp"
#include "pixbuf.hpp"

namespace fw::gtk {
namespace {

constexpr int kIconSize = 16;

// Uses the same Alt-to-Mod1 choice as the hot key code.
GdkModifierType gdk_modifiers(Modifiers modifiers) {
    unsigned mask = 0;
    mask |= modifiers.has(Modifier::Control) ? GDK_CONTROL_MASK : 0;
    mask |= modifiers.has(Modifier::Alt) ? GDK_MOD1_MASK : 0;
    mask |= modifiers.has(Modifier::Shift) ? GDK_SHIFT_MASK : 0;
    mask |= modifiers.has(Modifier::Super) ? GDK_SUPER_MASK : 0;
    return static_cast<GdkModifierType>(mask);
}

// The item's label, with its accelerator shown at the right.
GtkWidget* label_for(const MenuItem& item) {
    GtkWidget* label = gtk_accel_label_new(item.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    if (!item.accelerator.empty()) {
        if (Result<Accelerator> parsed = parse_accelerator(item.accelerator)) {
            // Only displays the shortcut; no accelerator group is set up, so pressing the keys
            // does not activate the item. Text that does not parse shows no shortcut.
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), static_cast<guint>(keysym_of(parsed->key)),
                                      gdk_modifiers(parsed->modifiers));
        }
    }
    return label;
}

}  // namespace

NativeMenu::NativeMenu(const Menu& menu, std::function<void(const MenuEvent&)> on_activate)
    : on_activate_(std::move(on_activate)) {
    // Sinking the floating reference makes menu_ own the menu until the destructor destroys it,
    // which also takes its items and submenus.
    menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    fill(menu_.get(), menu.items);
}

NativeMenu::~NativeMenu() {
    gtk_widget_destroy(menu_.get());
}

void NativeMenu::fill(GtkWidget* shell, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        GtkWidget* widget = item_widget(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
        gtk_widget_show_all(widget);
    }
}

GtkWidget* NativeMenu::item_widget(const MenuItem& item) {
    if (item.kind == MenuItem::Kind::Separator) {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* widget = item.kind == MenuItem::Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    if (item.kind == MenuItem::Kind::Check) {
        // Before "activate" is connected: setting the mark activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);
    }
    GtkWidget* label = label_for(item);
    if (item.icon) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // When conversion fails, the box holds only the label.
        if (GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from(*item.icon)) {
            // Scaled to exactly 16 by 16, regardless of the icon's aspect ratio.
            GObjectPtr<GdkPixbuf> scaled(
                gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
            if (scaled) {
                gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
            }
        }
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
        gtk_container_add(GTK_CONTAINER(widget), label);
    }
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    // Submenu entries get no Slot and no handler; the new menu belongs to the item.
    if (item.kind == MenuItem::Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        fill(submenu, item.items);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        return widget;
    }
    // unique_ptr keeps each Slot at a fixed address as slots_ grows, which the signal's data
    // pointer relies on.
    auto& slot = slots_.emplace_back(std::make_unique<Slot>(Slot{this, item.id}));
    g_signal_connect(widget, "activate", G_CALLBACK(&NativeMenu::on_item_activate), slot.get());
    return widget;
}

void NativeMenu::on_item_activate(GtkMenuItem*, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    if (slot->owner->on_activate_) {
        const MenuEvent event{slot->id};
        // The callback may drop this menu (a new pop-up replaces it): keep what it needs on the stack.
        auto callback = slot->owner->on_activate_;
        // The callback runs on a copy of the event and of the function, so it does not read
        // through slot after this menu is gone.
        guard_callback([&] { callback(event); });
    }
}

Result<std::shared_ptr<void>> popup_menu(GtkWidget* window, const Menu& menu, std::optional<MenuPosition> at,
                                         std::function<void(const MenuEvent&)> on_activate) {
    GdkWindow* native = gtk_widget_get_window(window);
    // A window that is not realized has no GdkWindow, so no rectangle can be given relative to it.
    if (native == nullptr || !gtk_widget_get_visible(window)) {
        return Error{"cannot pop up a menu over a window that is not shown"};
    }
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        // Physical coordinates are divided by the scale factor: x = 301 at scale 2 gives
        // lround(150.5) = 151.
        const double scale = at->physical ? gtk_widget_get_scale_factor(window) : 1.0;
        rect.x = static_cast<int>(std::lround(at->x / scale));
        rect.y = static_cast<int>(std::lround(at->y / scale));
    } else {
        // Without a position, the menu opens at the pointer's current position within the window.
        gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
    }
    auto owner = std::make_shared<NativeMenu>(menu, std::move(on_activate));
    gtk_menu_attach_to_widget(owner->widget(), window, nullptr);
    // The page's call is the trigger: a press of no button over the window, so that the menu takes the
    // pointer and the keyboard as for a click.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // Freeing the event releases its window, so the event needs a reference of its own.
    trigger->button.window = GDK_WINDOW(g_object_ref(native));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(owner->widget(), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger);
    gdk_event_free(trigger);
    // If the pop-up could not take the pointer and keyboard, GTK leaves the menu hidden.
    if (!gtk_widget_get_visible(GTK_WIDGET(owner->widget()))) {
        return Error{"the menu could not be shown: the pointer is held by another program"};
    }
    // Dropping the returned pointer destroys the menu, so the caller must hold it while the menu
    // is open.
    return std::shared_ptr<void>(owner);
}

}  // namespace fw::gtk
