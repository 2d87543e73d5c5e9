#pragma once

// A page's request as its bridge sent it, JSON text: {"args": value} or {"bytes": [0..255, ...]} (other keys
// are ignored). It is bounded while it is parsed, so that no request can exhaust the stack, the memory or the
// event loop: nesting depth and the number of allocations that its values need are capped, and the parse
// stops at the first value beyond a cap.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/invoke.hpp"
#include "framework/result.hpp"

namespace fw::detail {

// Objects and arrays, the request object itself included.
inline constexpr std::size_t kMaxRequestDepth = 128;
// Objects, arrays, strings and object keys: each is one allocation to build and one to free.
inline constexpr std::size_t kMaxRequestItems = 16384;
// Messages up to this size (the request and the frame's URL) are checked and parsed on the event-loop thread
// (around a millisecond at most); longer ones on a worker, so that the event loop never waits for a parse.
inline constexpr std::size_t kInlineRequestBytes = 8 * 1024;

// "invalid page command: the request is larger than 1 MiB"
std::string request_too_large_text();
// "invalid page command: more than 16 MiB of the web view's requests are waiting to be handled"
std::string requests_in_flight_text();

// The command's arguments from the request, read once (json_reader.hpp). An escaped lone UTF-16 surrogate
// ("\ud800" without its partner) reads as U+FFFD, as the engine turns a lone surrogate into U+FFFD wherever
// it hands text to native code. Errors: "invalid page command: " + "the request is not a JSON object", "the
// request is nested deeper than 128 levels", "the request holds more than 16384 objects, arrays and strings"
// or "bytes must be an array of numbers 0 to 255".
Result<InvokeArgs> parse_page_request(std::string_view text);

}  // namespace fw::detail
