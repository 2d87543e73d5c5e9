// Encodes PCM-sized blocks (7680 bytes: 20 ms of 48 kHz stereo float) and decodes them back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/base64.hpp"

namespace {

// Fills the buffer from a linear congruential generator with a fixed seed, so every run encodes
// the same bytes; each byte is bits 16 to 23 of the state.
std::vector<std::uint8_t> block(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

void encode_into(benchmark::State& state) {
    const auto bytes = block(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        // The same `out` string is passed on every iteration, unlike encode_new_string, which gets
        // a new string from each call.
        fw::base64_encode_into(bytes, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts input bytes: one iteration at 7680 counts 7680 bytes, not the 10240 Base64
    // characters made from them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void encode_new_string(benchmark::State& state) {
    const auto bytes = block(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string out = fw::base64_encode(bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void decode(benchmark::State& state) {
    // Encoded once, outside the timed loop, so only decoding is measured.
    const std::string text = fw::base64_encode(block(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto bytes = fw::base64_decode(text);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// 7680 = 960 frames × 8 bytes (two 4-byte float samples), which is 20 ms at 48 kHz.
BENCHMARK(encode_into)->Arg(7680);
BENCHMARK(encode_new_string)->Arg(7680);
BENCHMARK(decode)->Arg(7680);
BENCHMARK_MAIN();
