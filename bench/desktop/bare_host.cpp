// The bare reference of the desktop benchmark: what a page channel needs at least on GTK 3 and WebKitGTK 4.1.
// One window with a web view the size of the desktop program's, one script message handler with reply that
// exists only in an isolated world, and webkit_web_view_evaluate_javascript for events.
//
//   desktop_bare_host URL SOURCE
//
// The page sends a CustomEvent "bare-invoke" whose detail is a JSON text; the isolated script posts it to the
// handler, which answers at once with the same text, and hands the answer back as "bare-reply". A request
// with the command "start" also starts SOURCE (the benchmark's PCM stand-in) on pipes, and "stop" ends it.
// Its output is read as the desktop program's app-audio bridge reads the capture program's (pieces of up to
// 16 KiB, batches of at least 7,680 bytes cut to whole frames), and each batch reaches the page as
// `void __bareEvent("<Base64>")`, a plain join, posted to the main loop at its default priority (the desktop
// program's event loop takes work from other threads at that priority too).

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "framework/base64.hpp"

namespace {

constexpr const char* kWorld = "bare-bridge";
constexpr const char* kHandler = "bare";
constexpr std::size_t kReadSize = 16384;
constexpr std::size_t kMinBatch = 7680;
constexpr std::size_t kFrameSize = 8;

constexpr const char* kBridgeScript = R"JS(
(function () {
  const handler = window.webkit.messageHandlers.bare;
  document.addEventListener("bare-invoke", function (event) {
    handler.postMessage(event.detail).then(function (text) {
      document.dispatchEvent(new CustomEvent("bare-reply", { detail: text }));
    });
  });
})();
)JS";

struct Host {
    WebKitWebView* webview = nullptr;
    std::string source;
    std::atomic<unsigned> generation{0};
    GPid child = 0;
    int child_input = -1;
};

Host host;

struct Batch {
    std::string script;
    unsigned generation;
};

gboolean deliver(gpointer data) {
    auto* batch = static_cast<Batch*>(data);
    if (batch->generation == host.generation.load()) {
        webkit_web_view_evaluate_javascript(host.webview, batch->script.data(),
                                            static_cast<gssize>(batch->script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    delete batch;
    return G_SOURCE_REMOVE;
}

void read_source(int output, unsigned generation) {
    std::vector<std::uint8_t> buffer(kReadSize);
    std::vector<std::uint8_t> pending;
    std::string text;
    for (;;) {
        const ssize_t count = read(output, buffer.data(), buffer.size());
        if (count <= 0) {
            break;
        }
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + count);
        if (pending.size() < kMinBatch) {
            continue;
        }
        const std::size_t size = pending.size() / kFrameSize * kFrameSize;
        fw::base64_encode_into(std::span<const std::uint8_t>(pending.data(), size), text);
        // At the main loop's default priority, as the desktop program posts its work to the event loop.
        g_idle_add_full(G_PRIORITY_DEFAULT, deliver,
                        new Batch{"void __bareEvent(\"" + text + "\")", generation}, nullptr);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    }
    close(output);
}

void reap(GPid pid, gint, gpointer) {
    g_spawn_close_pid(pid);
}

void stop_source() {
    ++host.generation;
    if (host.child_input >= 0) {
        close(host.child_input);  // the source ends at the end of its input
        host.child_input = -1;
        g_child_watch_add(host.child, reap, nullptr);
        host.child = 0;
    }
}

void start_source() {
    stop_source();
    char* argv[] = {host.source.data(), nullptr};
    int input = -1;
    int output = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
            nullptr, &host.child, &input, &output, nullptr, &error)) {
        std::fprintf(stderr, "cannot start %s: %s\n", host.source.c_str(), error->message);
        g_error_free(error);
        return;
    }
    host.child_input = input;
    std::thread(read_source, output, host.generation.load()).detach();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    // The page writes the command right after the id: a long request's text is not searched.
    const std::string_view request = std::string_view(text).substr(0, 40);
    if (request.find(R"("cmd":"start")") != std::string_view::npos) {
        start_source();
    } else if (request.find(R"("cmd":"stop")") != std::string_view::npos) {
        stop_source();
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_bare_host URL SOURCE\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    host.source = argv[2];

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kBridgeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // Web data on disk, as a desktop program keeps it.
    const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / "desktop-bare-host";
    const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / "desktop-bare-host";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    host.webview = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host.webview));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(host.webview, argv[1]);
    gtk_main();
    return 0;
}
