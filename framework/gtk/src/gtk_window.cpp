#include "gtk_window.hpp"

#include <optional>

#include "framework/failure.hpp"
#include "framework/handle.hpp"
#include "gtk_backend.hpp"
#include "menu_gtk.hpp"
#include "page_bridge.hpp"
#include "pixbuf.hpp"

namespace fw::gtk {
namespace {

// Answers one bridge message (see page_bridge.hpp for the form). The reply object belongs to the event-loop
// thread: answers from other threads are posted there.
class BridgeReply final : public ReplySink {
  public:
    BridgeReply(GtkBackend& backend, WebKitScriptMessageReply* reply, JSCContext* context)
        : backend_(backend), reply_(reply), context_(context) {}

    ~BridgeReply() override {
        if (reply_ != nullptr) {
            send(Kind::Drop, {});
        }
    }

    void resolve(std::string json_text) override { send(Kind::Resolve, std::move(json_text)); }
    void reject(std::string message) override { send(Kind::Reject, std::move(message)); }
    void drop() override { send(Kind::Drop, {}); }

  private:
    enum class Kind { Resolve, Reject, Drop };

    // A string value of all of the text, NUL characters included (a rejection can quote what the page sent),
    // made from the text's own bytes.
    static JSCValue* string_value(JSCContext* context, std::string text) {
        auto* owned = new std::string(std::move(text));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
            owned);
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        return value;
    }

    void send(Kind kind, std::string text) {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        reply_ = nullptr;
        context_ = nullptr;
        if (reply == nullptr) {
            return;
        }
        auto answer = [reply, context, kind, text = std::move(text)]() mutable {
            GObjectPtr<JSCValue> value;
            if (kind == Kind::Resolve) {
                value.reset(string_value(context, std::move(text)));
            } else if (kind == Kind::Reject) {
                GObjectPtr<JSCValue> message(string_value(context, std::move(text)));
                GPtrArray* items = g_ptr_array_new();
                g_ptr_array_add(items, message.get());
                value.reset(jsc_value_new_array_from_garray(context, items));
                g_ptr_array_unref(items);
            } else {
                value.reset(jsc_value_new_null(context));
            }
            webkit_script_message_reply_return_value(reply, value.get());
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (backend_.on_main_thread()) {
            answer();
        } else {
            backend_.post(std::move(answer));
        }
    }

    GtkBackend& backend_;
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Pushes a document's batches to the top-level frame's page bridge: the script runs in the bridge's world,
// where the page cannot reach it. The script is kept until its end comes back, for a push that was not taken.
class BridgePush final : public PagePush {
  public:
    explicit BridgePush(WebKitWebView* webview) : webview_(WEBKIT_WEB_VIEW(g_object_ref(webview))) {}

    void run(std::string script, std::function<void(bool, std::string)> done) override {
        auto* call = new Call{std::move(script), std::move(done)};
        webkit_web_view_evaluate_javascript(webview_.get(), call->script.data(),
                                            static_cast<gssize>(call->script.size()), kBridgeWorld, nullptr,
                                            nullptr, on_run, call);
    }

    // Two: while the page takes one batch the next is already on its way, so that neither process waits for
    // the other (with one, a stream at thousands of events a second fell behind and was dropped); more would
    // only hold batches in the web process that could still have gone together.
    std::size_t max_on_their_way() const override { return 2; }

  private:
    struct Call {
        std::string script;
        std::function<void(bool, std::string)> done;
    };

    static void on_run(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        if (error != nullptr) {
            g_error_free(error);
        }
        const bool taken = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
        guard_callback([&] { call->done(taken, std::move(call->script)); });
    }

    GObjectPtr<WebKitWebView> webview_;
};

// The whole text of a string value, NUL characters included.
std::string string_of(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

// The item at index of the message array when it is a string, else null.
GObjectPtr<JSCValue> string_at(JSCValue* message, unsigned index) {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(message, index));
    if (!item || !jsc_value_is_string(item.get())) {
        return {};
    }
    return item;
}

// A command's frame URL and request, read from the engine's values when the framework asks for them.
class BridgeText final : public PageCommandText {
  public:
    BridgeText(GObjectPtr<JSCValue> frame_url, GObjectPtr<JSCValue> request)
        : frame_url_(std::move(frame_url)), request_(std::move(request)) {}

    std::string frame_url() override { return string_of(frame_url_.get()); }
    // The engine's UTF-8 bytes themselves, without a copy.
    Request request() override {
        auto bytes = std::make_shared<const Handle<GBytes*, &g_bytes_unref>>(
            jsc_value_to_string_as_bytes(request_.get()));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes->get(), &size));
        return {bytes, std::string_view(data != nullptr ? data : "", size)};
    }

