#pragma once

// The command channel between a page and native code on WebKitGTK.
//
// Page world: the page API (core.js) dispatches a DOM CustomEvent "__webshell-invoke" whose detail is the
// request as JSON text, and hears the answer as a CustomEvent "__webshell-reply"; the document's events and
// callbacks arrive as "__webshell-events".
// Bridge world: the bridge script (framework/page/scripts/bridge.js) is injected only there, in every frame
// at document start. It posts each message to the script message handler, which exists only in that world: a
// command as [header, frame URL, command, request], a long command's check ("check", before the command is
// sent) the same way with an empty request, a poll or a detach as its header alone (all strings); the
// document of the top-level frame polls as "push", and gets its batches pushed instead while it takes them:
// native code runs `__webshellDeliver(token, batch)` in the bridge world (see framework/push_script.hpp),
// and the poll waits for a batch that was not taken. The
// header is kind "\n" document token "\n" page key "\n" sizes "\n" origin (the rest of it): sizes are the
// lengths of the frame URL and of the request in decimal, separated by a blank ("0 0" without them), the
// origin is the document's as the engine serialises it ("null" when opaque), at most 2048 characters. The
// header is short, so native code reads it first and the longer texts only when it needs them. The page can
// neither reach the handler nor forge any part of a message. Native code answers with a string, the JSON
// text of the value; an array holding one string, the rejection text; or null, no answer for the page.

#include <cstddef>
#include <optional>
#include <string>

namespace fw::gtk {

inline constexpr const char* kBridgeWorld = "webshell-bridge";
inline constexpr const char* kBridgeHandler = "webshellInvoke";

// The bridge world's script, with this run's page key and the channel's size limit filled in.
std::string bridge_script(const std::string& page_key);

struct BridgeHeader {
    std::string kind;
    std::string token;
    std::string key;
    std::size_t frame_url_length = 0;
    std::size_t request_length = 0;
    std::string origin;

    bool operator==(const BridgeHeader&) const = default;
};

// The parts of a message's header; nullopt without its four line feeds or with sizes that are not two
// decimal numbers.
std::optional<BridgeHeader> parse_bridge_header(const std::string& header);

}  // namespace fw::gtk
