/*
 * Wraps a process-loopback IAudioClient behind the LoopbackClient interface. start() initialises
 * it in shared, event-driven mode with a fixed 16-bit stereo 48 kHz format, hooks up the event and
 * obtains the capture client. The read methods then pass packets through, and they rely on start()
 * having succeeded first, because release_packet and stop use the clients without checking them.
 */
#include "loopback_client.hpp"

namespace app_audio::win {

WAVEFORMATEX loopback_capture_format() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 16;
    // Block align is 2 channels × 2 bytes = 4; bytes per second is 48000 × 4 = 192000.
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 192000;
    format.cbSize = 0;
    return format;
}

WinLoopbackClient::WinLoopbackClient(ComPtr<IAudioClient> audio_client)
    : audio_client_(std::move(audio_client)) {}

WinLoopbackClient::~WinLoopbackClient() {
    // Releases in dependency order: the capture client came from the audio client, and the event
    // is closed only after the client that signals it is gone.
    capture_client_.reset();
    audio_client_.reset();
    event_.reset();
}

bool WinLoopbackClient::start() {
    const WAVEFORMATEX format = loopback_capture_format();
    if (FAILED(audio_client_->Initialize(AUDCLNT_SHAREMODE_SHARED, kLoopbackStreamFlags,
                                         kLoopbackBufferDuration, 0, &format, nullptr))) {
        return false;
    }
    // A missing event makes SetEventHandle fail, so its creation needs no check of its own.
    event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (FAILED(audio_client_->SetEventHandle(event_.get()))) {
        return false;
    }
    if (FAILED(audio_client_->GetService(__uuidof(IAudioCaptureClient), put_void(capture_client_))) ||
        !capture_client_) {
        return false;
    }
    return SUCCEEDED(audio_client_->Start());
}

void WinLoopbackClient::wait_for_data(std::chrono::milliseconds timeout) {
    // The wait result is ignored, so a time-out and a signal look the same; the caller learns
    // which from next_packet_size.
    WaitForSingleObject(event_.get(), static_cast<DWORD>(timeout.count()));
}

std::uint32_t WinLoopbackClient::next_packet_size() {
    UINT32 frames = 0;
    if (!capture_client_ || FAILED(capture_client_->GetNextPacketSize(&frames))) {
        return 0;
    }
    return frames;
}

bool WinLoopbackClient::get_packet(Packet& packet) {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    if (!capture_client_ || FAILED(capture_client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr))) {
        return false;
    }
    packet.samples = reinterpret_cast<const std::int16_t*>(data);
    packet.frames = frames;
    packet.silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
    return true;
}

void WinLoopbackClient::release_packet(std::uint32_t frames) {
    capture_client_->ReleaseBuffer(frames);
}

void WinLoopbackClient::stop() {
    audio_client_->Stop();
}

}  // namespace app_audio::win
