#pragma once

// The command channel between a page and native code on WebKitGTK.
//
// Page world: the page API (core.js) dispatches a DOM CustomEvent "__webshell-invoke" whose detail is the
// request as JSON text, and hears the answer as a CustomEvent "__webshell-reply".
// Isolated world: the bridge script below is injected only there, in every frame at document start. It
// forwards each request to the script message handler, which exists only in that world, wrapped with the
// frame's own location.href and the page key; the page can neither reach the handler nor forge either value.

#include <webkit2/webkit2.h>

#include <string>

namespace fw::gtk {

inline constexpr const char* kBridgeWorld = "webshell-bridge";
inline constexpr const char* kBridgeHandler = "webshellInvoke";

// The isolated world's script, with the page key built in.
std::string bridge_script(const std::string& page_key);

}  // namespace fw::gtk
