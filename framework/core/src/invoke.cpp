/*
 * Carries one command call and its single reply. ReplyChannel wraps a ReplySink behind a mutex so
 * that the first resolve or reject wins and later ones return false. If the channel is destroyed
 * without an answer, it rejects with a message naming the command. Invoke holds the command,
 * arguments, labels, app handle and a shared channel, and its resolve serializes a JSON value with
 * json_text before passing the text on.
 */
#include "framework/invoke.hpp"

#include "json_writer.hpp"
#include "reply_channel.hpp"

namespace fw {

ReplyChannel::ReplyChannel(std::unique_ptr<ReplySink> sink, std::string command)
    : sink_(std::move(sink)), command_(std::move(command)) {}

ReplyChannel::~ReplyChannel() {
    // The sink check keeps a channel built without a sink from being used.
    if (!answered_ && sink_) {
        sink_->reject("command " + command_ + " ended without a reply");
    }
}

bool ReplyChannel::resolve(std::string json_text) {
    std::lock_guard lock(mutex_);
    if (answered_) {
        return false;
    }
    answered_ = true;
    sink_->resolve(std::move(json_text));
    return true;
}

bool ReplyChannel::reject(std::string message) {
    std::lock_guard lock(mutex_);
    if (answered_) {
        return false;
    }
    answered_ = true;
    sink_->reject(std::move(message));
    return true;
}

bool ReplyChannel::answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
}

Invoke::Invoke(std::string command, InvokeArgs args, std::string webview_label, std::string window_label,
               AppHandle app, std::shared_ptr<ReplyChannel> reply, DocumentId document)
    : command_(std::move(command)),
      args_(std::move(args)),
      webview_label_(std::move(webview_label)),
      window_label_(std::move(window_label)),
      app_(std::move(app)),
      reply_(std::move(reply)),
      document_(document) {}

Invoke Invoke::with_sink(std::string command, InvokeArgs args, std::string webview_label,
                         std::string window_label, AppHandle app, std::unique_ptr<ReplySink> sink,
                         DocumentId document) {
    auto channel = std::make_shared<ReplyChannel>(std::move(sink), command);
    return Invoke(std::move(command), std::move(args), std::move(webview_label), std::move(window_label),
                  std::move(app), std::move(channel), document);
}

Invoke::Invoke(Invoke&&) noexcept = default;
Invoke& Invoke::operator=(Invoke&&) noexcept = default;
Invoke::~Invoke() = default;

// Arguments not held as JSON read as a static null, so the argument helpers treat them as having
// no keys.
const nlohmann::json& Invoke::json() const {
    static const nlohmann::json null_value;
    if (const auto* value = std::get_if<nlohmann::json>(&args_)) {
        return *value;
    }
    return null_value;
}

bool Invoke::resolve(const nlohmann::json& value) {
    return reply_ && reply_->resolve(detail::json_text(value));
}

bool Invoke::reject(std::string message) {
    return reply_ && reply_->reject(std::move(message));
}

// An Invoke without a channel, such as a moved-from one, counts as answered, and resolve and
// reject on it return false.
bool Invoke::answered() const {
    return !reply_ || reply_->answered();
}

}  // namespace fw
