#pragma once

// A scripted backend for the framework's portable tests: windows record what is done to them, page messages
// and window events are injected by the test, posted tasks wait until the test drains them. The world plays
// each document's page bridge: a document polls for its events when it first sends something (as the bridge
// does when the document starts) and polls again, through the event loop, after every batch. With `push` on,
// every document is a top-level frame's that the backend pushes to: a pushed batch reaches the document at
// once (as the engine runs it), and the push's end comes later through the event loop; with `push_taken` off
// the frame holds another document and takes no push.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/access.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/push_script.hpp"

namespace fw::testing {

// Thrown by FakeBackend::run after on_ready: the loop "ends" so that a test can go on.
struct LoopReturned {};

struct Answer {
    enum class Kind { None, Resolved, Rejected, Dropped };
    Kind kind = Kind::None;
    std::string text;  // the JSON text or the rejection text
    int answers = 0;   // how often the sink was called
};

struct FakeWindowState {
    std::string url;
    bool visible = true;
    // What state() reports (visible and focused come from the fields above), the screen, and whether a mouse
    // button is down for start_dragging.
    WindowState window{};
    std::vector<Monitor> monitors;
    PhysicalPosition cursor;
    bool button_down = false;
    std::vector<std::string> calls;
    // What reached the documents of the window's web view, in order: one event or page callback message
    // (JSON text) each.
    std::vector<std::string> delivered;
    WindowHost* host = nullptr;
};

// A tray icon of the scripted platform: what it was built with and every change since.
class FakeTrayIcon final : public TrayIcon {
  public:
    explicit FakeTrayIcon(TrayIconOptions options) : options(std::move(options)) {
        if (this->options.id.empty()) {
            this->options.id = "fake-" + std::to_string(next_id()++);
        }
    }
    const std::string& id() const override { return options.id; }
    bool is_embedded() const override { return visible; }
    void set_icon(std::optional<Image> icon) override { options.icon = std::move(icon); }
    void set_menu(std::optional<Menu> menu) override { options.menu = std::move(menu); }
    void set_tooltip(std::optional<std::string> text) override { options.tooltip = std::move(text); }
    void set_title(std::optional<std::string> text) override { options.title = std::move(text); }
    void set_visible(bool shown) override { visible = shown; }
    void set_menu_on_left_click(bool enabled) override { options.menu_on_left_click = enabled; }

    TrayIconOptions options;
    bool visible = true;

  private:
    static int& next_id() {
        static int id = 0;
        return id;
    }
};

// A pop-up menu of the scripted platform, as it was asked for.
struct FakePopup {
    std::string label;
    Menu menu;
    std::optional<MenuPosition> at;
    std::function<void(const MenuEvent&)> on_activate;
    std::weak_ptr<void> open;  // expired once the framework closed it
};

// A document as its page bridge sees it.
struct FakeDocument {
    std::string label;
    std::string url;
    std::string origin;
    std::vector<std::string> delivered;  // its messages, in order
    bool polling = false;                // a poll of it is waiting
    bool ended = false;                  // its poll was dropped: it gets nothing more
    std::vector<std::string> batches;    // the answers to its polls, as they came (JSON text)
    std::vector<std::string> pushes;     // the batches pushed to it, as they came (JSON text)
    // Its messages and the answers to its commands ("answer " and the JSON value or rejection text), in
    // the order they reached it.
    std::vector<std::string> timeline;
};

struct FakeWorld {
    std::mutex mutex;
    std::thread::id main_thread = std::this_thread::get_id();
    std::deque<std::function<void()>> posted;
    std::map<std::string, std::shared_ptr<FakeWindowState>> windows;
    std::vector<std::string> created;
    std::optional<std::string> create_error;
    WebviewSetup setup;
    std::vector<std::weak_ptr<FakeTrayIcon>> tray_icons;  // every tray icon made, in order
    std::vector<FakePopup> popups;                        // every pop-up menu, in order

