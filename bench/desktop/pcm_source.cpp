// A stand-in for the capture program in the desktop benchmark, under the capture program's file name: it
// writes "ready" to standard error, then blocks of 7,680 bytes of PCM to standard output at the rate named in
// the file that DESKTOP_BENCH_RATE_FILE names (events a second; 50 without one), until standard input ends or
// a write fails, or the file says 0 (then it writes nothing more and waits for the end of its input). Each
// block begins with its head: a 4-byte mark (bytes 0xFC to 0xFF, which the rest of a block never holds, so
// that the page finds heads wherever batches begin and end), its send time and its sequence number: 16
// decimal digits of the monotonic clock (CLOCK_MONOTONIC) in microseconds, then 8 decimal digits of the
// block's number (from 0).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kBlockBytes = 7680;
std::atomic<bool> paused{false};

// The rate the file names: 50 without a file, 0 when it says 0 (the benchmark's window has ended).
int rate_from_file() {
    const char* path = std::getenv("DESKTOP_BENCH_RATE_FILE");
    if (path == nullptr) {
        return 50;
    }
    int rate = -1;
    std::ifstream(path) >> rate;
    return rate >= 0 ? rate : 50;
}

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = write(STDOUT_FILENO, data, size);
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    std::thread([] {
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        std::_Exit(0);
    }).detach();
    const int rate = std::max(1, rate_from_file());
    // When the file says 0 the source writes nothing more, so that a program that fell behind can catch up.
    std::thread([] {
        while (rate_from_file() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        paused = true;
    }).detach();
    std::fputs("ready\n", stderr);
    std::fflush(stderr);

    char block[kBlockBytes];
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        block[i] = static_cast<char>(i * 7 % 251);  // below 0xFC: never part of a mark
    }
    const char mark[] = {'\xFC', '\xFD', '\xFE', '\xFF'};
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / rate);
    auto due = std::chrono::steady_clock::now();
    for (unsigned long sequence = 0;; ++sequence) {
        std::this_thread::sleep_until(due);
        if (paused) {
            due += std::chrono::milliseconds(100);
            continue;
        }
        due += interval;
        const auto sent = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        char head[26];
        std::snprintf(head, sizeof head, "%016lld%08lu", static_cast<long long>(sent), sequence % 100000000);
        std::copy(mark, mark + sizeof mark, block);
        std::copy(head, head + 24, block + sizeof mark);
        if (!write_all(block, kBlockBytes)) {
            return 0;
        }
    }
}
