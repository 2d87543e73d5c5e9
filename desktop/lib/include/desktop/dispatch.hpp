#pragma once

#include "framework/invoke.hpp"

namespace desktop {

// The program's own page commands: set_in_call, update_state, update_install, app_audio_start,
// app_audio_stop, app_audio_available, head_tracking_start, head_tracking_stop, head_tracking_available.
// Names match byte for byte. Returns false, leaving the call unanswered, for any other name.
bool dispatch_command(fw::Invoke invoke);

}  // namespace desktop