    // Runs the posted tasks on the calling (main) thread.
    void drain() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (posted.empty()) {
                    return;
                }
                task = std::move(posted.front());
                posted.pop_front();
            }
            task();
        }
    }

    std::shared_ptr<FakeWindowState> window(const std::string& label) {
        std::lock_guard lock(mutex);
        return windows.at(label);
    }

    // Sends a page command as the engine's bridge would, from the document with the token (the window's own
    // document unless given) and origin (its URL's unless given: "null" for a sandboxed document); the
    // answer lands in the returned record. The command text is the request's "cmd" (empty when the body does
    // not say).
    std::shared_ptr<Answer> send(const std::string& label, const std::string& body,
                                 const std::string& frame_url, const std::string& key = page_key(),
                                 std::string token = {}, std::optional<std::string> origin = {}) {
        return send_as(PageMessage::Kind::Invoke, label, body, frame_url, key, std::move(token),
                       std::move(origin));
    }

    // Sends a long command's check, as the bridge does before it sends the command.
    std::shared_ptr<Answer> check(const std::string& label, const std::string& body,
                                  const std::string& frame_url, std::optional<std::string> origin = {}) {
        return send_as(PageMessage::Kind::Check, label, body, frame_url, page_key(), {}, std::move(origin));
    }

    std::shared_ptr<Answer> send_as(PageMessage::Kind kind, const std::string& label, const std::string& body,
                                    const std::string& frame_url, const std::string& key, std::string token,
                                    std::optional<std::string> origin) {
        if (token.empty()) {
            token = "document of " + label;
        }
        const std::string frame_origin = origin.value_or(origin_of(frame_url));
        start_document(label, token, frame_url, frame_origin);
        auto answer = std::make_shared<Answer>();
        auto sink = std::make_unique<AnswerSink>();
        sink->answer = answer;
        sink->mutex = &answers_mutex;
        sink->world = this;
        sink->token = token;
        PageMessage message;
        message.kind = kind;
        message.webview_label = label;
        message.document = token;
        message.frame_origin = frame_origin;
        message.page_key = key;
        message.command = command_of(body);
        message.frame_url_length = frame_url.size();
        message.request_length = body.size();
        message.text = std::make_unique<FakeText>(this, frame_url, body);
        window(label)->host->page_message(std::move(message), std::move(sink));
        return answer;
    }

    // The origin of a document at the URL that is not sandboxed.
    static std::string origin_of(const std::string& url) {
        const std::optional<Url> parsed = parse_url(url);
        return parsed ? parsed->origin() : "null";
    }

    // Sends a page command and runs the event loop until it is answered (bounded).
    Answer call(const std::string& label, const std::string& body, const std::string& frame_url,
                const std::string& key = page_key(), std::string token = {},
                std::optional<std::string> origin = {}) {
        const auto answer = send(label, body, frame_url, key, std::move(token), std::move(origin));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read(answer).kind == Answer::Kind::None && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return read(answer);
    }

    Answer read(const std::shared_ptr<Answer>& answer) {
        std::lock_guard lock(answers_mutex);
        return *answer;
    }

    // The bridge of a new document starts: its first poll. Nothing for a token already seen.
    void start_document(const std::string& label, const std::string& token, const std::string& url,
                        const std::string& origin) {
        {
            std::lock_guard lock(mutex);
            if (documents.contains(token)) {
                return;
            }
            documents[token] = FakeDocument{label, url, origin, {}, false, false, {}, {}, {}};
        }
        poll(token);
    }

    // The document's bridge: waits for its next batch.
    void poll(const std::string& token) {
        {
            std::lock_guard lock(mutex);
            FakeDocument& document = documents.at(token);
            if (document.ended || document.polling) {
                return;
            }
            document.polling = true;
        }
        auto sink = std::make_unique<PollSink>();
        sink->world = this;
        sink->token = token;
        const FakeDocument sender = document(token);
        PageMessage message = header_only(PageMessage::Kind::Poll, token);
        if (push) {
            auto channel = std::make_unique<FakePush>();
            channel->world = this;
            channel->token = token;
            message.push = std::move(channel);
        }
        window(sender.label)->host->page_message(std::move(message), std::move(sink));
    }

    // The document is hidden for good.
    void detach(const std::string& token) {
        struct Dropped final : ReplySink {
            void resolve(std::string) override {}
            void reject(std::string) override {}
            void drop() override {}
        };
        const FakeDocument sender = document(token);
        window(sender.label)
            ->host->page_message(header_only(PageMessage::Kind::Detach, token), std::make_unique<Dropped>());
    }

    // How many requests the framework has read from page commands.
    std::size_t requests_read() {
        std::lock_guard lock(mutex);
        return requests_read_;
    }

    FakeDocument document(const std::string& token) {
        std::lock_guard lock(mutex);
        return documents.at(token);
    }

    std::vector<std::string> delivered(const std::string& label) {
        drain();
        std::lock_guard lock(mutex);
        return windows.at(label)->delivered;
    }

    std::mutex answers_mutex;
    std::map<std::string, FakeDocument> documents;  // by token, under mutex
    bool push = false;                              // documents polling from now on can be pushed to
    bool push_taken = true;               // a push reaches its document (else the frame holds another one)
    std::size_t pushes_on_their_way = 1;  // how many pushes may be on their way to a document at once

  private:
    // A command's URL and request as the engine holds them; counts what is read.
    struct FakeText final : PageCommandText {
        FakeText(FakeWorld* world, std::string url, std::string request)
            : world(world), url(std::move(url)), body(std::move(request)) {}
        std::string frame_url() override { return url; }
        Request request() override {
            std::lock_guard lock(world->mutex);
            ++world->requests_read_;
            auto text = std::make_shared<const std::string>(body);
            return {text, *text};
        }
        FakeWorld* world;
        std::string url;
        std::string body;
    };

    PageMessage header_only(PageMessage::Kind kind, const std::string& token) {
        const FakeDocument sender = document(token);
        PageMessage message;
        message.kind = kind;
        message.webview_label = sender.label;
        message.document = token;
        message.frame_origin = sender.origin;
        message.page_key = page_key();
        return message;
    }

    std::size_t requests_read_ = 0;

    // The request's "cmd", as the bridge reads it with the page's JSON parser; a body that this parser
    // refuses (a lone surrogate), or a long one, gives it when it begins with the command.
    static std::string command_of(const std::string& body) {
        // Long bodies of the tests begin with their command.
        const nlohmann::json request =
            body.size() < 64 * 1024 ? nlohmann::json::parse(body, nullptr, false) : nlohmann::json();
        if (request.is_object() && request.contains("cmd") && request["cmd"].is_string()) {
            return request["cmd"].get<std::string>();
        }
        const std::string prefix = R"({"cmd":")";
        if (body.starts_with(prefix)) {
            return body.substr(prefix.size(), body.find('"', prefix.size()) - prefix.size());
        }
        return {};
    }

    struct AnswerSink final : ReplySink {
        std::shared_ptr<Answer> answer;
        std::mutex* mutex;
        FakeWorld* world;
        std::string token;
        void record(Answer::Kind kind, std::string text) {
            if (kind != Answer::Kind::Dropped) {
                std::lock_guard lock(world->mutex);
                world->documents.at(token).timeline.push_back("answer " + text);
            }
            std::lock_guard lock(*mutex);
            ++answer->answers;
            answer->kind = kind;
            answer->text = std::move(text);
        }
        void resolve(std::string json_text) override { record(Answer::Kind::Resolved, std::move(json_text)); }
        void reject(std::string message) override { record(Answer::Kind::Rejected, std::move(message)); }
        void drop() override { record(Answer::Kind::Dropped, {}); }
    };

    // The document takes a batch's messages (under mutex).
    void take(FakeDocument& document, const std::string& json_text) {
        for (const nlohmann::json& message : nlohmann::json::parse(json_text)) {
            document.delivered.push_back(message.dump());
            document.timeline.push_back(message.dump());
            windows.at(document.label)->delivered.push_back(message.dump());
        }
    }

    // Runs a push script as the bridge of the frame's document would: the batch reaches the document at once
    // when the push is taken; the push's end comes through the event loop.
    struct FakePush final : PagePush {
        FakeWorld* world;
        std::string token;
        void run(std::string script, std::function<void(bool, std::string)> done) override {
            std::lock_guard lock(world->mutex);
            const bool taken = world->push_taken;
            if (taken) {
                // The bridge dispatches the batch to its own document only.
                const std::optional<std::string> batch = batch_of_push_script(script);
                FakeDocument& document = world->documents.at(token);
                if (!script.starts_with(push_script_head(token)) || !batch) {
                    document.timeline.push_back("not a push script of this document: " + script);
                } else {
                    document.pushes.push_back(*batch);
                    world->take(document, *batch);
                }
            }
            world->posted.push_back([taken, done = std::move(done), script = std::move(script)]() mutable {
                done(taken, std::move(script));
            });
        }
        std::size_t max_on_their_way() const override {
            std::lock_guard lock(world->mutex);
            return world->pushes_on_their_way;
        }
    };

    // Keeps a batch's messages and polls again through the event loop, as the bridge does.
    struct PollSink final : ReplySink {
        FakeWorld* world;
        std::string token;
        void resolve(std::string json_text) override {
            std::lock_guard lock(world->mutex);
            FakeDocument& document = world->documents.at(token);
            document.polling = false;
            document.batches.push_back(json_text);
            world->take(document, json_text);
            world->posted.push_back([world = world, token = token] { world->poll(token); });
        }
        void reject(std::string) override { end(); }
        void drop() override { end(); }
        void end() {
            std::lock_guard lock(world->mutex);
            FakeDocument& document = world->documents.at(token);
            document.polling = false;
            document.ended = true;
        }
    };
};

