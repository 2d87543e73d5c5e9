/*
 * Runs the script taken from CAPTURE_STAND_IN, or the default, which says ready, ends when its
 * input ends and streams zeros. steps_of splits the script into steps with escape pairs kept
 * whole, and run dispatches on the name before the first ":"; only err text goes through unescape.
 * The report file of arguments is written before any step, so a test sees every launched program,
 * even one that exits at once.
 */
#include "stand_in.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace stand_in {
namespace {

constexpr const char* kDefaultScript = "err:ready\\r\\n;watch-input;stream";

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char code = text[++i];
        if (code == 'r') {
            out += '\r';
        } else if (code == 'n') {
            out += '\n';
        } else if (code == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += code;
        }
    }
    return out;
}

// Steps split at ";" that is not escaped.
std::vector<std::string> steps_of(const std::string& script) {
    // Starting with one empty step means an empty script gives one empty step, whose name matches
    // nothing and is skipped. Escape pairs are copied whole, so an escaped ";" does not split a
    // step.
    std::vector<std::string> steps(1);
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\\' && i + 1 < script.size()) {
            steps.back() += script[i];
            steps.back() += script[++i];
        } else if (script[i] == ';') {
            steps.emplace_back();
        } else {
            steps.back() += script[i];
        }
    }
    return steps;
}

bool write_all(std::FILE* stream, const std::string& bytes) {
    // Flushing after each write sends the bytes to the pipe at once; false means the write or the
    // flush failed, as when the reader went away.
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
}

void drain_input() {
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

}  // namespace

int run(const std::vector<std::string>& args, std::uint64_t process_id) {
    if (const char* folder = std::getenv("CAPTURE_STAND_IN_REPORT")) {
        std::ofstream report(std::filesystem::path(folder) / std::to_string(process_id), std::ios::binary);
        for (std::size_t i = 1; i < args.size(); ++i) {
            report << args[i] << '\0';
        }
    }
    const char* script = std::getenv("CAPTURE_STAND_IN");
    // Counts out bytes across all out steps, so byte k of the whole output is k % 251 even over
    // several steps.
    std::uint64_t written = 0;
    for (const std::string& step : steps_of(script != nullptr ? script : kDefaultScript)) {
        const std::string name = step.substr(0, step.find(':'));
        const std::string value = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
        if (name == "err") {
            write_all(stderr, unescape(value));
        } else if (name == "err-fill") {
            write_all(stderr, std::string(std::stoull(value), 'x'));
        } else if (name == "out") {
            std::string bytes(std::stoull(value), '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(written++ % 251);
            }
            if (!write_all(stdout, bytes)) {
                return 0;
            }
        } else if (name == "stream") {
            const std::string block(3840, '\0');
            // Deadlines advance by a fixed 10 ms from the start, so slow writes do not make the
            // pace drift.
            auto due = std::chrono::steady_clock::now();
            while (write_all(stdout, block)) {
                due += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(due);
            }
            return 0;
        } else if (name == "args") {
            std::string bytes;
            for (std::size_t i = 1; i < args.size(); ++i) {
                bytes += args[i];
                bytes += '\0';
            }
            write_all(stdout, bytes);
        } else if (name == "watch-input") {
            std::thread([] {
                drain_input();
                // _Exit ends the whole process from this thread at once, without running
                // destructors or flushing stdio.
                std::_Exit(0);
            }).detach();
        } else if (name == "wait-input") {
            drain_input();
        } else if (name == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
        } else if (name == "mark") {
            if (const char* folder = std::getenv("CAPTURE_STAND_IN_REPORT")) {
                std::ofstream(std::filesystem::path(folder) / value) << process_id;
            }
        } else if (name == "exit") {
            std::fflush(nullptr);
            return std::stoi(value);
        }
    }
    return 0;
}

}  // namespace stand_in
