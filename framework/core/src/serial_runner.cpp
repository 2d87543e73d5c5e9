#include "serial_runner.hpp"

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
        try {
            job();
        } catch (...) {
            // The jobs after a failed one still run, in a drain of their own; the pool reports the failure.
            spawn_blocking_raw([queue] { drain(queue); });
            throw;
        }
    }
}

}  // namespace fw::detail
