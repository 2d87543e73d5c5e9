/*
 * Runs a function on a POSIX thread with a chosen stack size and blocks until it ends. A
 * ThreadStart on the caller's stack carries the function and name in and the outcome back out,
 * which works because the caller joins before returning. Failures thrown by the function are
 * caught on the thread and reported, and never reach the caller.
 */
#include "desktop/sized_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <source_location>

#include "framework/failure.hpp"

namespace desktop {
namespace {

// Shared between caller and thread. The body is borrowed, and outcome is written only by the
// thread before it ends.
struct ThreadStart {
    const std::function<void()>* body;
    std::string name;
    ThreadOutcome outcome = ThreadOutcome::Returned;
};

// Every exception is caught here, since one leaving a thread's start routine would terminate the
// process.
void* thread_main(void* argument) {
    auto* start = static_cast<ThreadStart*>(argument);
    fw::set_thread_name(start->name);
    try {
        (*start->body)();
    } catch (const fw::Failure&) {
        // A framework failure has already written its own report, so only the outcome is recorded.
        start->outcome = ThreadOutcome::Failed;  // reported by fail()
    } catch (const std::exception& failure) {
        fw::report_failure(failure.what(), std::source_location::current());
        start->outcome = ThreadOutcome::Failed;
    } catch (...) {
        fw::report_failure("unknown failure", std::source_location::current());
        start->outcome = ThreadOutcome::Failed;
    }
    return nullptr;
}

std::string error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

fw::Result<ThreadOutcome> run_on_sized_thread(std::size_t stack_size, const std::string& name,
                                              const std::function<void()>& body) {
    pthread_attr_t attributes;
    // Each error return after a successful init destroys the attributes first.
    int code = pthread_attr_init(&attributes);
    if (code != 0) {
        return fw::Error{error_text(code)};
    }
    code = pthread_attr_setstacksize(&attributes, stack_size);
    if (code != 0) {
        pthread_attr_destroy(&attributes);
        return fw::Error{error_text(code)};
    }
    // outcome starts as Returned and changes only when the body throws.
    ThreadStart start{&body, name};
    pthread_t thread;
    code = pthread_create(&thread, &attributes, thread_main, &start);
    // The attributes are no longer needed once creation has been tried, whether or not it
    // succeeded.
    pthread_attr_destroy(&attributes);
    if (code != 0) {
        return fw::Error{error_text(code)};
    }
    // The system's thread name holds at most 15 bytes.
    (void)pthread_setname_np(thread, name.substr(0, 15).c_str());
    // Joining also makes the thread's write to start.outcome visible before it is read below.
    pthread_join(thread, nullptr);
    return start.outcome;
}

}  // namespace desktop
