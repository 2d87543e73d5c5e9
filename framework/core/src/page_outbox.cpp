/*
 * Gathers outgoing items from any thread under one mutex until the event loop takes them all at
 * once. push returns true only for the first item since the last take, so one request to the event
 * loop covers every item pushed meanwhile.
 */
#include "page_outbox.hpp"

#include <utility>

namespace fw::detail {

bool PageOutbox::push(Outgoing item) {
    std::lock_guard lock(mutex_);
    if (auto* event = std::get_if<OutgoingEvent>(&item); event != nullptr && event->stream) {
        std::size_t& queued = stream_bytes_[event->stream->event];
        if (queued + event->payload_text.size() > event->stream->max_queued_bytes) {
            // One record for a run of dropped events, at their place.
            auto* last = items_.empty() ? nullptr : std::get_if<OutgoingDrop>(&items_.back());
            // An over-bound event joins the last record only when that is a drop record for the
            // same stream event and target; anything pushed in between starts a new record.
            if (last != nullptr && last->stream->event == event->stream->event &&
                last->target == event->target) {
                ++last->events;
                last->size += event->size;
            } else {
                items_.emplace_back(OutgoingDrop{event->target, event->stream, 1, event->size});
            }
        } else {
            queued += event->payload_text.size();
            items_.push_back(std::move(item));
        }
    } else {
        items_.push_back(std::move(item));
    }
    const bool ask = !asked_;
    asked_ = true;
    return ask;
}

std::deque<Outgoing> PageOutbox::take() {
    std::lock_guard lock(mutex_);
    asked_ = false;
    stream_bytes_.clear();
    return std::exchange(items_, {});
}

}  // namespace fw::detail
