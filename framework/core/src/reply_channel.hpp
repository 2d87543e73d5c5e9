#pragma once

// The reply state of one page command, shared by the Invoke and the command channel. The first answer wins;
// when the last holder lets go of an unanswered call it is rejected (see invoke.hpp).

#include <memory>
#include <mutex>
#include <string>

#include "framework/invoke.hpp"

namespace fw {

class ReplyChannel {
  public:
    ReplyChannel(std::unique_ptr<ReplySink> sink, std::string command);
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel();

    bool resolve(std::string json_text);
    bool reject(std::string message);
    bool answered() const;

  private:
    mutable std::mutex mutex_;
    bool answered_ = false;
    std::unique_ptr<ReplySink> sink_;
    std::string command_;
};

}  // namespace fw
