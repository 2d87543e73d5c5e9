#pragma once

// Tray icons: an icon in the desktop's notification area with an optional menu.
//
// Two levels:
// - create_tray_icon(): the platform backend's icon (GtkStatusIcon on Linux). Its handlers get the event
//   alone. The icon goes away with the last reference.
// - TrayIconBuilder: the application-level icon, built for an AppHandle. Its icon-event handler reaches the
//   application through the TrayIconHandle it receives, its menu handler gets the AppHandle. The application
//   keeps the icon (AppHandle::keep) as long as it lives.
//
// Mouse behaviour of the tray layer: every press and release of the left, right or middle button over the
// icon gives a Click event with that button and the state Down or Up, a double click gives a DoubleClick
// event with its button. After delivering the event for a release of the right button, and of the left
// button while menu_on_left_click is set (the default), the icon's menu pops up at the pointer. Activating a
// menu item gives a MenuEvent with the item's id. All events arrive on the event-loop thread, one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/result.hpp"

namespace fw {

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayPosition {
    double x = 0;
    double y = 0;
};

struct TrayRect {
    TrayPosition position;
    double width = 0;
    double height = 0;
};

struct TrayIconEvent {
    // Enter, Move and Leave are given only where the platform reports pointer movement over the icon
    // (GtkStatusIcon does not).
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };

    Kind kind = Kind::Click;
    std::string id;                                        // the icon's identifier
    MouseButton button = MouseButton::Left;                // Click and DoubleClick
    MouseButtonState button_state = MouseButtonState::Up;  // Click
    TrayPosition position;                                 // the pointer, screen coordinates
    TrayRect rect;                                         // the icon, screen coordinates
};

struct TrayIconOptions {
    std::string id;  // empty: "<process id>-<per-process counter>"
    // Without an image, or with one whose pixel bytes do not match width * height * 4, the icon is shown
    // without an image; that is not an error.
    std::optional<Image> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<Menu> menu;
    bool menu_on_left_click = true;
    std::function<void(const TrayIconEvent&)> on_icon_event;
    std::function<void(const MenuEvent&)> on_menu_event;
};

// A tray icon of the platform. Created and used on the event-loop thread only.
class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
    // Whether the desktop's notification area shows the icon now.
    virtual bool is_embedded() const = 0;

    // Changes after creation (TrayIconOptions says what each means).
    virtual void set_icon(std::optional<Image> icon) = 0;
    virtual void set_menu(std::optional<Menu> menu) = 0;
    virtual void set_tooltip(std::optional<std::string> text) = 0;
    virtual void set_title(std::optional<std::string> text) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_menu_on_left_click(bool enabled) = 0;
};

// Defined by the platform backend. Fails only when the platform cannot create the icon at all; a
// notification area that is not running yet is not an error (the icon appears when one starts).
Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options);

// An application-level tray icon: the platform icon and the application it belongs to. Cheap to copy.
class TrayIconHandle {
  public:
    TrayIconHandle(std::shared_ptr<TrayIcon> icon, AppHandle app)
        : icon_(std::move(icon)), app_(std::move(app)) {}

    const std::string& id() const { return icon_->id(); }
    const AppHandle& app_handle() const { return app_; }
    const std::shared_ptr<TrayIcon>& icon() const { return icon_; }

  private:
    std::shared_ptr<TrayIcon> icon_;
    AppHandle app_;
};

using TrayIconEventHandler = std::function<void(const TrayIconHandle&, const TrayIconEvent&)>;
using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;

class TrayIconBuilder {
  public:
    TrayIconBuilder& id(std::string id) {
        options_.id = std::move(id);
        return *this;
    }
    TrayIconBuilder& icon(Image image) {
        options_.icon = std::move(image);
        return *this;
    }
    TrayIconBuilder& tooltip(std::string text) {
        options_.tooltip = std::move(text);
        return *this;
    }
    TrayIconBuilder& title(std::string text) {
        options_.title = std::move(text);
        return *this;
    }
    TrayIconBuilder& menu(Menu menu) {
        options_.menu = std::move(menu);
        return *this;
    }
    TrayIconBuilder& menu_on_left_click(bool enabled) {
        options_.menu_on_left_click = enabled;
        return *this;
    }
    TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler) {
        icon_handler_ = std::move(handler);
        return *this;
    }
    TrayIconBuilder& on_menu_event(MenuEventHandler handler) {
        menu_handler_ = std::move(handler);
        return *this;
    }

    // Builds the icon on the event-loop thread (the call must come from it). The application keeps the
    // icon, its menu and both handlers as long as it lives (until the App is destroyed or the process ends).
    Result<TrayIconHandle> build(const AppHandle& app) && {
        return std::move(*this).build_with(app, &create_tray_icon);
    }

    // The same over a given platform function.
    using Factory = Result<std::shared_ptr<TrayIcon>> (*)(TrayIconOptions);
    Result<TrayIconHandle> build_with(const AppHandle& app, Factory factory) && {
        // The icon's handler reaches the icon through a weak slot: the icon owns the handler.
        auto self = std::make_shared<std::weak_ptr<TrayIcon>>();
        if (icon_handler_) {
            options_.on_icon_event = [self, app,
                                      handler = std::move(icon_handler_)](const TrayIconEvent& event) {
                if (auto icon = self->lock()) {
                    handler(TrayIconHandle(icon, app), event);
                }
            };
        }
        if (menu_handler_) {
            options_.on_menu_event = [app, handler = std::move(menu_handler_)](const MenuEvent& event) {
                handler(app, event);
            };
        }
        auto created = factory(std::move(options_));
        if (!created) {
            return created.error();
        }
        *self = *created;
        app.keep(*created);
        return TrayIconHandle(*created, app);
    }

  private:
    TrayIconOptions options_;
    TrayIconEventHandler icon_handler_;
    MenuEventHandler menu_handler_;
};

}  // namespace fw
