#include "app_state.hpp"

#include <chrono>
#include <future>

#include "framework/access.hpp"
#include "framework/event.hpp"
#include "framework/failure.hpp"
#include "page_request.hpp"
#include "reply_channel.hpp"
#include "window_page_events.hpp"

namespace fw::detail {

void AppState::start() {
    for (const WindowSpec& spec : context.windows) {
        const std::string url = spec.url.empty() ? context.start_url : spec.url;
        WebviewSetup setup{context.page_scripts,       page_key,
                           context.package.identifier, context.ephemeral_web_data,
                           context.developer_tools,    context.default_window_icon};
        Result<std::unique_ptr<NativeWindow>> window = backend->create_window(spec, url, setup, *this);
        if (!window) {
            fail("Failed to setup app: " + window.error().message);
        }
        std::lock_guard lock(windows_mutex);
        windows[spec.label] = std::move(*window);
    }
    SetupHook hook = std::move(setup_hook);
    setup_hook = nullptr;
    if (hook) {
        AppHandle handle(shared_from_this());
        Status status = hook(handle);
        if (!status) {
            fail("Failed to setup app: error encountered during setup hook: " + status.error().message);
        }
    }
}

bool AppState::with_native(std::string_view label, const std::function<void(NativeWindow&)>& fn) {
    NativeWindow* native = nullptr;
    {
        std::lock_guard lock(windows_mutex);
        auto it = windows.find(label);
        if (it == windows.end()) {
            return false;
        }
        native = it->second.get();
    }
    // Only the event-loop thread removes windows, and this runs there: the pointer stays valid.
    fn(*native);
    return true;
}

bool AppState::has_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex);
    return windows.find(label) != windows.end();
}

std::vector<std::string> AppState::window_labels() const {
    std::lock_guard lock(windows_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) {
        labels.push_back(label);
    }
    return labels;
}

void AppState::on_main(std::function<void(AppState&)> fn) {
    if (backend->on_main_thread()) {
        fn(*this);
        return;
    }
    std::weak_ptr<AppState> weak = weak_from_this();
    backend->post([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) {
            fn(*self);
        }
    });
}

// Payload texts are made on the caller's thread: a thread that streams events does that work.
void AppState::emit_event(std::string_view target, std::string_view event, const nlohmann::json& payload) {
    send_out(OutgoingEvent{std::string(target), std::string(event), payload_text(payload), nullptr, 0});
}

void AppState::emit_stream_event(const EventStream& stream, const nlohmann::json& payload,
                                 std::uint64_t size) {
    send_out(OutgoingEvent{
        {}, stream.event, payload_text(payload), std::make_shared<const EventStream>(stream), size});
}

void AppState::call_page_callback(DocumentId document, std::uint32_t callback_id,
                                  const nlohmann::json& payload) {
    send_out(OutgoingCallback{document, callback_id, payload_text(payload)});
}

void AppState::answer_document(DocumentId document, std::unique_ptr<ReplySink> reply, bool resolved,
                               std::string text) {
    send_out(OutgoingAnswer{document, std::move(reply), resolved, std::move(text)});
}

void AppState::send_out(Outgoing item) {
    const bool ask = outbox.push(std::move(item));
    if (backend->on_main_thread()) {
        deliver_outbox();
    } else if (ask) {
        std::weak_ptr<AppState> weak = weak_from_this();
        backend->post([weak] {
            if (auto self = weak.lock()) {
                self->deliver_outbox();
            }
        });
    }
}

void AppState::deliver_outbox() {
    for (Outgoing& item : outbox.take()) {
        if (auto* event = std::get_if<OutgoingEvent>(&item)) {
            documents.emit(event->target, event->event, event->payload_text, event->stream, event->size);
        } else if (auto* drop = std::get_if<OutgoingDrop>(&item)) {
            documents.dropped(drop->target, drop->stream, drop->events, drop->size);
        } else if (auto* callback = std::get_if<OutgoingCallback>(&item)) {
            documents.call_back(callback->document, callback->callback, callback->payload_text);
        } else if (auto* answer = std::get_if<OutgoingAnswer>(&item)) {
            documents.answer(answer->document, std::move(answer->reply), answer->resolved,
                             std::move(answer->text));
        }
    }
}

void AppState::documents_ended(const std::vector<DocumentId>& ended) {
    for (const DocumentId document : ended) {
        for (const auto& plugin : plugins) {
            plugin->on_document_ended(document);
        }
    }
}

Plugin* AppState::find_plugin(std::string_view name) const {
    for (const auto& plugin : plugins) {
        if (plugin->name() == name) {
            return plugin.get();
        }
    }
    return nullptr;
}

void AppState::exit_now(int code) {
    if (backend->on_main_thread()) {
        for (const std::string& label : window_labels()) {
            with_native(label, [](NativeWindow& window) { window.hide(); });
        }
    }
    run_exit_cleanup();
    end_process(code);
}

void AppState::run_exit_cleanup() {
    for (const auto& plugin : plugins) {
        plugin->on_exit();
    }
}

