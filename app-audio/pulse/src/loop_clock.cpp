#include "loop_clock.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>

#include "app_audio/mixer.hpp"
#include "framework/handle.hpp"
#include "pulse_server.hpp"

namespace app_audio::pulse {
namespace {

constexpr std::int64_t MICROSECONDS = 1'000'000;  // the clock's counts per second

using TimerFd = fw::Handle<int, &::close, -1>;

std::int64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * MICROSECONDS + now.tv_nsec / 1000;
}

// What the loop's callbacks share with the waiting caller; loop lock.
struct Clock {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    const std::function<bool()>* block = nullptr;
    int timer = -1;
    pa_defer_event* due = nullptr;
    std::int64_t t0 = 0;
    std::int64_t k = 0;
    bool ended = false;
};

// Wake the loop at `deadline_us` on the monotonic clock.
void arm(int timer, std::int64_t deadline_us) {
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(deadline_us / MICROSECONDS);
    at.it_value.tv_nsec = static_cast<long>(deadline_us % MICROSECONDS * 1000);
    ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
}

// The timer fired: the blocks that are due go out once this round's other events (the sound) are handled.
void on_timer(pa_mainloop_api*, pa_io_event*, int timer, pa_io_event_flags_t, void* data) {
    auto* clock = static_cast<Clock*>(data);
    std::uint64_t expirations = 0;
    // Non-blocking: it only resets the timer's readiness.
    static_cast<void>(::read(timer, &expirations, sizeof expirations));
    clock->api->defer_enable(clock->due, 1);
}

void on_due(pa_mainloop_api* api, pa_defer_event* due, void* data) {
    api->defer_enable(due, 0);
    auto* clock = static_cast<Clock*>(data);
    if (clock->ended) {
        return;
    }
    while (block_deadline(clock->t0, MICROSECONDS, clock->k) <= monotonic_us()) {
        if (!(*clock->block)()) {
            clock->ended = true;
            pa_threaded_mainloop_signal(clock->loop, 0);
            return;
        }
        ++clock->k;
    }
    arm(clock->timer, block_deadline(clock->t0, MICROSECONDS, clock->k));
}

}  // namespace

void run_on_loop_clock(pa_threaded_mainloop* loop, const std::function<bool()>& block) {
    const TimerFd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timer) {
        throw std::system_error(errno, std::generic_category(), "cannot create the mixer's timer");
    }
    LoopLock lock(loop);
    Clock clock;
    clock.loop = loop;
    clock.api = pa_threaded_mainloop_get_api(loop);
    clock.block = &block;
    clock.timer = timer.get();
    clock.t0 = monotonic_us();
    // Block 0 is due now: the defer event starts enabled.
    pa_io_event* fired = clock.api->io_new(clock.api, timer.get(), PA_IO_EVENT_INPUT, on_timer, &clock);
    clock.due = clock.api->defer_new(clock.api, on_due, &clock);
    while (!clock.ended) {
        pa_threaded_mainloop_wait(loop);
    }
    clock.api->defer_free(clock.due);
    clock.api->io_free(fired);
}

}  // namespace app_audio::pulse
