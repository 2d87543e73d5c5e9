#pragma once

#include <windows.h>

#include <audioclient.h>

#include "app_audio/platform.hpp"
#include "com_ptr.hpp"
#include "framework/unique_handle.hpp"

namespace app_audio::win {

// Stream flags of a process-loopback capture: convert to our format, loopback, event-driven.
inline constexpr DWORD kLoopbackStreamFlags =
    AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
static_assert(kLoopbackStreamFlags == 0x80060000);

// Buffer duration in 100-nanosecond units: 20 ms.
inline constexpr REFERENCE_TIME kLoopbackBufferDuration = 200000;

// 16-bit stereo integer PCM at 48000 Hz.
WAVEFORMATEX loopback_capture_format();

// A process-loopback IAudioClient driven through the core's client interface: initialised event-driven in
// shared mode, read through IAudioCaptureClient. Destruction releases the capture client, then the audio
// client, then closes the event.
class WinLoopbackClient final : public LoopbackClient {
  public:
    explicit WinLoopbackClient(ComPtr<IAudioClient> audio_client);
    ~WinLoopbackClient() override;

    bool start() override;
    void wait_for_data(std::chrono::milliseconds timeout) override;
    std::uint32_t next_packet_size() override;
    bool get_packet(Packet& packet) override;
    void release_packet(std::uint32_t frames) override;
    void stop() override;

  private:
    ComPtr<IAudioClient> audio_client_;
    ComPtr<IAudioCaptureClient> capture_client_;
    fw::UniqueHandle event_;
};

}  // namespace app_audio::win
