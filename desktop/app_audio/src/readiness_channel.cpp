/*
 * Carries at most one boolean from a watcher thread to a waiting start, through state shared under
 * one mutex. Each side's destructor marks its side gone. The sender's destructor also wakes the
 * receiver, so a sender that ends without sending cuts the wait short.
 */
#include "desktop/readiness_channel.hpp"

namespace desktop {

ReadinessSender::~ReadinessSender() {
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
    }
    state_->changed.notify_all();
}

bool ReadinessSender::send(bool ready) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone) {
            return false;
        }
        state_->value = ready;
    }
    state_->changed.notify_all();
    return true;
}

ReadinessReceiver::~ReadinessReceiver() {
    if (!state_) {
        return;
    }
    // No notify is needed here: only the receiver ever waits, and it is the side going away.
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
}

std::optional<bool> ReadinessReceiver::receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    // This returns once a value is set, once the sender is gone, or at the timeout. A sender gone
    // without sending leaves value empty.
    state_->changed.wait_for(lock, timeout, [this] { return state_->value || state_->sender_gone; });
    return state_->value;
}

std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel() {
    auto state = std::make_shared<detail::ReadinessState>();
    return {ReadinessSender(state), ReadinessReceiver(state)};
}

}  // namespace desktop
