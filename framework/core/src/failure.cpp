/*
 * Reports failures to stderr, headed by the current thread's name and the source location, then
 * either throws Failure or ends the process. run_main names its thread main and maps an escaping
 * Failure or standard exception to exit code 101. guard_callback cannot throw, so it ends the
 * process with 101 instead.
 */
#include "framework/failure.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace fw {
namespace {

// Set per thread by set_thread_name; until then reports name the thread <unnamed>.
thread_local std::optional<std::string> thread_name;

void write_report(const std::string& message, const std::source_location* where) {
    const std::string name = thread_name.value_or("<unnamed>");
    std::string report = "thread '" + name + "' failed at ";
    if (where != nullptr) {
        report += std::string(where->file_name()) + ":" + std::to_string(where->line()) + ":" +
                  std::to_string(where->column());
    } else {
        report += "<unknown>";
    }
    report += ":\n" + message + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void report_failure(const std::string& message, std::source_location where) {
    write_report(message, &where);
}

void fail(std::string message, std::source_location where) {
    write_report(message, &where);
    throw Failure(std::move(message));
}

void set_thread_name(std::string name) {
    thread_name = std::move(name);
}

// The C++ and C streams are flushed by hand because _Exit skips destructors and atexit handlers.
void end_process(int code) noexcept {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

int run_main(const std::function<void()>& body) {
    set_thread_name("main");
    try {
        body();
        return 0;
    } catch (const Failure&) {
        // No report is written here, because fail already wrote one before throwing.
        return 101;
    } catch (const std::exception& error) {
        write_report(error.what(), nullptr);
        return 101;
    }
}

void guard_callback(const std::function<void()>& callback) noexcept {
    try {
        callback();
    } catch (const Failure&) {
        end_process(101);
    } catch (const std::exception& error) {
        write_report(error.what(), nullptr);
        end_process(101);
    } catch (...) {
        write_report("unknown failure", nullptr);
        end_process(101);
    }
}

}  // namespace fw
