/*
 * Runs GTK's main loop as the framework's event loop, queues tasks onto it as idle sources, builds
 * web view windows on the loop's thread and reports the WebKit version. Each posted task is a heap
 * copy of the std::function owned by its idle source: run_posted runs it once and removes the
 * source, and free_posted then deletes it. AppBuilder::build opens the display through
 * gtk_init_check before any backend exists and stops with an error if that fails. All windows
 * share one WebKit context, created lazily by context_for.
 */
#include "gtk_backend.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "framework/app.hpp"
#include "framework/failure.hpp"
#include "gtk_window.hpp"

namespace fw {
namespace gtk {
namespace {

// Idle callback of post: the task runs once under guard_callback, and G_SOURCE_REMOVE makes GLib
// drop the source, which then calls free_posted.
gboolean run_posted(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    guard_callback(*task);
    return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source; it frees the task copy whether or not the task ever ran.
void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// The constructing thread becomes the event-loop thread that on_main_thread compares against, so
// the backend is built on the thread that later calls run.
GtkBackend::GtkBackend() : main_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
    if (context_ != nullptr) {
        g_object_unref(context_);
    }
}

// on_ready is queued before gtk_main starts, so it runs as the loop's first idle task; once
// gtk_main returns the process ends with status 0.
void GtkBackend::run(std::function<void()> on_ready) {
    post(std::move(on_ready));
    gtk_main();
    end_process(0);
}

bool GtkBackend::post(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
    return true;
}

bool GtkBackend::on_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

// Only the first call creates the context; later calls return it whatever setup says, so the first
// window's setup picks ephemeral or on-disk storage for all windows.
WebKitWebContext* GtkBackend::context_for(const WebviewSetup& setup) {
    if (context_ != nullptr) {
        return context_;
    }
    const std::string& app_identifier = setup.app_identifier;
    if (setup.ephemeral_web_data) {
        context_ = webkit_web_context_new_ephemeral();
    } else {
        // On-disk data goes under the user's data and cache directories, in
        // <app_identifier>/webview below each.
        const std::filesystem::path data =
            std::filesystem::path(g_get_user_data_dir()) / app_identifier / "webview";
        const std::filesystem::path cache =
            std::filesystem::path(g_get_user_cache_dir()) / app_identifier / "webview";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    }
    return context_;
}

Result<std::unique_ptr<NativeWindow>> GtkBackend::create_window(const WindowSpec& spec,
                                                                const std::string& url,
                                                                const WebviewSetup& setup, WindowHost& host) {
    // Checked before any GTK call, since GTK widgets belong to the loop's thread.
    if (!on_main_thread()) {
        return Error{"windows are created on the event-loop thread"};
    }
    return std::unique_ptr<NativeWindow>(
        std::make_unique<GtkNativeWindow>(*this, spec, url, setup, host, context_for(setup)));
}

// Reports the WebKitGTK library's version as major.minor.micro, e.g. "2.40.1".
std::string GtkBackend::toolkit_version() const {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
           "." + std::to_string(webkit_get_micro_version());
}

}  // namespace gtk

std::unique_ptr<Backend> make_platform_backend() {
    return std::make_unique<gtk::GtkBackend>();
}

Result<App> AppBuilder::build(Context context) && {
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"failed to initialise GTK: cannot open the display"};
    }
    return std::move(*this).build(std::move(context), make_platform_backend());
}

}  // namespace fw