class FakeNativeWindow final : public NativeWindow {
  public:
    FakeNativeWindow(std::shared_ptr<FakeWorld> world, std::string label,
                     std::shared_ptr<FakeWindowState> state)
        : world_(std::move(world)), label_(std::move(label)), state_(std::move(state)) {}

    void show() override {
        record("show", [&] { state_->visible = true; });
    }
    void hide() override {
        record("hide", [&] { state_->visible = false; });
    }
    void focus() override {
        record("focus", [] {});
    }
    bool is_visible() const override { return state_->visible; }
    bool is_focused() const override { return true; }
    std::string title() const override { return "title of " + label_; }
    std::string url() const override { return state_->url; }
    void navigate(const std::string& url) override {
        record("navigate " + url, [&] { state_->url = url; });
    }
    void request_close() override {
        record("close", [] {});
        WindowEvent event(WindowEvent::Kind::CloseRequested);
        state_->host->window_event(label_, event);
        if (!event.close_prevented()) {
            destroy();
        }
    }
    void destroy() override {
        record("destroy", [] {});
        WindowEvent event(WindowEvent::Kind::Destroyed);
        state_->host->window_event(label_, event);
    }
    Result<std::shared_ptr<void>> popup_menu(const Menu& menu, std::optional<MenuPosition> at,
                                             std::function<void(const MenuEvent&)> on_activate) override {
        auto open = std::make_shared<int>(0);
        std::lock_guard lock(world_->mutex);
        world_->popups.push_back(FakePopup{label_, menu, at, std::move(on_activate), open});
        return std::shared_ptr<void>(open);
    }
    WindowState state() const override {
        WindowState state = state_->window;
        state.visible = state_->visible;
        state.focused = true;
        return state;
    }
    Theme theme() const override { return Theme::Light; }
    std::vector<Monitor> monitors() const override { return state_->monitors; }
    std::optional<Monitor> primary_monitor() const override {
        return state_->monitors.empty() ? std::nullopt : std::optional<Monitor>(state_->monitors.front());
    }
    std::optional<Monitor> current_monitor() const override {
        return monitor_at(state_->monitors, state_->window.outer_position);
    }
    PhysicalPosition cursor_position() const override { return state_->cursor; }
    void set_fullscreen(bool fullscreen) override {
        record(fullscreen ? "fullscreen on" : "fullscreen off",
               [&] { state_->window.fullscreen = fullscreen; });
    }
    void toggle_maximize() override {
        record("toggle maximize", [&] { state_->window.maximized = !state_->window.maximized; });
    }
    Status start_dragging() override {
        if (!state_->button_down) {
            return Error{"no mouse button is down"};
        }
        record("start dragging", [] {});
        return ok();
    }
    void toggle_devtools() override {
        record("toggle devtools", [] {});
    }

