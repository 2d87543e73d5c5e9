#pragma once

// The mixer's clock on the sound server's main loop: the blocks are made on the thread that receives the
// sound, as a plain recorder makes them, each after the sound that thread received meanwhile.

#include <pulse/thread-mainloop.h>

#include <functional>

namespace app_audio::pulse {

// Call `block` on the loop thread (loop lock held) at the deadlines of Platform::run_block_clock, from now
// on, until it returns false; the calling thread (not the loop's) waits meanwhile and then returns. A
// monotonic timer wakes the loop at each deadline, and the blocks that are due go out in the loop's next
// round, so that whatever the sound server sent in the same wait (after a loop held up, the sound of the
// missed blocks) has been received first. Throws std::system_error when no timer can be had.
void run_on_loop_clock(pa_threaded_mainloop* loop, const std::function<bool()>& block);

}  // namespace app_audio::pulse
