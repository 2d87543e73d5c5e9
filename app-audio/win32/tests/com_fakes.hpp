/*
 * Provides COM fakes whose reference counts only count and never free, so the objects can live on
 * the stack and a test can compare each count with 1 when it is done. FakeOperation hands out the
 * activation outcome a test sets. FakeAudioClient records how Initialize, SetEventHandle and Start
 * were called and returns a chosen result from each step, and its GetService yields the
 * FakeCaptureClient the test wires in. The capture client serves queued packets one at a time
 * under a mutex, since the capture thread and the test thread both touch it.
 */
#pragma once

// Small scripted COM objects for the activation and capture tests. Each lives on the test's stack or heap and
// counts its references so that a test can check that every reference it handed out came back.

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace app_audio::win::testing {

template <typename Interface>
class FakeUnknown : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // Both IIDs answer with the same Interface pointer, and each answer adds a reference the
        // caller must release.
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching 0 deletes nothing; the count is atomic because completion threads call these
    // alongside the test.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Starts at 1: the test's own reference.
    std::atomic<ULONG> references{1};
};

// An operation whose outcome the test sets.
class FakeOperation : public FakeUnknown<IActivateAudioInterfaceAsyncOperation> {
  public:
    // A failed call leaves both outputs untouched; otherwise the interface comes with an added
    // reference that the caller owns.
    HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* result, IUnknown** iface) override {
        if (FAILED(call_result)) {
            return call_result;
        }
        *result = activation_result;
        *iface = activated;
        if (activated != nullptr) {
            activated->AddRef();
        }
        return S_OK;
    }

    HRESULT call_result = S_OK;
    HRESULT activation_result = S_OK;
    IUnknown* activated = nullptr;
};

// A packet the fake capture client hands out.
struct FakePacket {
    std::vector<std::int16_t> samples;  // interleaved stereo
    DWORD flags = 0;
};

// A capture client that hands out the packets a test queues, one per GetNextPacketSize/GetBuffer round.
class FakeCaptureClient : public FakeUnknown<IAudioCaptureClient> {
  public:
    void push(FakePacket packet) {
        std::lock_guard lock(mutex_);
        packets_.push_back(std::move(packet));
    }

    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so a test also sees queries that failed.
        ++size_queries;
        if (FAILED(next_packet_result)) {
            return next_packet_result;
        }
        *frames = packets_.empty() ? 0 : static_cast<UINT32>(packets_.front().samples.size() / 2);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                        UINT64* counter_position) override {
        std::lock_guard lock(mutex_);
        // Refuses on an empty queue and whenever the caller asks for device or counter positions.
        if (packets_.empty() || device_position != nullptr || counter_position != nullptr) {
            return E_UNEXPECTED;
        }
        // The handed-out packet moves into in_hand_ so its samples stay valid until the next
        // GetBuffer.
        in_hand_ = std::move(packets_.front());
        packets_.pop_front();
        *data = reinterpret_cast<BYTE*>(in_hand_.samples.data());
        *frames = static_cast<UINT32>(in_hand_.samples.size() / 2);
        *flags = in_hand_.flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
        std::lock_guard lock(mutex_);
        // Each release's frame count is kept so a test can compare it with the packets it queued.
        released_frames.push_back(frames);
        return S_OK;
    }

    std::vector<UINT32> released() {
        std::lock_guard lock(mutex_);
        return released_frames;
    }

    // Atomic so the test can switch it while the capture thread reads it.
    std::atomic<HRESULT> next_packet_result{S_OK};
    std::atomic<int> size_queries{0};

  private:
    std::mutex mutex_;
    std::deque<FakePacket> packets_;
    FakePacket in_hand_;
    std::vector<UINT32> released_frames;
};

// An audio client that records how it was set up; each set-up step can be made to fail.
class FakeAudioClient : public FakeUnknown<IAudioClient> {
  public:
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                         LPCGUID session) override {
        share_mode = mode;
        stream_flags = flags;
        buffer_duration = duration;
        this->periodicity = periodicity;
        // Only the fixed WAVEFORMATEX header is copied.
        if (format != nullptr) {
            this->format = *format;
        }
        session_given = session != nullptr;
        return initialize_result;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Start() override {
        ++starts;
        return start_result;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++stops;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE handle) override {
        // Recorded even when null, so a test sees what was passed.
        event = handle;
        return handle == nullptr ? E_INVALIDARG : set_event_result;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override {
        *out = nullptr;
        if (FAILED(get_service_result)) {
            return get_service_result;
        }
        if (capture == nullptr || !IsEqualIID(iid, __uuidof(IAudioCaptureClient))) {
            return E_NOINTERFACE;
        }
        capture->AddRef();
        *out = static_cast<IAudioCaptureClient*>(capture);
        return S_OK;
    }

    HRESULT initialize_result = S_OK;
    HRESULT set_event_result = S_OK;
    HRESULT get_service_result = S_OK;
    HRESULT start_result = S_OK;
    FakeCaptureClient* capture = nullptr;

    // These defaults differ from what the capture set-up passes (shared mode, no session,
    // durations 200000 and 0), so the expected values show up only if Initialize ran.
    AUDCLNT_SHAREMODE share_mode = AUDCLNT_SHAREMODE_EXCLUSIVE;
    DWORD stream_flags = 0;
    REFERENCE_TIME buffer_duration = -1;
    REFERENCE_TIME periodicity = -1;
    WAVEFORMATEX format{};
    bool session_given = true;
    HANDLE event = nullptr;
    int starts = 0;
    std::atomic<int> stops{0};
};

}  // namespace app_audio::win::testing
