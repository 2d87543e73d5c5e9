#pragma once

// A capture's queue: interleaved stereo float samples, oldest first, in a ring that is allocated once. The
// capture appends whole packets and the mixer takes a block's worth at a time; neither allocates.

#include <cstddef>
#include <vector>

namespace app_audio {

// Most samples a capture queue keeps: 100 ms of stereo at 48 kHz.
inline constexpr std::size_t MAX_QUEUED_SAMPLES = 9600;

class SampleQueue {
  public:
    SampleQueue() : ring_(MAX_QUEUED_SAMPLES) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    // Sample `index`, 0 being the oldest (index < size()).
    [[nodiscard]] float operator[](std::size_t index) const { return ring_[(first_ + index) % ring_.size()]; }
    [[nodiscard]] float front() const { return (*this)[0]; }
    [[nodiscard]] float back() const { return (*this)[size_ - 1]; }

    // Append `count` samples, or `count` zeros when `samples` is null. The oldest samples go while more than
    // MAX_QUEUED_SAMPLES would remain, so the queue keeps the newest MAX_QUEUED_SAMPLES of everything
    // appended.
    void append(const float* samples, std::size_t count);

    // Move the oldest samples, at most `count` of them, to `out`; returns how many.
    std::size_t take(float* out, std::size_t count);

  private:
    std::vector<float> ring_;
    std::size_t first_ = 0;  // where the oldest sample is
    std::size_t size_ = 0;
};

}  // namespace app_audio
