/*
 * Turns a child's standard output into analysed blocks on a background thread. run gathers bytes,
 * cuts out each whole block, measures every watched frequency in it and appends the result under
 * lock_, while count, since and wait_for_tone read that list from other threads. Bytes of an
 * unfinished block wait in pending for the next read.
 */
#include "block_reader.hpp"

namespace app_audio::testing {

// thread_ is declared last, so every other member exists before run starts.
BlockReader::BlockReader(Child& program, std::vector<double> frequencies)
    : program_(program), frequencies_(std::move(frequencies)), thread_([this] { run(); }) {}

// run checks stopping_ after each read, and each read waits at most 50 ms, so the join does not
// wait long.
BlockReader::~BlockReader() {
    stopping_ = true;
    thread_.join();
}

void BlockReader::run() {
    std::string pending;
    while (!stopping_) {
        bool ended = false;
        const std::string bytes = program_.read_stdout_some(1 << 20, std::chrono::milliseconds(50), &ended);
        if (ended) {
            return;
        }
        // Every block cut from one read shares that read's arrival time.
        const auto arrival = Clock::now();
        pending += bytes;
        std::size_t used = 0;
        for (; pending.size() - used >= BLOCK_BYTES; used += BLOCK_BYTES) {
            const std::vector<float> samples = as_floats(pending.substr(used, BLOCK_BYTES));
            ReceivedBlock block{arrival, {}};
            for (double frequency : frequencies_) {
                block.amplitudes.push_back(tone_amplitude(samples, frequency));
            }
            std::lock_guard lock(lock_);
            blocks_.push_back(std::move(block));
        }
        pending.erase(0, used);
    }
}

std::size_t BlockReader::count() const {
    std::lock_guard lock(lock_);
    return blocks_.size();
}

std::vector<ReceivedBlock> BlockReader::since(std::size_t first) const {
    std::lock_guard lock(lock_);
    if (first >= blocks_.size()) {
        return {};
    }
    return {blocks_.begin() + static_cast<std::ptrdiff_t>(first), blocks_.end()};
}

// next and run carry over between sleeps, so a run split across arrivals still counts. Example:
// with in_a_row 3 and loud blocks 5, 6 and 7, the result is 7 + 1 - 3 = 5. at throws when which is
// past the watched frequencies.
long BlockReader::wait_for_tone(std::size_t first, std::size_t which, double amplitude, std::size_t in_a_row,
                                std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::size_t next = first;
    std::size_t run = 0;
    for (;;) {
        {
            std::lock_guard lock(lock_);
            for (; next < blocks_.size(); ++next) {
                run = blocks_[next].amplitudes.at(which) >= amplitude ? run + 1 : 0;
                if (run == in_a_row) {
                    return static_cast<long>(next + 1 - in_a_row);
                }
            }
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace app_audio::testing
