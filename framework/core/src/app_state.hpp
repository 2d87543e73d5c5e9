#pragma once

// The application's shared state behind AppHandle, Window and the command channel. Internal to the framework.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/access.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/plugin.hpp"
#include "page_documents.hpp"
#include "page_outbox.hpp"
#include "serial_runner.hpp"

namespace fw::detail {

struct AppState final : WindowHost, std::enable_shared_from_this<AppState> {
    Context context;
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler;
    std::shared_ptr<PageLoadHandler> page_load_handler;
    SetupHook setup_hook;
    std::vector<WindowEventHandler> window_event_handlers;
    std::string page_key;

    // Native windows: created, used and destroyed on the event-loop thread; the map itself is guarded so
    // that lookups by label work from any thread.
    mutable std::mutex windows_mutex;
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows;

    // The local documents of the web views with their listeners and pending polls: event-loop thread only.
    PageDocuments documents;
    // Events, callbacks and answers on their way to the documents, from any thread, in the order they were
    // made.
    PageOutbox outbox;
    // Page messages too long to check and parse on the event-loop thread are prepared here, in order; while
    // any is on its way, later messages follow it there, so that they take effect in the order they came.
    SerialRunner message_preparer;
    std::size_t messages_in_flight = 0;  // event-loop thread only
    // The bytes of each web view's requests on their way through message_preparer (bounded by
    // kMaxPageBytesInFlight), and which page each web view shows: a number that grows whenever a page
    // replaces the last one, so that messages of a replaced page are told apart. Event-loop thread only.
    std::map<std::string, std::size_t, std::less<>> bytes_in_flight;
    std::map<std::string, std::uint64_t, std::less<>> pages;

    // Objects that live as long as the application (the tray icons built for it, ...): dropped by teardown().
    mutable std::mutex kept_mutex;
    std::vector<std::shared_ptr<void>> kept;

    // Runs on the event-loop thread: creates the windows, then runs the setup hook.
    void start();
    // Runs fn with the native window on the event-loop thread; false when the window is gone.
    bool with_native(std::string_view label, const std::function<void(NativeWindow&)>& fn);
    bool has_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;
    // Runs fn on the event-loop thread: at once there, else posted (dropped when the application is gone).
    void on_main(std::function<void(AppState&)> fn);
    // Emits to the web views whose label passes `target` (all when empty).
    void emit_event(std::string_view target, std::string_view event, const nlohmann::json& payload);
    void emit_stream_event(const EventStream& stream, const nlohmann::json& payload, std::uint64_t size);
    void call_page_callback(DocumentId document, std::uint32_t callback_id, const nlohmann::json& payload);
    // A command's answer for the document that sent it, in its place after what was made for it before.
    void answer_document(DocumentId document, std::unique_ptr<ReplySink> reply, bool resolved,
                         std::string text);
    // Tells the plugins that these documents have ended.
    void documents_ended(const std::vector<DocumentId>& ended);
    Plugin* find_plugin(std::string_view name) const;
    [[noreturn]] void exit_now(int code);
    // The plugins' exit clean-up (on_exit of each), as exit_now runs it.
    void run_exit_cleanup();
    // Drops plugins, handlers, windows and kept objects: breaks the reference cycles of plugins and kept
    // objects that hold an AppHandle.
    void teardown();

    // WindowHost
    void window_event(const std::string& label, WindowEvent& event) override;
    void page_load(const std::string& label, const PageLoadEvent& event) override;
    void page_gone(const std::string& label) override;
    void page_message(PageMessage message, std::unique_ptr<ReplySink> reply) override;

  private:
    // Adds to the outbox; the event loop takes it at once when this runs there, else soon.
    void send_out(Outgoing item);
    void deliver_outbox();
    struct PreparedMessage;
    std::uint64_t& page_of(const std::string& label);
    // A new page (or none) replaced the web view's page: its documents end.
    void page_replaced(const std::string& label);
    // Bounds and checks an Invoke or a Check, and reads an Invoke's request into `prepared` (with
    // read_request); false when it was answered (refused) already.
    bool check(PageMessage& message, PreparedMessage& prepared, ReplySink& reply, bool read_request);
    void finish(PreparedMessage prepared);
    void run_command(CommandDecision decision, PageMessage message, std::optional<Result<InvokeArgs>> args,
                     std::unique_ptr<ReplySink> reply);
};

// Built-in plugins every application gets: event, app, window, webview, the stubs of the other core groups,
// and the channel plugin.
std::vector<std::unique_ptr<Plugin>> builtin_plugins();

}  // namespace fw::detail
