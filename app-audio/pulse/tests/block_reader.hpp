#pragma once

// Reads the capture program's standard output on a thread of its own, so that the program never waits for
// its reader, and keeps every block with the time it arrived and how loud a few tones were in it.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace app_audio::testing {

struct ReceivedBlock {
    Clock::time_point arrival;
    std::vector<double> amplitudes;  // one per watched frequency, in the order given
};

class BlockReader {
  public:
    // Starts reading `program`'s standard output (which must be piped) at once.
    BlockReader(Child& program, std::vector<double> frequencies);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    std::size_t count() const;
    // Blocks from index `first` on.
    std::vector<ReceivedBlock> since(std::size_t first) const;
    // Wait until, from index `first` on, `in_a_row` blocks one after the other have the watched frequency
    // `which` at `amplitude` or more; the index of the first of them, or -1 when the deadline passed.
    long wait_for_tone(std::size_t first, std::size_t which, double amplitude, std::size_t in_a_row,
                       std::chrono::milliseconds timeout);

  private:
    void run();

    Child& program_;
    std::vector<double> frequencies_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<ReceivedBlock> blocks_;
    std::thread thread_;
};

}  // namespace app_audio::testing
