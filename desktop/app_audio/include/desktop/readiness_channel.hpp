#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace desktop {

namespace detail {
struct ReadinessState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

// The sending side of the readiness channel. Released without a send, it leaves the receiver disconnected.
class ReadinessSender {
  public:
    explicit ReadinessSender(std::shared_ptr<detail::ReadinessState> state) : state_(std::move(state)) {}
    ReadinessSender(ReadinessSender&&) noexcept = default;
    ReadinessSender& operator=(ReadinessSender&&) = delete;
    ~ReadinessSender();

    // False when the receiving side has been released (the value is then dropped).
    bool send(bool ready);

  private:
    std::shared_ptr<detail::ReadinessState> state_;
};

// The receiving side. Released, it makes every later send fail.
class ReadinessReceiver {
  public:
    explicit ReadinessReceiver(std::shared_ptr<detail::ReadinessState> state) : state_(std::move(state)) {}
    ReadinessReceiver(ReadinessReceiver&&) noexcept = default;
    ReadinessReceiver& operator=(ReadinessReceiver&&) = delete;
    ~ReadinessReceiver();

    // The value sent, or nothing when the time is up or the sender went without sending.
    std::optional<bool> receive_for(std::chrono::milliseconds timeout);

  private:
    std::shared_ptr<detail::ReadinessState> state_;
};

// A one-way channel of booleans between the readiness watcher and the start.
std::pair<ReadinessSender, ReadinessReceiver> make_readiness_channel();

}  // namespace desktop
