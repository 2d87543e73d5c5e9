#pragma once

// Tests of the bridge against the scripted stand-in for the capture program (stand_in/stand_in.hpp): real
// processes and pipes. Every process a test starts is gone when the test ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/capture_readers.hpp"
#include "desktop/capture_session.hpp"
#include "desktop/capture_start.hpp"
#include "framework/task.hpp"
#include "test_platform.hpp"

namespace desktop::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls pred every 5 ms until it holds or the time is up; its last value.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (pred()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

inline fs::path stand_in_folder() {
    return test_program_folder() / "stand_in";
}

inline fs::path stand_in_program() {
    return stand_in_folder() / capture_program_file_name();
}

// The batches a pump emitted, in order.
class RecordedEvents {
  public:
    PcmEmitter emitter() {
        return [state = state_](const std::string& text) {
            {
                std::lock_guard lock(state->mutex);
                state->texts.push_back(text);
            }
            state->changed.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(state_->mutex);
        return state_->texts.size();
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(state_->mutex);
        return state_->texts;
    }
    bool wait_for_count(std::size_t wanted, std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [&] { return state_->texts.size() >= wanted; });
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> texts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A stand-in started directly, its pipes in the test's hands.
struct ScriptedChild {
    explicit ScriptedChild(const std::string& steps) {
        set_environment("CAPTURE_STAND_IN", steps);
        fw::Result<fw::ChildProcess> started = fw::ChildProcess::start(stand_in_program(), {});
        EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
        child.emplace(std::move(started.value()));
        input = child->take_stdin();
        output = child->take_stdout();
        error = child->take_stderr();
    }
    ~ScriptedChild() {
        input.reset();
        child->wait();
    }
    std::optional<fw::ChildProcess> child;
    std::optional<fw::PipeWriter> input;
    std::optional<fw::PipeReader> output;
    std::optional<fw::PipeReader> error;
};

// Each test gets a report folder of its own, where every stand-in leaves a file named after its process id
// with its arguments; the script is set per test.
class StandInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        report_ = fs::temp_directory_path() / ("bridge-test-" + std::to_string(random()));
        fs::create_directories(report_);
        set_environment("CAPTURE_STAND_IN_REPORT", report_.string());
        unset_environment("CAPTURE_STAND_IN");
    }

    void TearDown() override {
        stop_capture();
        EXPECT_TRUE(wait_until([] { return child_process_ids().empty(); }, 20s))
            << "a child process outlived the test";
        std::error_code ignored;
        fs::remove_all(report_, ignored);
    }

    static void script(const std::string& steps) { set_environment("CAPTURE_STAND_IN", steps); }

    // The process ids of the stand-ins started so far, with their arguments.
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> started() const {
        std::vector<std::pair<std::uint64_t, std::vector<std::string>>> result;
        for (const auto& entry : fs::directory_iterator(report_)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<std::string> words;
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\0', start);
                words.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            result.emplace_back(std::stoull(name), std::move(words));
        }
        return result;
    }

    bool marked(const std::string& name) const { return fs::exists(report_ / name); }

    // Runs the start on a worker of the task runtime, as the page command does; the future gives its answer.
    static std::future<bool> start(const std::optional<std::string>& window_id, PcmEmitter emit,
                                   const fs::path& folder = stand_in_folder()) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> result = answer->get_future();
        fw::spawn(
            [=] { start_capture(folder, window_id, emit, [answer](bool ok) { answer->set_value(ok); }); });
        return result;
    }

    // The same from the second step on, after a first step (stop_capture_for_start) that gave mark.
    static std::future<bool> start_after(const StartMark& mark, PcmEmitter emit) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> result = answer->get_future();
        fw::spawn([=] {
            start_after_stop(mark, stand_in_folder(), std::nullopt, emit,
                             [answer](bool ok) { answer->set_value(ok); });
        });
        return result;
    }

    static std::optional<bool> answer_of(std::future<bool>& answer, std::chrono::milliseconds timeout = 20s) {
        if (answer.wait_for(timeout) != std::future_status::ready) {
            return std::nullopt;
        }
        return answer.get();
    }

    fs::path report_;
};

}  // namespace desktop::testing
