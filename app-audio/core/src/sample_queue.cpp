/*
 * Keeps a fixed-capacity ring of floats in which first_ marks the oldest sample; append discards
 * the oldest by advancing first_, and take copies out in at most two runs around the ring's end.
 */
#include "app_audio/sample_queue.hpp"

#include <algorithm>

namespace app_audio {

void SampleQueue::append(const float* samples, std::size_t count) {
    const std::size_t capacity = ring_.size();
    // With count 12000 and capacity 9600, the first 2400 samples are skipped and the queue is
    // cleared.
    if (count >= capacity) {
        // Only the newest `capacity` of these stay, and nothing that was there before.
        if (samples != nullptr) {
            samples += count - capacity;
        }
        count = capacity;
        first_ = 0;
        size_ = 0;
    }
    // With size 9000 and count 960, the total exceeds 9600 by 360, so the 360 oldest samples are
    // dropped.
    const std::size_t overflow = size_ + count > capacity ? size_ + count - capacity : 0;
    first_ = (first_ + overflow) % capacity;
    size_ -= overflow;
    std::size_t end = (first_ + size_) % capacity;
    for (std::size_t done = 0; done < count;) {
        const std::size_t run = std::min(count - done, capacity - end);
        float* to = ring_.data() + end;
        if (samples != nullptr) {
            std::copy(samples + done, samples + done + run, to);
        } else {
            std::fill(to, to + run, 0.0f);
        }
        done += run;
        end = (end + run) % capacity;
    }
    size_ += count;
}

std::size_t SampleQueue::take(float* out, std::size_t count) {
    const std::size_t n = std::min(count, size_);
    const std::size_t capacity = ring_.size();
    for (std::size_t done = 0; done < n;) {
        const std::size_t run = std::min(n - done, capacity - first_);
        std::copy(ring_.data() + first_, ring_.data() + first_ + run, out + done);
        done += run;
        first_ = (first_ + run) % capacity;
    }
    size_ -= n;
    // The next append then starts at the ring's beginning.
    if (size_ == 0) {
        first_ = 0;
    }
    return n;
}

}  // namespace app_audio