void AppState::teardown() {
    documents.end_everything();
    std::vector<std::shared_ptr<void>> dropped;
    {
        std::lock_guard lock(kept_mutex);
        dropped.swap(kept);
    }
    dropped.clear();
    plugins.clear();
    command_handler = nullptr;
    page_load_handler.reset();
    setup_hook = nullptr;
    window_event_handlers.clear();
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> gone;
    {
        std::lock_guard lock(windows_mutex);
        gone.swap(windows);
    }
}

void AppState::window_event(const std::string& label, WindowEvent& event) {
    const Window window(shared_from_this(), label);
    for (const WindowEventHandler& handler : window_event_handlers) {
        handler(window, event);
    }
    // The pages of the window's own web view hear of it too.
    if (std::optional<PageWindowEvent> page_event = page_window_event(event)) {
        emit_event(label, page_event->name, page_event->payload);
    }
    if (event.kind() == WindowEvent::Kind::Destroyed) {
        std::unique_ptr<NativeWindow> gone;
        {
            std::lock_guard lock(windows_mutex);
            auto it = windows.find(label);
            if (it != windows.end()) {
                gone = std::move(it->second);
                windows.erase(it);
            }
        }
        page_replaced(label);
    }
}

void AppState::page_load(const std::string& label, const PageLoadEvent& event) {
    if (event.kind == PageLoadEvent::Kind::Started) {
        // The new page replaced every document of the old one, with all they registered.
        page_replaced(label);
    }
    const Webview webview(shared_from_this(), label);
    for (const auto& plugin : plugins) {
        plugin->on_page_load(webview, event);
    }
    if (std::shared_ptr<PageLoadHandler> handler = page_load_handler) {
        (*handler)(webview, event);
    }
}

void AppState::page_gone(const std::string& label) {
    page_replaced(label);
}

// A page message on its way: checked on arrival, its request parsed (on the event-loop thread when short,
// else on a worker), then finished on the event-loop thread in the order the messages came.
struct AppState::PreparedMessage {
    PageMessage message;  // without its text
    std::unique_ptr<ReplySink> reply;
    std::uint64_t page = 0;                  // the web view's page when the message came
    bool local = false;                      // Poll and Detach (an Invoke's decision says it)
    CommandDecision decision;                // Invoke
    PageCommandText::Request request;        // Invoke that passed the check, until it is parsed
    std::optional<Result<InvokeArgs>> args;  // Invoke that passed the check
    bool queued = false;                     // went through the worker
    std::size_t bytes = 0;                   // counted against the web view's bytes in flight
};

std::uint64_t& AppState::page_of(const std::string& label) {
    return pages[label];
}

void AppState::page_replaced(const std::string& label) {
    ++page_of(label);
    documents_ended(documents.end_all(label));
}

namespace {

// The answer to a command of a local document goes through the outbox, after the events and callbacks that
// were made for the document before it.
class DocumentReply final : public ReplySink {
  public:
    DocumentReply(std::weak_ptr<AppState> state, DocumentId document, std::unique_ptr<ReplySink> reply)
        : state_(std::move(state)), document_(document), reply_(std::move(reply)) {}

    void resolve(std::string json_text) override { answer(true, std::move(json_text)); }
    void reject(std::string message) override { answer(false, std::move(message)); }
    void drop() override { reply_->drop(); }

  private:
    void answer(bool resolved, std::string text) {
        if (auto state = state_.lock()) {
            state->answer_document(document_, std::move(reply_), resolved, std::move(text));
        } else if (resolved) {
            reply_->resolve(std::move(text));
        } else {
            reply_->reject(std::move(text));
        }
    }

    std::weak_ptr<AppState> state_;
    DocumentId document_;
    std::unique_ptr<ReplySink> reply_;
};

}  // namespace

void AppState::page_message(PageMessage message, std::unique_ptr<ReplySink> reply) {
    PreparedMessage prepared;
    prepared.page = page_of(message.webview_label);
    if (message.kind == PageMessage::Kind::Check) {
        if (check(message, prepared, *reply, false)) {
            reply->resolve("null");
        }
        return;
    }
    if (message.kind != PageMessage::Kind::Invoke) {
        prepared.local =
            matches_page_key(message.page_key) && context.authority->is_local_origin(message.frame_origin);
    } else if (!check(message, prepared, *reply, true)) {
        return;  // refused: its request was never read
    }
    message.text.reset();
    prepared.message = std::move(message);
    prepared.reply = std::move(reply);
    if (prepared.request.text.size() <= kInlineRequestBytes && messages_in_flight == 0) {
        if (prepared.message.kind == PageMessage::Kind::Invoke) {
            prepared.args = parse_page_request(prepared.request.text);
            prepared.request = {};
        }
        finish(std::move(prepared));
        return;
    }
    // A long request is parsed on a worker; while any message is there, later ones follow it, so that they
    // take effect in the order they came.
    prepared.queued = true;
    ++messages_in_flight;
    bytes_in_flight[prepared.message.webview_label] += prepared.bytes;
    auto job = std::make_shared<PreparedMessage>(std::move(prepared));
    message_preparer.run([self = shared_from_this(), job] {
        if (job->message.kind == PageMessage::Kind::Invoke) {
            job->args = parse_page_request(job->request.text);
            job->request = {};
        }
        self->backend->post([self, job] { self->finish(std::move(*job)); });
    });
}

