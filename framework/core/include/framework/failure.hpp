#pragma once

// The unrecoverable-failure path. fail() writes the failure report (thread, source position, message) to
// standard error at once and throws Failure, which unwinds to the top of the thread:
// - on the main thread run_main() turns it into exit code 101;
// - inside an event-loop callback the backend ends the process with 101 (exit_after_failure);
// - on a thread of spawn_thread() or a task of the runtime only that thread or task ends.

#include <exception>
#include <functional>
#include <source_location>
#include <string>

namespace fw {

// Thrown by fail(); the report has already been written when it is caught.
class Failure : public std::exception {
  public:
    explicit Failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Writes "thread '<name>' failed at <file>:<line>:<column>:\n<message>\n" to standard error and throws
// Failure. The name is "main" on the thread that called run_main(), else the thread's name, else "<unnamed>".
[[noreturn]] void fail(std::string message, std::source_location where = std::source_location::current());

// Writes the failure report without throwing.
void report_failure(const std::string& message, std::source_location where);

// Runs body on the calling thread, which becomes the thread named "main". Returns 0 when body returns and 101
// when a Failure (or any other exception, reported first) escapes it.
int run_main(const std::function<void()>& body);

// Runs one callback of the event loop: a Failure or other exception escaping it ends the process with 101
// (standard streams flushed, no destructors run).
void guard_callback(const std::function<void()>& callback) noexcept;

// Flushes the standard streams and ends the process at once with the code.
[[noreturn]] void end_process(int code) noexcept;

// Names the calling thread for failure reports (the name is ours only; the OS thread is not renamed).
void set_thread_name(std::string name);

}  // namespace fw
