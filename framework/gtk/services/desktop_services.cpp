// The desktop service of the shell plugin on Linux: GIO's default URI handler, asked without waiting on the
// event-loop thread (GIO calls back there). The notification service is notification_service_dbus.cpp.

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

}  // namespace

void open_with_default_handler(const std::string& url, ServiceDone done) {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, opened,
                                            new Pending{std::move(done), url});
}

}  // namespace fw
