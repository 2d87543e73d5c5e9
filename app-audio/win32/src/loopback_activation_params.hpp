#pragma once

// Process-loopback activation structures. The MinGW-w64 headers do not declare them, so they are declared
// here with the operating system's layout and values (kept in our namespace so that a newer SDK cannot
// clash).

#include <windows.h>

#include <propidl.h>

namespace app_audio::win {

// Device path that ActivateAudioInterfaceAsync takes for process-loopback capture.
inline constexpr const wchar_t* kProcessLoopbackDevicePath = L"VAD\\Process_Loopback";

enum AUDIOCLIENT_ACTIVATION_TYPE : int {
    AUDIOCLIENT_ACTIVATION_TYPE_DEFAULT = 0,
    AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK = 1,
};

enum PROCESS_LOOPBACK_MODE : int {
    PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE = 0,
    PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE = 1,
};

struct AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS {
    DWORD TargetProcessId;
    PROCESS_LOOPBACK_MODE ProcessLoopbackMode;
};

struct AUDIOCLIENT_ACTIVATION_PARAMS {
    AUDIOCLIENT_ACTIVATION_TYPE ActivationType;
    union {
        AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS ProcessLoopbackParams;
    };
};

static_assert(sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) == 12);

// The activation parameters for capturing one process and its descendants, wrapped in the VT_BLOB
// PROPVARIANT that points at them. Neither copyable nor movable: the variant points into the object.
class LoopbackActivationParams {
  public:
    explicit LoopbackActivationParams(DWORD target_process_id);
    LoopbackActivationParams(const LoopbackActivationParams&) = delete;
    LoopbackActivationParams& operator=(const LoopbackActivationParams&) = delete;

    const AUDIOCLIENT_ACTIVATION_PARAMS& params() const { return params_; }
    PROPVARIANT* variant() { return &variant_; }

  private:
    AUDIOCLIENT_ACTIVATION_PARAMS params_;
    PROPVARIANT variant_;
};

}  // namespace app_audio::win
