// Page API of the external-link plugin: window.__WEBSHELL__.shell. Links that would open a new window
// (target="_blank", window.open) go to the desktop's default handler through "plugin:shell|open".
(function () {
  "use strict";
  const api = window.__WEBSHELL__;
  if (!api || api.shell) {
    return;
  }
  const invoke = api.core.invoke;

  function open(path, openWith) {
    return invoke("plugin:shell|open", { path: path, with: openWith });
  }

  function absolute(url) {
    try {
      return new URL(String(url), document.baseURI).href;
    } catch (error) {
      return null;
    }
  }

  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) {
      return;
    }
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const link = path.find(function (node) {
      return node instanceof HTMLAnchorElement || (typeof SVGAElement !== "undefined" && node instanceof SVGAElement);
    });
    if (!link) {
      return;
    }
    const target = link.getAttribute("target");
    const href = link instanceof HTMLAnchorElement ? link.href : link.href && link.href.baseVal;
    if (target !== "_blank" || !href) {
      return;
    }
    const url = absolute(href);
    if (!url) {
      return;
    }
    event.preventDefault();
    open(url).catch(function (error) {
      console.error(error);
    });
  });

  const originalOpen = window.open;
  window.open = function (url, target, features) {
    const resolved = url === undefined || url === "" ? null : absolute(url);
    if (resolved && target !== "_self" && target !== "_parent" && target !== "_top") {
      open(resolved).catch(function (error) {
        console.error(error);
      });
      return null;
    }
    return originalOpen.call(window, url, target, features);
  };

  api.shell = Object.freeze({
    open: open,
  });
})();
