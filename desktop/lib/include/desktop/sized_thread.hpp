#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "framework/result.hpp"
#include "framework/unit.hpp"

namespace desktop {

// How a thread that ran to its end finished.
enum class ThreadOutcome { Returned, Failed };

// Runs body on a new thread with exactly stack_size bytes of stack and the given name, and waits for it.
// Error: the system's description when the thread cannot be created. A failure escaping body ends only that
// thread (its report goes to standard error) and gives ThreadOutcome::Failed.
fw::Result<ThreadOutcome> run_on_sized_thread(std::size_t stack_size, const std::string& name,
                                              const std::function<void()>& body);

}  // namespace desktop
