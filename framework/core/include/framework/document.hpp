#pragma once

#include <cstdint>

namespace fw {

// A document in a frame of a web view, as long as it is local content. Everything a page registers (event
// listeners, shortcuts, callbacks) belongs to the document that registered it and ends with it: when the next
// document of its frame commits, or its frame or web view goes away. `none`: a call that comes from no local
// document (a page of another origin, or code that builds calls itself).
enum class DocumentId : std::uint64_t { none = 0 };

}  // namespace fw
