#pragma once

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <functional>

#include "com_ptr.hpp"

namespace app_audio::win {

// How long an activation waits for its completion before it gives up.
inline constexpr DWORD kActivationWaitMs = 5000;

// HRESULT of ERROR_TIMEOUT: the completion did not arrive in time.
inline constexpr HRESULT kActivationTimedOut = static_cast<HRESULT>(0x800705B4);

// Starts an asynchronous activation of IAudioClient with the given parameters; the real one calls
// ActivateAudioInterfaceAsync on the process-loopback device.
using ActivationStarter =
    std::function<HRESULT(PROPVARIANT* params, IActivateAudioInterfaceCompletionHandler* handler,
                          IActivateAudioInterfaceAsyncOperation** operation)>;

// Activates a process-loopback audio client for `process_id` and its descendants. Blocks for at most 5000 ms
// of waiting. Gives no client on failure; the final result code goes to `result` when one is given.
ComPtr<IAudioClient> activate_process_loopback(DWORD process_id, HRESULT* result = nullptr);

// The same activation over another starter and wait time.
ComPtr<IAudioClient> activate_process_loopback_with(const ActivationStarter& start, DWORD process_id,
                                                    DWORD wait_ms, HRESULT* result);

}  // namespace app_audio::win
