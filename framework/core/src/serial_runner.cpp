#include "serial_runner.hpp"

#include <exception>
#include <source_location>

#include "framework/failure.hpp"
#include "framework/task.hpp"

namespace fw::detail {

void SerialRunner::run(std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        start = !queue_->draining;
        queue_->draining = true;
    }
    if (start) {
        spawn_blocking_raw([queue = queue_] { drain(queue); });
    }
}

void SerialRunner::drain(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->jobs.empty()) {
                queue->draining = false;
                return;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        // A failed job is reported before the next one starts, as a task of the pool would be reported.
        try {
            job();
        } catch (const Failure&) {
            // fail() has written its report.
        } catch (const std::exception& error) {
            report_failure(error.what(), std::source_location::current());
        }
    }
}

}  // namespace fw::detail
