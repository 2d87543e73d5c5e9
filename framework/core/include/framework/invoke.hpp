#pragma once

// One page command on its way to a handler: name, arguments, where it came from, and the reply channel that
// takes exactly one reply or one rejection.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_handle.hpp"

namespace fw {

// The transport of one reply, given by the backend. Called at most once, from any thread.
class ReplySink {
  public:
    virtual ~ReplySink() = default;
    virtual void resolve(std::string json_text) = 0;  // the page's call resolves with this JSON value
    virtual void reject(std::string message) = 0;     // the page's call rejects with this text
    virtual void drop() = 0;                          // the page gets no answer at all
};

// A command's arguments: JSON (normally an object) or raw bytes.
using InvokeArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Shared reply state of one call (internal; held by every copy of the call's reply channel).
class ReplyChannel;

// A page command. Move-only. resolve()/reject() answer the call; only the first answer counts (later ones
// return false and are ignored).
//
// An Invoke that is destroyed unanswered does not answer by itself: the call's channel then belongs to the
// framework, which rejects a declined call (handler returned false) with "Command {} not found" and any other
// unanswered call with "command {} ended without a reply" once the last holder has let go.
class Invoke {
  public:
    Invoke(std::string command, InvokeArgs args, std::string webview_label, std::string window_label,
           AppHandle app, std::shared_ptr<ReplyChannel> reply, DocumentId document = DocumentId::none);
    // A call answered through sink (for tests and for code that builds calls itself). Unanswered when the
    // last holder lets go, it is rejected with "command {} ended without a reply".
    static Invoke with_sink(std::string command, InvokeArgs args, std::string webview_label,
                            std::string window_label, AppHandle app, std::unique_ptr<ReplySink> sink,
                            DocumentId document = DocumentId::none);
    Invoke(Invoke&&) noexcept;
    Invoke& operator=(Invoke&&) noexcept;
    Invoke(const Invoke&) = delete;
    Invoke& operator=(const Invoke&) = delete;
    ~Invoke();

    // For a plugin command the command name alone ("register"), else the whole command text.
    const std::string& command() const { return command_; }
    const InvokeArgs& args() const { return args_; }
    bool has_bytes() const { return args_.index() == 1; }
    // The JSON arguments; null when the arguments are raw bytes.
    const nlohmann::json& json() const;
    const std::string& webview_label() const { return webview_label_; }
    const std::string& window_label() const { return window_label_; }
    // The local document that sent the call, or none.
    DocumentId document() const { return document_; }
    const AppHandle& app() const { return app_; }

    bool resolve(const nlohmann::json& value);
    bool reject(std::string message);
    bool answered() const;

  private:
    std::string command_;
    InvokeArgs args_;
    std::string webview_label_;
    std::string window_label_;
    AppHandle app_;
    std::shared_ptr<ReplyChannel> reply_;
    DocumentId document_ = DocumentId::none;
};

}  // namespace fw
