// Tray icons on GTK: GtkStatusIcon, which is deprecated but the only tray of this platform that reports the
// mouse button and its up/down state, with a GtkMenu popped up at the pointer.

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/failure.hpp"
#include "framework/tray.hpp"
#include "gobject_ptr.hpp"
#include "menu_gtk.hpp"
#include "pixbuf.hpp"

// The GtkStatusIcon API is deprecated as a whole; this file is its one user.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace fw {
namespace {

using gtk::GObjectPtr;
using gtk::NativeMenu;
using gtk::pixbuf_from;

// The id joins the process id and a counter for this process, e.g. "4211-0", then "4211-1". The
// atomic counter keeps ids distinct across threads.
std::string generate_tray_icon_id() {
    static std::atomic<std::uint64_t> counter{0};
    return std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Only the three standard buttons are mapped; on_button hands any other button back to GTK
// unhandled.
std::optional<MouseButton> mouse_button(guint button) {
    switch (button) {
        case GDK_BUTTON_PRIMARY:
            return MouseButton::Left;
        case GDK_BUTTON_MIDDLE:
            return MouseButton::Middle;
        case GDK_BUTTON_SECONDARY:
            return MouseButton::Right;
        default:
            return std::nullopt;
    }
}

// Wraps one GtkStatusIcon. Its button events become TrayIconEvents, and a release may pop up the
// NativeMenu. The signal handlers get this object as their data, so they must be disconnected
// before it goes.
class GtkTrayIcon final : public TrayIcon {
  public:
    explicit GtkTrayIcon(TrayIconOptions options)
        : id_(options.id.empty() ? generate_tray_icon_id() : std::move(options.id)),
          menu_on_left_click_(options.menu_on_left_click),
          on_icon_event_(std::move(options.on_icon_event)),
          on_menu_event_(std::move(options.on_menu_event)),
          icon_(gtk_status_icon_new()) {
        // An image that pixbuf_from rejects leaves the icon without a picture and does not fail
        // construction.
        if (options.icon) {
            if (auto pixbuf = pixbuf_from(*options.icon)) {
                gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
            }
        }
        if (options.tooltip) {
            gtk_status_icon_set_tooltip_text(icon_.get(), options.tooltip->c_str());
        }
        if (options.title) {
            gtk_status_icon_set_title(icon_.get(), options.title->c_str());
        }
        if (options.menu) {
            set_menu(std::move(options.menu));
        }
        // Both signals share one handler, which tells press, double press and release apart by the
        // event type.
        g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&GtkTrayIcon::on_button), this);
        g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(&GtkTrayIcon::on_button), this);
        gtk_status_icon_set_visible(icon_.get(), TRUE);
    }

    ~GtkTrayIcon() override {
        // Disconnecting by data removes both button handlers, so no later event can reach a
        // destroyed object.
        g_signal_handlers_disconnect_by_data(icon_.get(), this);
        gtk_status_icon_set_visible(icon_.get(), FALSE);
    }

    GtkTrayIcon(const GtkTrayIcon&) = delete;
    GtkTrayIcon& operator=(const GtkTrayIcon&) = delete;

    const std::string& id() const override { return id_; }
    bool is_embedded() const override { return gtk_status_icon_is_embedded(icon_.get()) != FALSE; }

    void set_icon(std::optional<Image> icon) override {
        // A missing image or one that pixbuf_from rejects passes a null pixbuf, which clears the
        // picture.
        GObjectPtr<GdkPixbuf> pixbuf = icon ? pixbuf_from(*icon) : GObjectPtr<GdkPixbuf>();
        gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf.get());
    }

    void set_menu(std::optional<Menu> menu) override {
        // The old menu goes once the event loop is idle: an item of it may be the one being activated now.
        if (menu_) {
            g_idle_add(
                [](gpointer old) {
                    delete static_cast<NativeMenu*>(old);
                    return G_SOURCE_REMOVE;
                },
                menu_.release());
        }
        // A nullopt menu only drops the old one, so later clicks open nothing. on_menu_event_ is
        // read at activation time, not when the menu is built.
        if (menu) {
            menu_ = std::make_unique<NativeMenu>(*menu, [this](const MenuEvent& event) {
                if (on_menu_event_) {
                    on_menu_event_(event);
                }
            });
        }
    }

    void set_tooltip(std::optional<std::string> text) override {
        // A missing tooltip is cleared with null, while a missing title is set to the empty
        // string.
        gtk_status_icon_set_tooltip_text(icon_.get(), text ? text->c_str() : nullptr);
    }

    void set_title(std::optional<std::string> text) override {
        gtk_status_icon_set_title(icon_.get(), text ? text->c_str() : "");
    }

    void set_visible(bool visible) override {
        gtk_status_icon_set_visible(icon_.get(), visible ? TRUE : FALSE);
    }

    void set_menu_on_left_click(bool enabled) override { menu_on_left_click_ = enabled; }

  private:
    // The position is in root-window coordinates. The rect is filled only when GTK reports the
    // icon's geometry; otherwise it keeps its default.
    TrayIconEvent event_at(const GdkEventButton& button) const {
        TrayIconEvent event;
        event.id = id_;
        event.position = {button.x_root, button.y_root};
        GdkRectangle area{};
        if (gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr)) {
            event.rect = {{static_cast<double>(area.x), static_cast<double>(area.y)},
                          static_cast<double>(area.width),
                          static_cast<double>(area.height)};
        }
        return event;
    }

    void deliver(const TrayIconEvent& event) {
        if (on_icon_event_) {
            guard_callback([&] { on_icon_event_(event); });
        }
    }

    // Returns FALSE only for unmapped buttons, so GTK can handle them. Every other event is
    // consumed, even when it is not delivered.
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* button, gpointer data) {
        auto* self = static_cast<GtkTrayIcon*>(data);
        const auto which = mouse_button(button->button);
        if (!which) {
            return FALSE;
        }
        TrayIconEvent event = self->event_at(*button);
        event.button = *which;
        switch (button->type) {
            case GDK_BUTTON_PRESS:
                event.kind = TrayIconEvent::Kind::Click;
                event.button_state = MouseButtonState::Down;
                break;
            // button_state keeps its default here. GDK sends this event after the second press, so
            // a double click yields Down, Up, Down, DoubleClick, Up.
            case GDK_2BUTTON_PRESS:
                event.kind = TrayIconEvent::Kind::DoubleClick;
                break;
            case GDK_BUTTON_RELEASE:
                event.kind = TrayIconEvent::Kind::Click;
                event.button_state = MouseButtonState::Up;
                break;
            default:
                // Other event types, such as a triple press, are swallowed without an event.
                return TRUE;
        }
        self->deliver(event);
        // The menu opens on release and only after the event was delivered, so the listener sees
        // the click first. The right button always opens it; the left button only when
        // menu_on_left_click_ is set.
        if (button->type == GDK_BUTTON_RELEASE) {
            const bool opens_menu =
                *which == MouseButton::Right || (*which == MouseButton::Left && self->menu_on_left_click_);
            if (opens_menu && self->menu_) {
                // Passing the triggering event lets GTK place the menu at that pointer position.
                gtk_menu_popup_at_pointer(self->menu_->widget(), reinterpret_cast<GdkEvent*>(button));
            }
        }
        return TRUE;
    }

    std::string id_;
    bool menu_on_left_click_;
    std::function<void(const TrayIconEvent&)> on_icon_event_;
    std::function<void(const MenuEvent&)> on_menu_event_;
    // Owns the status icon for the object's whole life; the constructor creates it before any
    // option is applied.
    GObjectPtr<GtkStatusIcon> icon_;
    // Null while no menu is set; a replaced menu is handed to an idle callback instead of being
    // deleted here.
    std::unique_ptr<NativeMenu> menu_;
};

}  // namespace

Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options) {
    if (gdk_display_get_default() == nullptr) {
        // Without a default GDK display there is no tray to show in, so creation fails before any
        // GTK object is made.
        return Error{"cannot create a tray icon: no display"};
    }
    // make_shared builds the concrete icon, which is then returned through its TrayIcon interface.
    return std::shared_ptr<TrayIcon>(std::make_shared<GtkTrayIcon>(std::move(options)));
}

}  // namespace fw

#pragma GCC diagnostic pop
