#pragma once

// Runs jobs one after another, in the order they were given, on the task runtime's blocking pool: one job at
// a time, so that whatever a job posts to the event loop arrives there in the same order. A job that throws
// fails as a task of the pool does (it is reported, before the next job starts), and the jobs after it still
// run.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace fw::detail {

class SerialRunner {
  public:
    void run(std::function<void()> job);

  private:
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool draining = false;
    };
    static void drain(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}  // namespace fw::detail
