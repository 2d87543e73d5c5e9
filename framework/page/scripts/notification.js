// Page API of the notification plugin: window.__WEBSHELL__.notification.
(function () {
  "use strict";
  const api = window.__WEBSHELL__;
  if (!api || api.notification) {
    return;
  }
  const invoke = api.core.invoke;
  // A listener of the plugin's events ("actionPerformed", "notification"), kept by the page's document.
  async function addPluginListener(event, handler) {
    const handlerId = api.core.transformCallback(handler);
    try {
      await invoke("plugin:notification|register_listener", { event: event, handler: handlerId });
    } catch (error) {
      api.core.unregisterCallback(handlerId);
      throw error;
    }
    return {
      unregister: function () {
        api.core.unregisterCallback(handlerId);
        return invoke("plugin:notification|remove_listener", { event: event, channelId: handlerId });
      },
    };
  }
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
    // handler(notification): each notification the desktop has shown for this program.
    onNotificationReceived: function (handler) {
      return addPluginListener("notification", handler);
    },
    // handler({actionId, notification}): the user picked an action of a notification.
    onAction: function (handler) {
      return addPluginListener("actionPerformed", handler);
    },
  });
})();
