// Page API of the global-shortcut plugin: window.__WEBSHELL__.globalShortcut.
// register(shortcuts, handler): the handler gets {shortcut, id, state: "Pressed" | "Released"} for every event.
(function () {
  "use strict";
  const api = window.__WEBSHELL__;
  if (!api || api.globalShortcut) {
    return;
  }
  const invoke = api.core.invoke;
  const list = function (shortcuts) {
    return typeof shortcuts === "string" ? [shortcuts] : Array.from(shortcuts);
  };
  api.globalShortcut = Object.freeze({
    register: function (shortcuts, handler) {
      return invoke("plugin:global-shortcut|register", {
        shortcuts: list(shortcuts),
        handler: api.core.transformCallback(handler),
      });
    },
    unregister: function (shortcuts) {
      return invoke("plugin:global-shortcut|unregister", { shortcuts: list(shortcuts) });
    },
    unregisterAll: function () {
      return invoke("plugin:global-shortcut|unregister_all", {});
    },
    isRegistered: function (shortcut) {
      return invoke("plugin:global-shortcut|is_registered", { shortcut: shortcut });
    },
  });
})();
