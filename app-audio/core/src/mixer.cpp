#include "app_audio/mixer.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace app_audio {

void mix_block(std::span<float, BLOCK_SAMPLES> block, std::mutex& registry_lock, CaptureRegistry& registry) {
    std::fill(block.begin(), block.end(), 0.0f);
    {
        std::lock_guard registry_guard(registry_lock);
        for (auto& [pid, capture] : registry) {
            std::lock_guard queue_guard(capture->queue_lock);
            std::deque<float>& queue = capture->queue;
            const std::size_t n = std::min(queue.size(), BLOCK_SAMPLES);
            for (std::size_t j = 0; j < n; ++j) {
                block[j] += queue.front();
                queue.pop_front();
            }
        }
    }
    for (float& sample : block) {
        sample = std::max(std::min(sample, 1.0f), -1.0f);
    }
}

std::int64_t block_deadline(std::int64_t t0, std::int64_t frequency, std::int64_t k) {
    return t0 + (frequency * k) / 100;
}

void mix_loop(Platform& platform, std::mutex& registry_lock, CaptureRegistry& registry) {
    const std::int64_t frequency = platform.performance_frequency();
    const std::int64_t t0 = platform.performance_counter();
    auto block = std::make_unique<std::array<float, BLOCK_SAMPLES>>();
    for (std::int64_t k = 0;; ++k) {
        const std::int64_t deadline = block_deadline(t0, frequency, k);
        for (std::int64_t now = platform.performance_counter(); now < deadline;
             now = platform.performance_counter()) {
            const std::int64_t ms = ((deadline - now) * 1000) / frequency;
            platform.sleep_ms(ms >= 2 ? static_cast<std::uint32_t>(ms) : 1);
        }
        mix_block(*block, registry_lock, registry);
        if (!platform.write_output(block->data(), sizeof(float) * BLOCK_SAMPLES)) {
            return;
        }
        platform.flush_output();
    }
}

}  // namespace app_audio