  private:
    GObjectPtr<JSCValue> frame_url_;
    GObjectPtr<JSCValue> request_;
};

std::optional<PageMessage::Kind> message_kind(const std::string& text) {
    if (text == "invoke") {
        return PageMessage::Kind::Invoke;
    }
    if (text == "poll" || text == "push") {
        return PageMessage::Kind::Poll;
    }
    if (text == "detach") {
        return PageMessage::Kind::Detach;
    }
    if (text == "check") {
        return PageMessage::Kind::Check;
    }
    return std::nullopt;
}

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

GtkNativeWindow::GtkNativeWindow(GtkBackend& backend, const WindowSpec& spec, const std::string& url,
                                 const WebviewSetup& setup, WindowHost& host, WebKitWebContext* context)
    : backend_(backend),
      host_(host),
      label_(spec.label),
      maximizable_(spec.maximizable),
      minimizable_(spec.minimizable),
      developer_tools_(setup.developer_tools) {
    content_.reset(webkit_user_content_manager_new());
    // The bridge's handler exists only in the bridge world; connect before registering it.
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(content_.get(), signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeHandler,
                                                                           kBridgeWorld);
    for (std::string_view script : setup.page_scripts) {
        add_script(content_.get(), std::string(script), nullptr);
    }
    add_script(content_.get(), bridge_script(setup.page_key), kBridgeWorld);

    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content_.get(), nullptr));
    // A page that is left ends for good: it is not kept for going back, so that nothing it registered comes
    // back with it.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(webview_), FALSE);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(webview_), developer_tools_);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), spec.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window_), spec.closable);
    if (spec.min_width || spec.min_height) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width.value_or(0);
        hints.min_height = spec.min_height.value_or(0);
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.center) {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }
    if (spec.maximized) {
        gtk_window_maximize(GTK_WINDOW(window_));
    }
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), spec.focus);
    if (setup.window_icon) {
        if (GObjectPtr<GdkPixbuf> icon = pixbuf_from(*setup.window_icon)) {
            gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
        }
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    connect_state_signals();

    gtk_widget_show(GTK_WIDGET(webview_));
    if (spec.visible) {
        gtk_widget_show(window_);
    }
    webkit_web_view_load_uri(webview_, url.c_str());
}

GtkNativeWindow::~GtkNativeWindow() {
    g_signal_handlers_disconnect_by_data(content_.get(), this);
    disconnect_state_signals();
    if (!destroyed_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(webview_, this);
        gtk_widget_destroy(window_);
    }
}

void GtkNativeWindow::show() {
    gtk_widget_show(window_);
}

void GtkNativeWindow::hide() {
    gtk_widget_hide(window_);
}

void GtkNativeWindow::focus() {
    if (!gtk_widget_get_visible(window_)) {
        return;
    }
    GdkWindow* native = gtk_widget_get_window(window_);
    if (native != nullptr && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
        return;
    }
    gtk_window_present(GTK_WINDOW(window_));
}

bool GtkNativeWindow::is_visible() const {
    return gtk_widget_get_visible(window_) != FALSE;
}

bool GtkNativeWindow::is_focused() const {
    return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

std::string GtkNativeWindow::title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    return title != nullptr ? title : "";
}

std::string GtkNativeWindow::url() const {
    const char* uri = webkit_web_view_get_uri(webview_);
    return uri != nullptr ? uri : "";
}

void GtkNativeWindow::navigate(const std::string& url) {
    webkit_web_view_load_uri(webview_, url.c_str());
}

void GtkNativeWindow::request_close() {
    gtk_window_close(GTK_WINDOW(window_));
}

void GtkNativeWindow::destroy() {
    gtk_widget_destroy(window_);
}

