#pragma once

// How a sink input is recorded: a monitor stream of 16-bit stereo at 48 kHz whose fragments the server sends
// every RECORD_FRAGMENT_FRAMES. The capture benchmark's bare recorder records with the same settings, so that
// both ask the same of the server.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <limits>

namespace app_audio::pulse {

inline constexpr pa_sample_spec RECORD_SPEC{PA_SAMPLE_S16NE, 48000, 2};
inline constexpr std::uint32_t RECORD_FRAGMENT_FRAMES = 480;
inline constexpr pa_stream_flags_t RECORD_FLAGS = PA_STREAM_ADJUST_LATENCY;

inline pa_buffer_attr record_buffer_attr() {
    constexpr std::uint32_t server_default = std::numeric_limits<std::uint32_t>::max();
    pa_buffer_attr attr{};
    attr.maxlength = server_default;
    attr.tlength = server_default;
    attr.prebuf = server_default;
    attr.minreq = server_default;
    attr.fragsize = RECORD_FRAGMENT_FRAMES * 4;  // 4 bytes a frame
    return attr;
}

}  // namespace app_audio::pulse
