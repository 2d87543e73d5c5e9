#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/unit.hpp"

namespace fw {

// An event name is non-empty and holds only ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// Ok for a valid name; else the error "invalid event name {name}: only letters, digits, '-', '/', ':' and '_'
// are allowed".
Status check_event_name(std::string_view name);

// A stream of events whose backlog is bounded in every document (AppHandle::emit_stream): while a document
// has not taken max_queued_bytes of the stream's payloads (as JSON text), the next ones are dropped for it.
// Where they would have been, the document's listeners of dropped_event receive one event whose payload says
// what was lost: {"event": the stream's event, "events": how many, "bytes": the sizes the emitter gave them,
// added up}.
struct EventStream {
    std::string event;
    std::string dropped_event;
    std::size_t max_queued_bytes = 0;
};

}  // namespace fw
