/*
 * Mixes the capture queues into 960-sample blocks and paces them. mix_loop hands run_block_clock a
 * block function that mixes, writes the block to standard output and flushes; a short write
 * returns false, which ends the clock and then mix_loop. The default run_block_clock sleeps until
 * each deadline from block_deadline, then calls the block.
 */
#include "app_audio/mixer.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace app_audio {

void mix_block(std::span<float, BLOCK_SAMPLES> block, std::mutex& registry_lock, CaptureRegistry& registry) {
    float* out = block.data();
    std::fill(out, out + BLOCK_SAMPLES, 0.0f);
    std::array<float, BLOCK_SAMPLES> taken;
    {
        std::lock_guard registry_guard(registry_lock);
        for (auto& [pid, capture] : registry) {
            std::size_t n = 0;
            {
                std::lock_guard queue_guard(capture->queue_lock);
                // The queue lock is held only while copying out, inside the registry lock as the
                // headers order them; the adding happens after it is released.
                n = capture->queue.take(taken.data(), BLOCK_SAMPLES);  // oldest first
            }
            const float* in = taken.data();
            for (std::size_t j = 0; j < n; ++j) {
                out[j] += in[j];
            }
        }
    }
    for (std::size_t j = 0; j < BLOCK_SAMPLES; ++j) {
        out[j] = out[j] > 1.0f ? 1.0f : (out[j] < -1.0f ? -1.0f : out[j]);
    }
}

std::int64_t block_deadline(std::int64_t t0, std::int64_t frequency, std::int64_t k) {
    // Multiplying before dividing keeps each deadline exact from t0: frequency 3579545 gives 35795
    // counts for k = 1 but exactly 3579545 for k = 100, so truncation never accumulates.
    return t0 + (frequency * k) / 100;
}

void mix_loop(Platform& platform, std::mutex& registry_lock, CaptureRegistry& registry) {
    auto block = std::make_unique<std::array<float, BLOCK_SAMPLES>>();
    platform.run_block_clock([&] {
        mix_block(*block, registry_lock, registry);
        if (!platform.write_output(block->data(), sizeof(float) * BLOCK_SAMPLES)) {
            return false;
        }
        platform.flush_output();
        return true;
    });
}

void Platform::run_block_clock(const std::function<bool()>& block) {
    const std::int64_t frequency = performance_frequency();
    const std::int64_t t0 = performance_counter();
    for (std::int64_t k = 0;; ++k) {
        const std::int64_t deadline = block_deadline(t0, frequency, k);
        for (std::int64_t now = performance_counter(); now < deadline; now = performance_counter()) {
            const std::int64_t ms = ((deadline - now) * 1000) / frequency;
            sleep_ms(ms >= 2 ? static_cast<std::uint32_t>(ms) : 1);
        }
        if (!block()) {
            return;
        }
    }
}

}  // namespace app_audio
