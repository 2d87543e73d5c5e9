// The desktop services of the plugins on Linux: GIO's default URI handler and the freedesktop notification
// service on the session bus.

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

#include "framework/plugins/desktop_services.hpp"

namespace fw {

Status open_with_default_handler(const std::string& url) {
    if (const char* log = std::getenv("CHORVO_OPEN_LOG"); log != nullptr && *log != '\0') {
        std::ofstream file(log, std::ios::app);
        file << url << '\n';
        if (!file) {
            return Error{"cannot write the open log"};
        }
        return ok();
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "no default handler";
        g_clear_error(&error);
        return Error{"failed to open " + url + ": " + message};
    }
    return ok();
}

Status show_desktop_notification(const std::string& title, const std::string& body) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        // No session bus, so no notification service to show it.
        g_clear_error(&error);
        return ok();
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const char* app_name = g_get_application_name();
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", app_name != nullptr ? app_name : "", 0u, "",
                                         title.c_str(), body.c_str(), &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(bus);
    return ok();
}

}  // namespace fw
