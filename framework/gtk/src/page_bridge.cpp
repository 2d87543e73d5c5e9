#include "page_bridge.hpp"

namespace fw::gtk {

std::string bridge_script(const std::string& page_key) {
    return R"JS((function () {
  "use strict";
  const key = ")JS" +
           page_key + R"JS(";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.)JS" +
           kBridgeHandler + R"JS(;
  if (!handler) {
    return;
  }
  function answer(id, reply) {
    reply.id = id;
    document.dispatchEvent(new CustomEvent("__webshell-reply", { detail: JSON.stringify(reply) }));
  }
  document.addEventListener("__webshell-invoke", function (event) {
    const detail = event.detail;
    if (typeof detail !== "string") {
      return;
    }
    let id;
    try {
      id = JSON.parse(detail).id;
    } catch (error) {
      return;
    }
    const message = JSON.stringify({ url: location.href, key: key, body: detail });
    handler.postMessage(message).then(
      function (text) {
        const reply = JSON.parse(text);
        if (!reply.drop) {
          answer(id, reply);
        }
      },
      function (error) {
        answer(id, { ok: false, error: String(error && error.message ? error.message : error) });
      }
    );
  });
})();
)JS";
}

}  // namespace fw::gtk