Result<std::shared_ptr<void>> GtkNativeWindow::popup_menu(const Menu& menu, std::optional<MenuPosition> at,
                                                          std::function<void(const MenuEvent&)> on_activate) {
    return gtk::popup_menu(window_, menu, at, std::move(on_activate));
}

void GtkNativeWindow::deliver(WindowEvent event) {
    guard_callback([&] { host_.window_event(label_, event); });
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    WindowEvent event(WindowEvent::Kind::CloseRequested);
    guard_callback([&] { self->host_.window_event(self->label_, event); });
    return event.close_prevented() ? TRUE : FALSE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    if (self->destroyed_) {
        return;
    }
    self->destroyed_ = true;
    g_signal_handlers_disconnect_by_data(self->webview_, self);
    self->disconnect_state_signals();
    // The host drops this window: nothing of `self` may be used afterwards.
    self->deliver(WindowEvent(WindowEvent::Kind::Destroyed));
}

gboolean GtkNativeWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->deliver(WindowEvent::focus(true));
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->deliver(WindowEvent::focus(false));
    return FALSE;
}

void GtkNativeWindow::on_load_changed(WebKitWebView* webview, WebKitLoadEvent load, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A load that starts may never replace the page (an answer without content, a download, a cancelled
    // load): only its commit says that a new document has taken the old one's place.
    PageLoadEvent::Kind kind;
    if (load == WEBKIT_LOAD_COMMITTED) {
        self->committed_ = true;
        kind = PageLoadEvent::Kind::Started;
    } else if (load == WEBKIT_LOAD_FINISHED && self->committed_) {
        self->committed_ = false;
        kind = PageLoadEvent::Kind::Finished;
    } else {
        return;
    }
    const char* uri = webkit_web_view_get_uri(webview);
    const PageLoadEvent event{kind, uri != nullptr ? uri : ""};
    guard_callback([&] { self->host_.page_load(self->label_, event); });
}

void GtkNativeWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->committed_ = false;
    guard_callback([&] { self->host_.page_gone(self->label_); });
}

gboolean GtkNativeWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    // A command or its check comes as four strings, a poll or a detach as its header alone (see
    // page_bridge.hpp). Only the header is read here: it is short, and it says how long the rest is.
    const bool command_form = jsc_value_is_array(value);
    GObjectPtr<JSCValue> header_value;
    GObjectPtr<JSCValue> frame_url;
    GObjectPtr<JSCValue> command;
    GObjectPtr<JSCValue> request;
    if (command_form) {
        header_value = string_at(value, 0);
        frame_url = string_at(value, 1);
        command = string_at(value, 2);
        request = string_at(value, 3);
    } else if (jsc_value_is_string(value)) {
        header_value.reset(JSC_VALUE(g_object_ref(value)));
    }
    std::optional<BridgeHeader> parts =
        header_value ? parse_bridge_header(string_of(header_value.get())) : std::nullopt;
    const std::optional<PageMessage::Kind> kind = parts ? message_kind(parts->kind) : std::nullopt;
    const bool complete = !command_form || (frame_url && command && request);
    const bool with_command =
        kind && (*kind == PageMessage::Kind::Invoke || *kind == PageMessage::Kind::Check);
    if (!kind || !complete || command_form != with_command) {
        webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
        return TRUE;
    }
    PageMessage page_message;
    page_message.kind = *kind;
    page_message.webview_label = self->label_;
    page_message.document = std::move(parts->token);
    page_message.frame_origin = std::move(parts->origin);
    page_message.page_key = std::move(parts->key);
    if (command_form) {
        // The command text is bounded with the request (the bridge's size limit covers both).
        page_message.command = string_of(command.get());
        page_message.frame_url_length = parts->frame_url_length;
        page_message.request_length = parts->request_length;
        page_message.text = std::make_unique<BridgeText>(std::move(frame_url), std::move(request));
    }
    if (parts->kind == "push") {
        page_message.push = std::make_unique<BridgePush>(self->webview_);
    }
    auto sink = std::make_unique<BridgeReply>(self->backend_, webkit_script_message_reply_ref(reply),
                                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    guard_callback([&] { self->host_.page_message(std::move(page_message), std::move(sink)); });
    return TRUE;
}

}  // namespace fw::gtk
