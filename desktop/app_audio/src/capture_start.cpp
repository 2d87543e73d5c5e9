#include "desktop/capture_start.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>

#include "desktop/capture_session.hpp"
#include "framework/task.hpp"

namespace desktop {
namespace {

bool is_decimal_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Moves the counter and stores the session in one hold of the lock, so that a stop either comes before both
// (and the session is not current from the start) or after both (and takes it). Returns the session's
// generation. A session stored by another start after this start's own stop is released. When a stop from
// outside came after this start's own stop, nothing is stored and the counter does not move: the session is
// handed back.
std::variant<std::uint64_t, CaptureSession> store_session(CaptureSession session,
                                                          std::uint64_t outside_stops) {
    std::optional<CaptureSession> older;
    std::uint64_t generation = 0;
    {
        auto guard = CAPTURE.lock();
        if (guard->outside_stops != outside_stops) {
            return session;
        }
        generation = CAPTURE_GENERATION.fetch_add(1, std::memory_order_seq_cst) + 1;
        older = std::exchange(guard->session, std::move(session));
    }
    if (older) {
        release_session(std::move(*older));
    }
    return generation;
}

// The answer after the wait. The load of the counter and the stop of an own session that did not become ready
// share one hold of the lock, so that a newer session is never stopped here.
bool finish_start(std::uint64_t generation, bool ready) {
    std::optional<CaptureSession> own;
    bool current = false;
    {
        auto guard = CAPTURE.lock();
        current = CAPTURE_GENERATION.load(std::memory_order_seq_cst) == generation;
        if (current && !ready) {
            CAPTURE_GENERATION.fetch_add(1, std::memory_order_seq_cst);
            own = std::exchange(guard->session, std::nullopt);
        }
    }
    if (own) {
        stop_session(std::move(*own));
    }
    return current && ready;
}

}  // namespace

std::vector<std::string> capture_arguments(const std::optional<std::string>& window_id,
                                           std::uint64_t own_process_id) {
    const std::string own = std::to_string(own_process_id);
    if (window_id && is_decimal_digits(*window_id)) {
        return {"--window", *window_id, "--self", own};
    }
    return {"--all-except", own};
}

void start_capture(const std::optional<std::filesystem::path>& resource_dir,
                   const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer) {
    const std::uint64_t outside_stops = stop_capture_for_start();
    start_after_stop(outside_stops, resource_dir, window_id, std::move(emit), std::move(answer));
}

void start_after_stop(std::uint64_t outside_stops, const std::optional<std::filesystem::path>& resource_dir,
                      const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer) {
    const std::optional<std::filesystem::path> program = helper_path_in(resource_dir);
    if (!program) {
        answer(false);
        return;
    }
    fw::Result<fw::ChildProcess> started =
        fw::ChildProcess::start(*program, capture_arguments(window_id, fw::current_process_id()));
    if (!started) {
        answer(false);
        return;
    }
    fw::ChildProcess child = std::move(started.value());
    std::optional<fw::PipeWriter> input = child.take_stdin();
    std::optional<fw::PipeReader> output = child.take_stdout();
    std::optional<fw::PipeReader> error = child.take_stderr();
    if (!input || !output || !error) {
        input.reset();
        output.reset();
        error.reset();
        child.terminate();
        release_session(CaptureSession{std::move(child), std::nullopt});
        answer(false);
        return;
    }

    std::variant<std::uint64_t, CaptureSession> stored =
        store_session(CaptureSession{std::move(child), std::move(input)}, outside_stops);
    if (auto* unwanted = std::get_if<CaptureSession>(&stored)) {
        output.reset();
        error.reset();
        stop_session(std::move(*unwanted));
        answer(false);
        return;
    }
    const std::uint64_t generation = std::get<std::uint64_t>(stored);

    auto [sender, receiver] = make_readiness_channel();
    fw::spawn_thread([sender = std::move(sender), error = std::move(*error)]() mutable {
        helper_ready_watcher(std::move(sender), std::move(error));
    });
    fw::spawn_thread([emit = std::move(emit), output = std::move(*output), generation]() mutable {
        pcm_reader_thread(std::move(emit), std::move(output), generation);
    });

    // The worker is free while the blocking pool waits; the answer is decided on a worker again.
    auto waiting = std::make_shared<ReadinessReceiver>(std::move(receiver));
    fw::spawn_blocking_raw([waiting, generation, answer = std::move(answer)] {
        bool ready = false;
        try {
            ready = wait_for_ready(std::move(*waiting));
        } catch (...) {
            ready = false;  // a failed wait counts as no "ready"
        }
        fw::spawn([generation, ready, answer] { answer(finish_start(generation, ready)); });
    });
}

}  // namespace desktop
