#include "desktop/capture_start.hpp"

#include <algorithm>
#include <atomic>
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
// generation. When a stop from outside or a newer start came after this start's own stop, nothing is stored
// and the counter does not move: the session is handed back. A session stored by an earlier start is
// released.
std::variant<std::uint64_t, CaptureSession> store_session(CaptureSession session, const StartMark& mark) {
    std::optional<CaptureSession> older;
    std::uint64_t generation = 0;
    {
        auto guard = CAPTURE.lock();
        if (guard->supersedes(mark)) {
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

// Takes the waiting start out of the line, or leaves the line free when none waits.
std::optional<WaitingStart> next_in_line() {
    auto guard = CAPTURE.lock();
    std::optional<WaitingStart> next = std::exchange(guard->waiting, std::nullopt);
    guard->starting = next.has_value();
    return next;
}

// Gives the line to the waiting start, on a worker, or leaves it free.
void pass_the_line() {
    if (std::optional<WaitingStart> next = next_in_line()) {
        fw::spawn([turn = std::move(next->turn)] { turn(true); });
    }
}

// The start that holds the line: its answer comes first, then the waiting start gets its turn. A start that
// fails before it could answer (a thread that cannot be started) passes the line on too.
void run_holding_the_line(const StartMark& mark, const std::optional<std::filesystem::path>& resource_dir,
                          const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    StartAnswer answer_then_pass = [answered, answer = std::move(answer)](bool started) {
        answered->store(true);
        struct PassTheLine {
            ~PassTheLine() { pass_the_line(); }
        } pass;
        answer(started);
    };
    try {
        start_after_stop(mark, resource_dir, window_id, std::move(emit), std::move(answer_then_pass));
    } catch (...) {
        if (!answered->load()) {
            pass_the_line();
        }
        throw;
    }
}

// Runs the start now when no start holds the line; else it waits in the place of an older waiting start,
// which answers false. Of two starts, the one whose own stop came later is the newer.
void enter_the_line(WaitingStart start) {
    std::optional<WaitingStart> passed_over;
    bool run_now = false;
    {
        auto guard = CAPTURE.lock();
        if (!guard->starting) {
            guard->starting = true;
            run_now = true;
        } else if (guard->waiting && guard->waiting->mark.starts > start.mark.starts) {
            passed_over = std::move(start);
        } else {
            passed_over = std::exchange(guard->waiting, std::move(start));
        }
    }
    if (passed_over) {
        passed_over->turn(false);
    }
    if (run_now) {
        start.turn(true);
    }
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
    const StartMark mark = stop_capture_for_start();
    auto turn = [mark, resource_dir, window_id, emit = std::move(emit),
                 answer = std::move(answer)](bool run) {
        if (!run) {
            answer(false);
            return;
        }
        run_holding_the_line(mark, resource_dir, window_id, emit, answer);
    };
    enter_the_line(WaitingStart{mark, std::move(turn)});
}

void start_after_stop(const StartMark& mark, const std::optional<std::filesystem::path>& resource_dir,
                      const std::optional<std::string>& window_id, PcmEmitter emit, StartAnswer answer) {
    // A start that has been superseded while it waited for its turn starts no capture program.
    if (superseded(mark)) {
        answer(false);
        return;
    }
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
        store_session(CaptureSession{std::move(child), std::move(input)}, mark);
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
