// Page API of the update plugin: window.__WEBSHELL__.updater.
(function () {
  "use strict";
  const api = window.__WEBSHELL__;
  if (!api || api.updater) {
    return;
  }
  const invoke = api.core.invoke;

  class Update {
    constructor(metadata) {
      this.rid = metadata.rid;
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }
    download(onEvent) {
      const handler = api.core.transformCallback(onEvent || function () {});
      return invoke("plugin:updater|download", { rid: this.rid, onEvent: handler });
    }
    install() {
      return invoke("plugin:updater|install", { rid: this.rid });
    }
    downloadAndInstall(onEvent) {
      const handler = api.core.transformCallback(onEvent || function () {});
      return invoke("plugin:updater|download_and_install", { rid: this.rid, onEvent: handler });
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  api.updater = Object.freeze({
    check: async function (options) {
      const metadata = await invoke("plugin:updater|check", options === undefined ? {} : options);
      return metadata ? new Update(metadata) : null;
    },
    Update: Update,
  });
})();
