#include "loopback_activation_params.hpp"

#include <cstring>

namespace app_audio::win {

LoopbackActivationParams::LoopbackActivationParams(DWORD target_process_id) {
    std::memset(&params_, 0, sizeof params_);
    params_.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    params_.ProcessLoopbackParams.TargetProcessId = target_process_id;
    params_.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE;

    // The blob only borrows the parameters: the variant is never cleared with PropVariantClear.
    std::memset(&variant_, 0, sizeof variant_);
    variant_.vt = VT_BLOB;
    variant_.blob.cbSize = sizeof params_;
    variant_.blob.pBlobData = reinterpret_cast<BYTE*>(&params_);
}

}  // namespace app_audio::win
