#pragma once

// When a transfer makes too little progress: less than one byte a second, on average, over the stall limit,
// as libcurl's low-speed limit (1 byte a second for the same time) decides on Linux. Progress is counted over
// the whole transfer, not per read: a server that trickles a byte now and then is given up as one that sends
// nothing.

#include <chrono>
#include <cstddef>
#include <string>

namespace fw::updater {

class StallWatch {
  public:
    using Clock = std::chrono::steady_clock;

    StallWatch(std::chrono::seconds limit, Clock::time_point start) : limit_(limit), window_start_(start) {}

    // Counts bytes that arrived at now. Once the current window holds one byte for each second of the limit,
    // a new window starts.
    void arrived(std::size_t bytes, Clock::time_point now) {
        window_bytes_ += bytes;
        if (window_bytes_ >= static_cast<std::size_t>(limit_.count())) {
            window_start_ = now;
            window_bytes_ = 0;
        }
    }

    // The time left before the transfer counts as stalled; zero once it does.
    [[nodiscard]] Clock::duration remaining(Clock::time_point now) const {
        const Clock::time_point deadline = window_start_ + limit_;
        return now < deadline ? deadline - now : Clock::duration::zero();
    }

    // The HTTP client's text for a transfer given up.
    [[nodiscard]] std::string text() const {
        return "the transfer moved less than 1 byte a second over the last " +
               std::to_string(limit_.count()) + " seconds";
    }

  private:
    std::chrono::seconds limit_;
    Clock::time_point window_start_;
    std::size_t window_bytes_ = 0;
};

}  // namespace fw::updater
