#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/failure.hpp"
#include "framework/task.hpp"

namespace fw {
namespace {

// Runs one task; a failure ends the task only (a Failure has been reported already).
void run_task(const std::function<void()>& task) {
    try {
        task();
    } catch (const Failure&) {
    } catch (const std::exception& error) {
        report_failure(error.what(), std::source_location::current());
    }
}

std::thread start_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error&) {
        fail("failed to spawn thread");
    }
}

// Fixed worker threads, started on first use; they live as long as the process.
class WorkerPool {
  public:
    WorkerPool() {
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            start_thread([this] { work(); }).detach();
        }
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            run_task(task);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// Threads for blocking work: one more whenever none is idle, up to a cap; idle threads end after 10 s.
class BlockingPool {
  public:
    void push(std::function<void()> task) {
        bool grow = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
            if (idle_ < queue_.size() && threads_ < kMaxThreads) {
                ++threads_;
                grow = true;
            }
        }
        if (grow) {
            try {
                start_thread([this] { work(); }).detach();
            } catch (...) {
                std::lock_guard lock(mutex_);
                --threads_;
                throw;
            }
        } else {
            ready_.notify_one();
        }
    }

  private:
    static constexpr std::size_t kMaxThreads = 512;

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                ++idle_;
                const bool woke =
                    ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !queue_.empty(); });
                --idle_;
                if (!woke) {
                    --threads_;
                    return;
                }
            }
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_task(task);
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
    std::size_t threads_ = 0;
};

// The task runtime's process-wide pools, shared by every application of the process. Both are deliberately
// leaked: they live until the process ends and are never destroyed, so detached threads never see them go.
WorkerPool& workers() {
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

BlockingPool& blocking() {
    static BlockingPool* pool = new BlockingPool();
    return *pool;
}

}  // namespace

void spawn_raw(std::function<void()> task) {
    workers().push(std::move(task));
}

void spawn_blocking_raw(std::function<void()> task) {
    blocking().push(std::move(task));
}

void spawn_thread_raw(std::function<void()> body) {
    start_thread([body = std::move(body)] { run_task(body); }).detach();
}

}  // namespace fw
