// The page bridge of the WebKitGTK backend: the native half of the page API's command channel lives behind a
// script message handler that exists only in this script's own world, which the page cannot reach. This
// script runs there in every frame at document start, once per document:
// - it draws the document's token, which names the document to native code;
// - it forwards each request of the page API ("__webshell-invoke", detail: the request as JSON text, its "id"
//   first) with the document's own origin and URL and the page key, and hands the answer back
//   ("__webshell-reply"); texts go as the page wrote them, but a lone surrogate, which native code cannot
//   read, goes as U+FFFD;
// - it waits for the document's events and page callbacks and hands each batch to the page API
//   ("__webshell-events", detail: a JSON array of messages); in the top-level frame native code pushes the
//   batches instead, through __webshellDeliver, which this world alone has, while its poll waits for a batch
//   that was not taken;
// - it tells native code when the document is hidden for good.
// Requests larger than the channel's limit are refused here, before they leave the page; a long request is
// checked first without it, and sent only when the check lets it pass. So are requests beyond the number
// that may wait for their answers at once.
(function () {
  "use strict";
  const key = "@PAGE_KEY@";
  const limit = @MAX_PAGE_MESSAGE@;
  const tooLarge = "invalid page command: the request is larger than 1 MiB";
  const notAnObject = "invalid page command: the request is not a JSON object";
  // A request longer than this is first checked without it, so that a refused one never leaves the page.
  const checkFirst = 64 * 1024;
  // Requests that have left and wait for their answers. Native code answers them in the order they came, on
  // its event loop, behind which everything else waits (the commit of the next page among it): a document
  // that sends faster than it is answered is held to this many, and its further requests are refused.
  const maxWaiting = 1000;
  const tooMany = "invalid page command: " + maxWaiting + " requests of this page are waiting for their answers";
  let waiting = 0;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.webshellInvoke;
  if (!handler) {
    return;
  }
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  const token = Array.from(words, function (word) {
    return word.toString(16).padStart(8, "0");
  }).join("");

  // The document's origin as the engine has it: "null" when it is opaque (a sandboxed document). One longer
  // than any host name counts as opaque too, so that every header stays short.
  function origin() {
    const text = self.origin;
    return typeof text === "string" && text.length <= 2048 ? text : "null";
  }

  // A command, or its check, goes as [header, frame URL, command, request] (a check without its request), a
  // poll or a detach as its header alone; the header carries the lengths of the URL and the request (see
  // page_bridge.hpp).
  function post(kind, command, request) {
    const withCommand = kind === "invoke" || kind === "check";
    const url = withCommand ? location.href : "";
    const header = kind + "\n" + token + "\n" + key + "\n" + url.length + " " + request.length + "\n" + origin();
    if (!withCommand) {
      return handler.postMessage(header);
    }
    return handler.postMessage([header, url, command, kind === "check" ? "" : request]);
  }

  function reply(detail) {
    document.dispatchEvent(new CustomEvent("__webshell-reply", { detail: detail }));
  }

  function reject(id, message) {
    reply(JSON.stringify({ id: id, ok: false, error: message }));
  }

  // The request's id without parsing all of it (a request that does not parse still gets its answer).
  function leadingId(detail) {
    const match = /^\{"id":(-?\d{1,16})[,}]/.exec(detail.slice(0, 40));
    return match ? Number(match[1]) : undefined;
  }

  // Requests that wait behind a long one's check, which all later ones join so that they go in the order
  // they came; while none waits, a short request goes at once.
  let order = Promise.resolve();
  let queued = 0;

  document.addEventListener("__webshell-invoke", function (event) {
    const detail = event.detail;
    if (typeof detail !== "string") {
      return;
    }
    if (detail.length + location.href.length > limit) {
      const id = leadingId(detail);
      if (id !== undefined) {
        reject(id, tooLarge);
      }
      return;
    }
    let request;
    try {
      request = JSON.parse(detail);
    } catch (error) {
      request = undefined;
    }
    if (request === null || typeof request !== "object" || Array.isArray(request)) {
      const id = leadingId(detail);
      if (id !== undefined) {
        reject(id, notAnObject);
      }
      return;
    }
    const id = request.id;
    if (typeof request.cmd !== "string") {
      reject(id, "invalid page command: no command name");
      return;
    }
    if (waiting >= maxWaiting) {
      reject(id, tooMany);
      return;
    }
    waiting += 1;
    const command = request.cmd.toWellFormed();
    const text = detail.toWellFormed();
    if (queued === 0 && text.length <= checkFirst) {
      send(id, command, text);
      return;
    }
    queued += 1;
    order = order.then(function () {
      if (text.length <= checkFirst) {
        queued -= 1;
        send(id, command, text);
        return undefined;
      }
      return post("check", command, text).then(
        function (answer) {
          queued -= 1;
          if (typeof answer === "string") {
            send(id, command, text);
            return;
          }
          waiting -= 1;
          if (Array.isArray(answer)) {
            reject(id, answer[0]);
          }
        },
        function (error) {
          queued -= 1;
          waiting -= 1;
          reject(id, String(error && error.message ? error.message : error));
        }
      );
    });
  });

  function send(id, command, text) {
    post("invoke", command, text).then(
      function (answer) {
        waiting -= 1;
        if (typeof answer === "string") {
          reply('{"id":' + JSON.stringify(id) + ',"ok":true,"value":' + answer + "}");
        } else if (Array.isArray(answer)) {
          reject(id, answer[0]);
        }
      },
      function (error) {
        waiting -= 1;
        reject(id, String(error && error.message ? error.message : error));
      }
    );
  }

  function dispatchEvents(batch) {
    document.dispatchEvent(new CustomEvent("__webshell-events", { detail: batch }));
  }

  // Native code pushes the top-level frame's batches with this document's token; one for a document that
  // this frame no longer shows is refused (false), and native code keeps it.
  const topLevel = window === window.top;
  if (topLevel) {
    window.__webshellDeliver = function (to, batch) {
      if (to !== token || typeof batch !== "string") {
        return false;
      }
      dispatchEvents(batch);
      return true;
    };
  }

  function waitForEvents() {
    if (location.href.length > limit) {
      return;
    }
    post(topLevel ? "push" : "poll", "", "").then(
      function (batch) {
        if (typeof batch !== "string") {
          return; // this document gets no events (it is not local content, or it has ended)
        }
        waitForEvents();
        dispatchEvents(batch);
      },
      function () {}
    );
  }
  waitForEvents();

  window.addEventListener(
    "pagehide",
    function () {
      if (location.href.length <= limit) {
        post("detach", "", "");
      }
    },
    true
  );
})();
