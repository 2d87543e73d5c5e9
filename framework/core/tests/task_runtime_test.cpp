/*
 * Tests the task runtime. Blocking work must run on its own pool that grows with demand. A failure
 * in a spawned task, a blocking task or a thread must end only that unit and be reported on
 * stderr. The serial runner must keep running jobs in order after one throws, and failures in main
 * or an event-loop callback must give exit code 101. The tests poll atomic counters through
 * wait_for rather than joining, so a hang shows up as a failed assertion after the timeout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/failure.hpp"
#include "framework/task.hpp"
#include "serial_runner.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;

// Waits until count reaches target; false when the time is up.
bool wait_for(std::atomic<int>& count, int target, std::chrono::seconds timeout = 60s) {
    // The deadline is fixed once on the steady clock, so changes to the wall clock cannot shorten
    // or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count.load() < target) {
        // The count is checked again before every deadline test, so false means the count was
        // still short after the deadline had passed.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A short sleep between polls keeps this loop from taking a core that the tasks under test
        // need.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TaskRuntime, BlockingPoolRunsBesideBusyWorkers) {
    // Occupy every worker with tasks that wait for blocking work: the blocking pool must not share them.
    const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::atomic<int> finished = 0;
    for (int i = 0; i < workers; ++i) {
        spawn([&finished, i] {
            // Each task holds its worker inside block_on until the blocking job is done. If
            // blocking jobs queued behind these tasks on the same workers, nothing would finish
            // and wait_for would time out.
            const int value = block_on(spawn_blocking([i] {
                std::this_thread::sleep_for(1ms);
                return i;
            }));
            // The value returned checks that each waiter gets the result of its own blocking job.
            EXPECT_EQ(value, i);
            ++finished;
        });
    }
    // The tasks capture finished by reference, so the test must not return before every task has
    // counted. A success here ensures that.
    ASSERT_TRUE(wait_for(finished, workers));
}

TEST(TaskRuntime, BlockingTasksRunConcurrently) {
    // Every task waits for all the others: only a pool that grows lets them meet.
    constexpr int kTasks = 24;
    // The mutex, condition variable, counter and futures are captured by reference, so they must
    // outlive every task. The loop over results below ensures that.
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    std::vector<std::future<bool>> results;
    for (int i = 0; i < kTasks; ++i) {
        results.push_back(spawn_blocking([&] {
            std::unique_lock lock(mutex);
            ++started;
            // Every arrival wakes the earlier waiters to check the count again. Only the 24th
            // arrival makes the predicate true for all of them.
            all_started.notify_all();
            // The wait returns false after 60 seconds if not all tasks were running at the same
            // time. That failure shows up in the EXPECT below.
            return all_started.wait_for(lock, 60s, [&] { return started == kTasks; });
        }));
    }
    for (auto& result : results) {
        EXPECT_TRUE(block_on(std::move(result)));
    }
}

// Counts up when the failure that unwinds through it has been reported.
struct CountOnUnwind {
    std::atomic<int>& count;
    // The destructor runs only if the failure unwinds this stack. A count of one per task
    // therefore shows that the task ended by unwinding and not by ending the process.
    ~CountOnUnwind() { ++count; }
};

TEST(TaskRuntime, FailuresEndOnlyTheirTask) {
    ::testing::internal::CaptureStderr();
    std::atomic<int> failed = 0;
    std::atomic<int> done = 0;
    const int workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    // There are twice as many failing tasks as workers. If each failure took its worker down, the
    // counting tasks below would find no worker left.
    for (int i = 0; i < workers * 2; ++i) {
        spawn([&failed] {
            CountOnUnwind counted{failed};
            fail("task broke");
        });
    }
    for (int i = 0; i < workers * 2; ++i) {
        spawn([&done] { ++done; });
    }
    ASSERT_TRUE(wait_for(done, workers * 2));
    ASSERT_TRUE(wait_for(failed, workers * 2));
    // The explicit int return type makes the future hold an int, even though the body only fails.
    auto broken = spawn_blocking([]() -> int { fail("blocking broke"); });
    // A failure inside a blocking job reaches the waiter as a Failure thrown from block_on.
    EXPECT_THROW(block_on(std::move(broken)), Failure);
    // After all these failures the runtime still runs a new task to completion.
    EXPECT_EQ(block_on_task([] { return 5; }), 5);

    std::atomic<int> thread_failed = 0;
    std::atomic<int> thread_done = 0;
    spawn_thread([&thread_failed] {
        CountOnUnwind counted{thread_failed};
        fail("thread broke");
    });
    spawn_thread([&thread_done] { ++thread_done; });
    ASSERT_TRUE(wait_for(thread_done, 1));
    ASSERT_TRUE(wait_for(thread_failed, 1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A report has the form "thread '<name>' failed at <position>:", followed by the message on
    // its own line. The thread spawned without a name is reported as '<unnamed>'.
    EXPECT_NE(err.find("thread '<unnamed>' failed at "), std::string::npos);
    EXPECT_NE(err.find(":\ntask broke\n"), std::string::npos);
}

TEST(SerialRunner, JobsAfterAFailedJobStillRunInOrder) {
    // The jobs own what they touch, so that a job still running after a failed wait touches nothing of the
    // test's stack.
    struct Shared {
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> done = 0;
    };
    // Each job copies the shared_ptr, so Shared lives as long as the last job that holds it.
    auto shared = std::make_shared<Shared>();
    const auto job = [shared](int value) {
        return [shared, value] {
            {
                std::lock_guard lock(shared->mutex);
                shared->order.push_back(value);
            }
            ++shared->done;
        };
    };
    ::testing::internal::CaptureStderr();
    detail::SerialRunner runner;
    runner.run(job(1));
    // This job throws a plain exception between two normal jobs. Jobs 2 and 3 must still run, in
    // order.
    runner.run([] { throw std::runtime_error("job broke"); });
    runner.run(job(2));
    runner.run(job(3));
    // Capture ends before the assertion below. A failing ASSERT returns at once and would
    // otherwise leave stderr captured.
    const bool finished = wait_for(shared->done, 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->order, (std::vector<int>{1, 2, 3}));
    // This check runs only after all three jobs are done, so the report of the throwing job must
    // be in the captured text by then.
    EXPECT_NE(err.find("job broke"), std::string::npos) << "the failure is reported before the next job runs";
}

TEST(FailurePath, MainFailureReportsThreadPositionMessageAndGives101) {
    ::testing::internal::CaptureStderr();
    // run_main gives 101 when its body fails and 0 when it returns normally, as checked on the
    // last line of this test.
    const int code = run_main([] { fail("something broke"); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101);
    // rfind with position 0 tests for a prefix, so the report must start the captured text.
    EXPECT_EQ(err.rfind("thread 'main' failed at ", 0), 0u) << err;
    // The position named in the report is the call site of fail in this source file.
    EXPECT_NE(err.find("task_runtime_test.cpp:"), std::string::npos) << err;
    EXPECT_NE(err.find(":\nsomething broke\n"), std::string::npos) << err;
    EXPECT_EQ(run_main([] {}), 0);
}

TEST(FailurePathDeathTest, FailureInsideAnEventLoopCallbackEndsTheProcessWith101) {
    // EXPECT_EXIT runs the callback in a child process and matches the regex against that child's
    // stderr.
    EXPECT_EXIT(guard_callback([] { fail("Failed to setup app: x"); }), ::testing::ExitedWithCode(101),
                "failed at .*\nFailed to setup app: x");
    // A plain exception carries no source position, so its report reads "failed at <unknown>:".
    EXPECT_EXIT(guard_callback([] { throw std::runtime_error("plain"); }), ::testing::ExitedWithCode(101),
                "failed at <unknown>:\nplain");
}

}  // namespace
}  // namespace fw
