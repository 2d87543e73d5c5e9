// The desktop services of the plugins on Linux: GIO's default URI handler and the freedesktop notification
// service on the session bus, both asked without waiting on the event-loop thread: GIO calls back there.

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "framework/backend.hpp"
#include "framework/plugins/desktop_services.hpp"

namespace fw {
namespace {

// What a GIO callback needs: the completion, and the text of the request for the error message.
struct Pending {
    ServiceDone done;
    std::string what;
};

void opened(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::string message = error != nullptr ? error->message : "no default handler";
        g_clear_error(&error);
        pending->done(Error{"failed to open " + pending->what + ": " + message});
        return;
    }
    pending->done(ok());
}

void notified(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (answer == nullptr) {
        std::string message = error != nullptr ? error->message : "no answer";
        g_clear_error(&error);
        pending->done(Error{unsupported_on_platform("showing a notification") +
                            ": the session bus has no notification service (" + message + ")"});
        return;
    }
    g_variant_unref(answer);
    pending->done(ok());
}

struct Notification {
    ServiceDone done;
    std::string title;
    std::string body;
};

void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) {
        notification->done(
            Error{unsupported_on_platform("showing a notification") + ": there is no session bus"});
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const char* app_name = g_get_application_name();
    auto* pending = new Pending{std::move(notification->done), {}};
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", app_name != nullptr ? app_name : "", 0u, "",
                      notification->title.c_str(), notification->body.c_str(), &actions, &hints, -1),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notified, pending);
    g_object_unref(bus);
}

}  // namespace

void open_with_default_handler(const std::string& url, ServiceDone done) {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, opened,
                                            new Pending{std::move(done), url});
}

void show_desktop_notification(const std::string& title, const std::string& body, ServiceDone done) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_ready, new Notification{std::move(done), title, body});
}

}  // namespace fw
