#pragma once

// The 10 ms mixer: one block of 960 float samples (480 stereo frames at 48 kHz) per tick on absolute
// deadlines.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "app_audio/capture.hpp"
#include "app_audio/platform.hpp"

namespace app_audio {

inline constexpr std::size_t BLOCK_SAMPLES = 960;

// Zero the block, drain up to 960 samples of every capture (ascending pid) into it under the registry lock,
// clamp to [-1, 1].
void mix_block(std::span<float, BLOCK_SAMPLES> block, std::mutex& registry_lock, CaptureRegistry& registry);

// Deadline of block k: t0 + frequency * k / 100 (64-bit, truncating).
std::int64_t block_deadline(std::int64_t t0, std::int64_t frequency, std::int64_t k);

// Run the mixer from now on, on the platform's block clock (Platform::run_block_clock). Returns only when a
// block could not be written in full (the caller then ends the process with code 0).
void mix_loop(Platform& platform, std::mutex& registry_lock, CaptureRegistry& registry);

}  // namespace app_audio