  private:
    template <typename F>
    void record(const std::string& call, F effect) {
        std::lock_guard lock(world_->mutex);
        state_->calls.push_back(call);
        effect();
    }

    std::shared_ptr<FakeWorld> world_;
    std::string label_;
    std::shared_ptr<FakeWindowState> state_;
};

class FakeBackend final : public Backend {
  public:
    explicit FakeBackend(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    [[noreturn]] void run(std::function<void()> on_ready) override {
        on_ready();
        throw LoopReturned{};
    }
    bool post(std::function<void()> task) override {
        std::lock_guard lock(world_->mutex);
        world_->posted.push_back(std::move(task));
        return true;
    }
    bool on_main_thread() const override { return std::this_thread::get_id() == world_->main_thread; }
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, const std::string& url,
                                                        const WebviewSetup& setup,
                                                        WindowHost& host) override {
        std::lock_guard lock(world_->mutex);
        if (world_->create_error) {
            return Error{*world_->create_error};
        }
        auto state = std::make_shared<FakeWindowState>();
        state->url = url;
        state->host = &host;
        world_->windows[spec.label] = state;
        world_->created.push_back(spec.label);
        world_->setup = setup;
        return std::unique_ptr<NativeWindow>(std::make_unique<FakeNativeWindow>(world_, spec.label, state));
    }
    std::string toolkit_version() const override { return "fake 1.0"; }
    // "Decodes" bytes that start as a PNG does: a 2 x 1 image whose pixels are the next 8 bytes.
    Result<Image> decode_image(const std::vector<std::uint8_t>& bytes,
                               std::uint64_t max_pixels) const override {
        if (bytes.size() < 16 || max_pixels < 2) {
            return Error{"failed to decode the image: too short"};
        }
        return Image{std::vector<std::uint8_t>(bytes.begin() + 8, bytes.begin() + 16), 2, 1};
    }
    Result<std::shared_ptr<TrayIcon>> create_tray_icon(TrayIconOptions options) override {
        auto icon = std::make_shared<FakeTrayIcon>(std::move(options));
        std::lock_guard lock(world_->mutex);
        world_->tray_icons.push_back(icon);
        return std::shared_ptr<TrayIcon>(icon);
    }

  private:
    std::shared_ptr<FakeWorld> world_;
};

}  // namespace fw::testing
