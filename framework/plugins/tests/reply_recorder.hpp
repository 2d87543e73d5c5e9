/*
 * Builds Invokes for the "main" window whose reply lands in a string the test can read afterwards.
 * All Invokes from one Recorder write to the same shared string, so text() returns the latest
 * reply.
 */
#pragma once

// Makes Invokes whose answer the test can read.

#include <memory>
#include <string>

#include "framework/invoke.hpp"

namespace fw::testing {

class Recorder {
  public:
    Invoke invoke(const std::string& command, nlohmann::json args) {
        // Each outcome overwrites the shared text: resolve stores the JSON text, reject the bare
        // message, drop the marker "<dropped>". This lets a test tell a dropped invoke from an
        // empty answer.
        struct Sink final : ReplySink {
            std::shared_ptr<std::string> text;
            void resolve(std::string json_text) override { *text = json_text; }
            void reject(std::string message) override { *text = message; }
            void drop() override { *text = "<dropped>"; }
        };
        auto sink = std::make_unique<Sink>();
        // The sink shares ownership of the string, so a reply that arrives after the Recorder is
        // gone still writes to live memory.
        sink->text = text_;
        return Invoke::with_sink(command, std::move(args), "main", "main", AppHandle(nullptr),
                                 std::move(sink));
    }
    const std::string& text() const { return *text_; }

  private:
    // Starts empty, which is what text() returns until a reply arrives.
    std::shared_ptr<std::string> text_ = std::make_shared<std::string>();
};

}  // namespace fw::testing
