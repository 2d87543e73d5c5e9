#pragma once

// What goes to the web views' documents, from any thread, in the order it was made: events, page callbacks
// and the answers to the documents' own commands. The event-loop thread takes it all at once, in that order,
// and hands it to PageDocuments; so an answer never overtakes an event that was made before it. Streams of
// events are bounded here too, while the event loop has not taken them: beyond a stream's bound its events
// are counted as dropped instead, in one record at their place.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "framework/document.hpp"
#include "framework/event.hpp"
#include "framework/invoke.hpp"

namespace fw::detail {

struct OutgoingEvent {
    std::string target;  // web view label; empty: all
    std::string event;
    std::string payload_text;
    std::shared_ptr<const EventStream> stream;  // null for a plain event
    std::uint64_t size = 0;                     // a stream event's size for drop reports
};

struct OutgoingDrop {
    std::string target;
    std::shared_ptr<const EventStream> stream;
    std::uint64_t events = 0;
    std::uint64_t size = 0;
};

struct OutgoingCallback {
    DocumentId document = DocumentId::none;
    std::uint32_t callback = 0;
    std::string payload_text;
};

struct OutgoingAnswer {
    DocumentId document = DocumentId::none;
    std::unique_ptr<ReplySink> reply;
    bool resolved = true;  // false: a rejection
    std::string text;      // the JSON value or the rejection text
};

using Outgoing = std::variant<OutgoingEvent, OutgoingDrop, OutgoingCallback, OutgoingAnswer>;

class PageOutbox {
  public:
    // Adds an item; true when the event loop must be asked to take the outbox (nobody has asked yet).
    [[nodiscard]] bool push(Outgoing item);
    // Everything in the outbox, oldest first; the next push asks the event loop again.
    [[nodiscard]] std::deque<Outgoing> take();

  private:
    std::mutex mutex_;
    std::deque<Outgoing> items_;
    std::map<std::string, std::size_t, std::less<>> stream_bytes_;  // by stream event
    bool asked_ = false;
};

}  // namespace fw::detail
