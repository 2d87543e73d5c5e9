// Page API of the notification plugin: window.__WEBSHELL__.notification.
(function () {
  "use strict";
  const api = window.__WEBSHELL__;
  if (!api || api.notification) {
    return;
  }
  const invoke = api.core.invoke;
  const command = function (name) {
    return function (args) {
      return invoke("plugin:notification|" + name, args === undefined ? {} : args);
    };
  };
  api.notification = Object.freeze({
    isPermissionGranted: function () {
      return invoke("plugin:notification|is_permission_granted");
    },
    requestPermission: function () {
      return invoke("plugin:notification|request_permission");
    },
    // options: a title text, or {title, body, icon, ...}.
    sendNotification: function (options) {
      const normalised = typeof options === "string" ? { title: options } : options;
      return invoke("plugin:notification|notify", { options: normalised });
    },
    registerActionTypes: function (types) {
      return invoke("plugin:notification|register_action_types", { types: types });
    },
    pending: command("get_pending"),
    active: command("get_active"),
    cancel: function (notifications) {
      return invoke("plugin:notification|cancel", { notifications: notifications });
    },
    cancelAll: function () {
      return invoke("plugin:notification|cancel", {});
    },
    removeActive: function (notifications) {
      return invoke("plugin:notification|remove_active", { notifications: notifications });
    },
    removeAllActive: function () {
      return invoke("plugin:notification|remove_active", {});
    },
    createChannel: function (channel) {
      return invoke("plugin:notification|create_channel", channel);
    },
    removeChannel: function (id) {
      return invoke("plugin:notification|delete_channel", { id: id });
    },
    channels: command("list_channels"),
    onNotificationReceived: function (handler) {
      return api.event.listen("notification", handler);
    },
    onAction: function (handler) {
      return api.event.listen("actionPerformed", handler);
    },
  });
})();
