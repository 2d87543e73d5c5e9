#pragma once

// A scripted backend for the framework's portable tests: windows record what is done to them, page messages
// and window events are injected by the test, posted tasks wait until the test drains them.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/access.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"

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
    std::vector<std::string> calls;
    std::vector<std::string> scripts;
    WindowHost* host = nullptr;
};

struct FakeWorld {
    std::mutex mutex;
    std::thread::id main_thread = std::this_thread::get_id();
    std::deque<std::function<void()>> posted;
    std::map<std::string, std::shared_ptr<FakeWindowState>> windows;
    std::vector<std::string> created;
    std::optional<std::string> create_error;
    WebviewSetup setup;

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

    // Sends a page command as the engine's bridge would; the answer lands in the returned record.
    std::shared_ptr<Answer> send(const std::string& label, const std::string& body,
                                 const std::string& frame_url, const std::string& key = page_key()) {
        auto answer = std::make_shared<Answer>();
        struct Sink final : ReplySink {
            std::shared_ptr<Answer> answer;
            std::mutex* mutex;
            void record(Answer::Kind kind, std::string text) {
                std::lock_guard lock(*mutex);
                ++answer->answers;
                answer->kind = kind;
                answer->text = std::move(text);
            }
            void resolve(std::string json_text) override {
                record(Answer::Kind::Resolved, std::move(json_text));
            }
            void reject(std::string message) override { record(Answer::Kind::Rejected, std::move(message)); }
            void drop() override { record(Answer::Kind::Dropped, {}); }
        };
        auto sink = std::make_unique<Sink>();
        sink->answer = answer;
        sink->mutex = &answers_mutex;
        window(label)->host->page_message(PageMessage{label, frame_url, key, body}, std::move(sink));
        return answer;
    }

    Answer read(const std::shared_ptr<Answer>& answer) {
        std::lock_guard lock(answers_mutex);
        return *answer;
    }

    std::mutex answers_mutex;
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
    void evaluate_script(const std::string& script) override {
        std::lock_guard lock(world_->mutex);
        state_->scripts.push_back(script);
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

  private:
    std::shared_ptr<FakeWorld> world_;
};

}  // namespace fw::testing