bool AppState::check(PageMessage& message, PreparedMessage& prepared, ReplySink& reply, bool read_request) {
    // Everything here is bounded before anything long is read: the sizes the bridge measured, the bytes
    // the web view has in flight, then the check, which reads the frame's URL only for a remote grant.
    const std::size_t size = message.frame_url_length + message.request_length;
    if (size > kMaxPageMessageBytes) {
        reply.reject(request_too_large_text());
        return false;
    }
    if (bytes_in_flight[message.webview_label] + size > kMaxPageBytesInFlight) {
        reply.reject(requests_in_flight_text());
        return false;
    }
    PageCommandText& text = *message.text;
    // One web view per window, with the window's label.
    prepared.decision = check_page_command(
        *context.authority, message.command, message.frame_origin, [&text] { return text.frame_url(); },
        message.webview_label, message.webview_label, message.page_key);
    if (prepared.decision.kind == CommandDecision::Kind::Drop) {
        reply.drop();
        return false;
    }
    if (prepared.decision.kind == CommandDecision::Kind::Reject) {
        reply.reject(prepared.decision.text);
        return false;
    }
    if (!read_request) {
        return true;
    }
    prepared.request = text.request();
    // The URL is ASCII as the engine serialises it; the request may take more bytes than its length.
    if (message.frame_url_length + prepared.request.text.size() > kMaxPageMessageBytes) {
        reply.reject(request_too_large_text());
        return false;
    }
    prepared.bytes = message.frame_url_length + prepared.request.text.size();
    return true;
}

void AppState::finish(PreparedMessage prepared) {
    PageMessage& message = prepared.message;
    std::unique_ptr<ReplySink> reply = std::move(prepared.reply);
    if (prepared.queued) {
        --messages_in_flight;
        bytes_in_flight[message.webview_label] -= prepared.bytes;
    }
    if (prepared.page != page_of(message.webview_label)) {
        // Its page has been replaced since it came: nothing of it runs, and none of its frames becomes a
        // document of the new page, now or later.
        documents.refuse(message.document);
        reply->drop();
        return;
    }
    if (message.kind == PageMessage::Kind::Invoke) {
        run_command(std::move(prepared.decision), std::move(message), std::move(prepared.args),
                    std::move(reply));
        return;
    }
    // Only local content gets a document: events and callbacks go nowhere else.
    if (!prepared.local) {
        reply->drop();
        return;
    }
    if (message.kind == PageMessage::Kind::Detach) {
        reply->drop();
        documents_ended(documents.end(message.webview_label, message.document));
        return;
    }
    const PageDocuments::Found found = documents.find_or_add(message.webview_label, message.document);
    if (found.id == DocumentId::none) {
        reply->drop();
        return;
    }
    documents.wait(found.id, std::move(reply), std::move(message.push));
}

void AppState::run_command(CommandDecision decision, PageMessage message,
                           std::optional<Result<InvokeArgs>> args, std::unique_ptr<ReplySink> reply) {
    DocumentId document = DocumentId::none;
    if (decision.origin.kind == CommandOrigin::Kind::Local) {
        const PageDocuments::Found found = documents.find_or_add(message.webview_label, message.document);
        if (found.ended) {
            reply->drop();  // its document is gone: nobody is left to answer
            return;
        }
        document = found.id;
        if (document != DocumentId::none) {
            reply = std::make_unique<DocumentReply>(weak_from_this(), document, std::move(reply));
        }
    }
    if (!*args) {
        reply->reject(args->error().message);
        return;
    }
    const std::string& webview_label = message.webview_label;
    const std::string& window_label = message.webview_label;
    if (decision.kind == CommandDecision::Kind::Plugin) {
        Plugin* plugin = find_plugin(decision.plugin);
        if (plugin == nullptr) {
            reply->reject(plugin_not_found(decision.plugin));
            return;
        }
        auto channel = std::make_shared<ReplyChannel>(std::move(reply), decision.command);
        Invoke invoke(decision.command, std::move(**args), webview_label, window_label,
                      AppHandle(shared_from_this()), channel, document);
        if (!plugin->handle(std::move(invoke))) {
            channel->reject(command_not_found(decision.command));
        }
        return;
    }
    auto channel = std::make_shared<ReplyChannel>(std::move(reply), message.command);
    Invoke invoke(message.command, std::move(**args), webview_label, window_label,
                  AppHandle(shared_from_this()), channel, document);
    const CommandHandler handler = command_handler;
    if (!handler || !handler(std::move(invoke))) {
        channel->reject(command_not_found(message.command));
    }
}

}  // namespace fw::detail
