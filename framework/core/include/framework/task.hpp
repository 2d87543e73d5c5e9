#pragma once

// The async task runtime: a worker pool for command tasks, a separate pool for blocking work, and waiting on
// a task from a plain thread. Both pools start on first use and live until the process ends. A Failure inside
// a task ends that task only (its report has been written); the pool goes on.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace fw {

// Queues a task on the worker pool (threads = hardware concurrency, at least 2). Returns at once.
void spawn_raw(std::function<void()> task);

namespace detail {
// Wraps a callable that may be move-only (a task that owns an Invoke) into a std::function.
template <typename F>
std::function<void()> shareable(F fn) {
    if constexpr (std::is_copy_constructible_v<F>) {
        return std::function<void()>(std::move(fn));
    } else {
        auto shared = std::make_shared<F>(std::move(fn));
        return [shared] { (*shared)(); };
    }
}
}  // namespace detail

// Queues a task (any callable, move-only ones included) on the worker pool.
template <typename F>
void spawn(F task) {
    spawn_raw(detail::shareable(std::move(task)));
}

// Queues fn on the blocking pool, which grows a thread whenever no thread is idle; idle threads end after 10
// s.
void spawn_blocking_raw(std::function<void()> task);

// Runs fn on the blocking pool; the future gives its result (or the exception that escaped it).
template <typename F>
auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = job->get_future();
    spawn_blocking_raw([job] { (*job)(); });
    return result;
}

// Waits on the calling plain thread for the task's result. Never call it on the event-loop thread for work
// that needs the event loop.
template <typename T>
T block_on(std::future<T> future) {
    return future.get();
}

// Runs fn on the worker pool and waits for it on the calling thread.
template <typename F>
auto block_on_task(F fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = job->get_future();
    spawn_raw([job] { (*job)(); });
    return result.get();
}

// Starts a detached, unnamed thread with the default stack. When the thread cannot be started the caller
// fails with "failed to spawn thread". A Failure escaping body ends that thread only.
void spawn_thread_raw(std::function<void()> body);

template <typename F>
void spawn_thread(F body) {
    spawn_thread_raw(detail::shareable(std::move(body)));
}

}  // namespace fw
