// The framework's page API: window.__WEBSHELL__ with its modules, and window.__WEBSHELL_INTERNALS__, which runs
// callbacks and delivers events. Commands leave the page as a DOM event that the framework's isolated bridge
// forwards to native code; its answer comes back as another DOM event, and so do the document's events and
// callbacks, in batches.
(function () {
  "use strict";
  if (window.__WEBSHELL__) {
    return;
  }

  const INVOKE_EVENT = "__webshell-invoke";
  const REPLY_EVENT = "__webshell-reply";
  const EVENTS_EVENT = "__webshell-events";

  // ---- callbacks: ids the native side can call back through runCallback ----
  // Ids are random, so that they say nothing about the callbacks of other documents.
  const callbacks = new Map();
  const idWord = new Uint32Array(1);

  function transformCallback(callback, once) {
    let id = 0;
    while (id === 0 || callbacks.has(id)) {
      crypto.getRandomValues(idWord);
      id = idWord[0];
    }
    callbacks.set(id, { callback: typeof callback === "function" ? callback : function () {}, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) {
      return;
    }
    if (entry.once) {
      callbacks.delete(id);
    }
    try {
      entry.callback(payload);
    } catch (error) {
      console.error(error);
    }
  }

  // ---- commands ----
  const pending = new Map();
  let nextCallId = 1;
  let mockHandler = null;

  document.addEventListener(REPLY_EVENT, function (event) {
    if (typeof event.detail !== "string") {
      return;
    }
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    const call = pending.get(reply.id);
    if (!call) {
      return;
    }
    pending.delete(reply.id);
    if (reply.ok) {
      call.resolve(reply.value);
    } else {
      call.reject(reply.error);
    }
  });

  function toBytes(args) {
    if (args instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(args));
    }
    if (ArrayBuffer.isView(args)) {
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    }
    return null;
  }

  function invoke(cmd, args, options) {
    if (mockHandler) {
      return Promise.resolve().then(function () {
        return mockHandler(cmd, args === undefined ? {} : args, options);
      });
    }
    return new Promise(function (resolve, reject) {
      const id = nextCallId++;
      const bytes = toBytes(args);
      const request = bytes ? { id: id, cmd: cmd, bytes: bytes } : { id: id, cmd: cmd, args: args === undefined ? {} : args };
      let detail;
      try {
        detail = JSON.stringify(request);
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      document.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: detail }));
    });
  }

  // ---- events ----
  function dispatchEvent(message) {
    for (const [eventId, handlerId] of message.listeners) {
      runCallback(handlerId, { event: message.event, id: eventId, payload: message.payload });
    }
  }

  // A batch of this document's events ({event, listeners, payload}) and callbacks ({callback, payload}).
  document.addEventListener(EVENTS_EVENT, function (event) {
    if (typeof event.detail !== "string") {
      return;
    }
    let messages;
    try {
      messages = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    if (!Array.isArray(messages)) {
      return;
    }
    for (const message of messages) {
      if (message && Array.isArray(message.listeners)) {
        dispatchEvent(message);
      } else if (message && typeof message.callback === "number") {
        runCallback(message.callback, message.payload);
      }
    }
  });

  function normaliseTarget(target) {
    if (target === undefined || target === null) {
      return { kind: "Any" };
    }
    if (typeof target === "string") {
      return { kind: "AnyLabel", label: target };
    }
    return target;
  }

  async function unlistenEvent(event, eventId, handlerId) {
    unregisterCallback(handlerId);
    await invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  async function listen(event, handler, options) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", {
        event: event,
        target: normaliseTarget(options && options.target),
        handler: handlerId,
      });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return function () {
      return unlistenEvent(event, eventId, handlerId);
    };
  }

  async function once(event, handler, options) {
    let unlisten = null;
    let fired = false;
    unlisten = await listen(
      event,
      function (received) {
        if (fired) {
          return;
        }
        fired = true;
        if (unlisten) {
          unlisten();
        }
        handler(received);
      },
      options
    );
    return unlisten;
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: normaliseTarget(target), event: event, payload: payload });
  }

  const WindowEventNames = Object.freeze({
    WINDOW_RESIZED: "webshell://resize",
    WINDOW_MOVED: "webshell://move",
    WINDOW_CLOSE_REQUESTED: "webshell://close-requested",
    WINDOW_DESTROYED: "webshell://destroyed",
    WINDOW_FOCUS: "webshell://focus",
    WINDOW_BLUR: "webshell://blur",
    WINDOW_SCALE_FACTOR_CHANGED: "webshell://scale-change",
    WINDOW_THEME_CHANGED: "webshell://theme-changed",
    DRAG_DROP: "webshell://drag-drop",
  });

  // ---- dpi ----
  class LogicalSize {
    constructor(width, height) {
      this.type = "Logical";
      this.width = width;
      this.height = height;
    }
    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }
  }
  class PhysicalSize {
    constructor(width, height) {
      this.type = "Physical";
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }
  }
  class LogicalPosition {
    constructor(x, y) {
      this.type = "Logical";
      this.x = x;
      this.y = y;
    }
    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }
  }
  class PhysicalPosition {
    constructor(x, y) {
      this.type = "Physical";
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }
  }

  function physicalPosition(value) {
    return value ? new PhysicalPosition(value.x, value.y) : value;
  }
  function physicalSize(value) {
    return value ? new PhysicalSize(value.width, value.height) : value;
  }
  function monitor(value) {
    if (!value) {
      return null;
    }
    return {
      name: value.name,
      position: physicalPosition(value.position),
      size: physicalSize(value.size),
      workArea: { position: physicalPosition(value.workArea.position), size: physicalSize(value.workArea.size) },
      scaleFactor: value.scaleFactor,
    };
  }

  // ---- windows and web views: the calling window unless a label is given ----
  function windowHandle(label) {
    const args = label === undefined ? {} : { label: label };
    const call = function (name, extra) {
      return invoke("plugin:window|" + name, Object.assign({}, extra || {}, args));
    };
    const command = function (name, convert) {
      return function () {
        const answer = call(name);
        return convert ? answer.then(convert) : answer;
      };
    };
    const windowTarget = label === undefined ? undefined : { kind: "Window", label: label };
    const on = function (event, convert) {
      return function (handler) {
        return listen(
          event,
          function (received) {
            handler(Object.assign({}, received, { payload: convert ? convert(received.payload) : received.payload }));
          },
          { target: windowTarget }
        );
      };
    };
    return Object.freeze({
      label: label,
      scaleFactor: command("scale_factor"),
      innerPosition: command("inner_position", physicalPosition),
      outerPosition: command("outer_position", physicalPosition),
      innerSize: command("inner_size", physicalSize),
      outerSize: command("outer_size", physicalSize),
      isFullscreen: command("is_fullscreen"),
      isMinimized: command("is_minimized"),
      isMaximized: command("is_maximized"),
      isFocused: command("is_focused"),
      isDecorated: command("is_decorated"),
      isResizable: command("is_resizable"),
      isMaximizable: command("is_maximizable"),
      isMinimizable: command("is_minimizable"),
      isClosable: command("is_closable"),
      isVisible: command("is_visible"),
      isEnabled: command("is_enabled"),
      isAlwaysOnTop: command("is_always_on_top"),
      title: command("title"),
      theme: command("theme"),
      currentMonitor: command("current_monitor", monitor),
      primaryMonitor: command("primary_monitor", monitor),
      availableMonitors: command("available_monitors", function (list) {
        return list.map(monitor);
      }),
      monitorFromPoint: function (x, y) {
        return call("monitor_from_point", { x: x, y: y }).then(monitor);
      },
      cursorPosition: command("cursor_position", physicalPosition),
      setFullscreen: function (fullscreen) {
        return call("set_fullscreen", { value: !!fullscreen });
      },
      toggleMaximize: command("toggle_maximize"),
      startDragging: command("start_dragging"),
      onResized: on(WindowEventNames.WINDOW_RESIZED, physicalSize),
      onMoved: on(WindowEventNames.WINDOW_MOVED, physicalPosition),
      onFocusChanged: function (handler) {
        return Promise.all([
          listen(WindowEventNames.WINDOW_FOCUS, function (event) {
            handler(Object.assign({}, event, { payload: true }));
          }, { target: windowTarget }),
          listen(WindowEventNames.WINDOW_BLUR, function (event) {
            handler(Object.assign({}, event, { payload: false }));
          }, { target: windowTarget }),
        ]).then(function (unlisteners) {
          return function () {
            return Promise.all(unlisteners.map(function (unlisten) {
              return unlisten();
            }));
          };
        });
      },
      onScaleChanged: on(WindowEventNames.WINDOW_SCALE_FACTOR_CHANGED, function (payload) {
        return { scaleFactor: payload.scaleFactor, size: physicalSize(payload.size) };
      }),
      onThemeChanged: on(WindowEventNames.WINDOW_THEME_CHANGED),
      listen: function (event, handler) {
        return listen(event, handler, { target: windowTarget });
      },
      once: function (event, handler) {
        return once(event, handler, { target: windowTarget });
      },
      emit: emit,
      emitTo: emitTo,
    });
  }

  const currentWindow = windowHandle(undefined);

  const windowModule = Object.freeze({
    getCurrentWindow: function () {
      return currentWindow;
    },
    getAllWindows: async function () {
      const labels = await invoke("plugin:window|get_all_windows");
      return labels.map(windowHandle);
    },
    currentMonitor: currentWindow.currentMonitor,
    primaryMonitor: currentWindow.primaryMonitor,
    availableMonitors: currentWindow.availableMonitors,
    monitorFromPoint: currentWindow.monitorFromPoint,
    cursorPosition: currentWindow.cursorPosition,
    LogicalSize: LogicalSize,
    PhysicalSize: PhysicalSize,
    LogicalPosition: LogicalPosition,
    PhysicalPosition: PhysicalPosition,
  });

  // Elements marked data-webshell-drag-region act as a title bar: a press moves the window, a double click
  // maximizes or restores it.
  document.addEventListener("mousedown", function (event) {
    const target = event.target;
    if (event.button !== 0 || !target || typeof target.closest !== "function") {
      return;
    }
    if (!target.closest("[data-webshell-drag-region]")) {
      return;
    }
    event.preventDefault();
    if (event.detail === 2) {
      invoke("plugin:window|internal_toggle_maximize").catch(function () {});
    } else {
      invoke("plugin:window|start_dragging").catch(function () {});
    }
  });

  function webviewHandle(label) {
    const args = label === undefined ? {} : { label: label };
    return Object.freeze({
      label: label,
      listen: function (event, handler) {
        return listen(event, handler);
      },
      once: function (event, handler) {
        return once(event, handler);
      },
      emit: emit,
      emitTo: emitTo,
      position: function () {
        return invoke("plugin:webview|webview_position", args).then(physicalPosition);
      },
      size: function () {
        return invoke("plugin:webview|webview_size", args).then(physicalSize);
      },
    });
  }

  const webviewModule = Object.freeze({
    getCurrentWebview: function () {
      return webviewHandle(undefined);
    },
    getAllWebviews: async function () {
      const views = await invoke("plugin:webview|get_all_webviews");
      return views.map(function (view) {
        return webviewHandle(view.label);
      });
    },
  });

  const webviewWindowModule = Object.freeze({
    getCurrentWebviewWindow: function () {
      return Object.assign({}, windowHandle(undefined), webviewHandle(undefined));
    },
  });

  // ---- app ----
  // App-level listeners hear of the events of mobile platforms ("back-button"); a desktop raises none.
  async function addAppListener(event, handler) {
    const handlerId = transformCallback(handler);
    try {
      await invoke("plugin:app|register_listener", { event: event, handler: handlerId });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return {
      unregister: function () {
        unregisterCallback(handlerId);
        return invoke("plugin:app|remove_listener", { event: event, channelId: handlerId });
      },
    };
  }

  const appModule = Object.freeze({
    getName: function () {
      return invoke("plugin:app|name");
    },
    getVersion: function () {
      return invoke("plugin:app|version");
    },
    getIdentifier: function () {
      return invoke("plugin:app|identifier");
    },
    getToolkitVersion: function () {
      return invoke("plugin:app|toolkit_version");
    },
    // "nsis" for a build shipped as an NSIS installer; null for a build in no package format.
    getBundleType: function () {
      return invoke("plugin:app|bundle_type");
    },
    supportsMultipleWindows: function () {
      return invoke("plugin:app|supports_multiple_windows");
    },
    onBackButtonPress: function (handler) {
      return addAppListener("back-button", handler);
    },
  });

  // ---- path ----
  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  function resolveDirectory(directory, path) {
    return invoke("plugin:path|resolve_directory", { directory: directory, path: path === undefined ? null : path });
  }

  const pathModule = (function () {
    const module = {
      BaseDirectory: BaseDirectory,
      sep: function () {
        return "/";
      },
      delimiter: function () {
        return ":";
      },
      resolveDirectory: resolveDirectory,
      resolve: function () {
        return invoke("plugin:path|resolve", { paths: Array.from(arguments) });
      },
      normalize: function (path) {
        return invoke("plugin:path|normalize", { path: path });
      },
      join: function () {
        return invoke("plugin:path|join", { paths: Array.from(arguments) });
      },
      dirname: function (path) {
        return invoke("plugin:path|dirname", { path: path });
      },
      extname: function (path) {
        return invoke("plugin:path|extname", { path: path });
      },
      basename: function (path, ext) {
        return invoke("plugin:path|basename", { path: path, ext: ext === undefined ? null : ext });
      },
      isAbsolute: function (path) {
        return invoke("plugin:path|is_absolute", { path: path });
      },
    };
    // appDataDir(), audioDir(), ...: one for each base directory.
    for (const name of Object.keys(BaseDirectory)) {
      module[name.charAt(0).toLowerCase() + name.slice(1) + "Dir"] = function () {
        return resolveDirectory(BaseDirectory[name]);
      };
    }
    return Object.freeze(module);
  })();

  // ---- resources: native objects that a page holds by id (rid) until it closes them or its document ends ----
  class Resource {
    constructor(rid) {
      this.rid = rid;
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  function byteList(value) {
    return toBytes(value) || value;
  }

  // ---- image: PNG or ICO bytes, a file path, or RGBA pixels ----
  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba: byteList(rgba), width: width, height: height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke("plugin:image|from_bytes", { bytes: byteList(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path: path }));
    }
    async rgba() {
      return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid }));
    }
    size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }

  // An image argument as a rid: an Image or its rid as it is; a path or bytes become an image for the call,
  // which `release` closes afterwards (what the native side made from it keeps its pixels).
  async function imageArgument(image, release) {
    if (image === undefined || image === null) {
      return null;
    }
    if (image instanceof Image) {
      return image.rid;
    }
    if (typeof image === "number") {
      return image;
    }
    const made = typeof image === "string" ? await Image.fromPath(image) : await Image.fromBytes(image);
    release.push(made);
    return made.rid;
  }

  async function releaseAll(release) {
    for (const resource of release) {
      await resource.close();
    }
  }

  // ---- menu: menus, submenus and items; an item's `action` gets its id when it is activated ----
  function positionArgument(at) {
    if (at === undefined || at === null) {
      return null;
    }
    return { [at.type === "Physical" ? "Physical" : "Logical"]: { x: at.x, y: at.y } };
  }

  class MenuItemBase extends Resource {
    constructor(rid, id, kind) {
      super(rid);
      this.id = id;
      this.kind = kind;
    }
    command(name, args) {
      return invoke("plugin:menu|" + name, Object.assign({ rid: this.rid, kind: this.kind }, args || {}));
    }
    text() {
      return this.command("text");
    }
    setText(text) {
      return this.command("set_text", { text: text });
    }
    isEnabled() {
      return this.command("is_enabled");
    }
    setEnabled(enabled) {
      return this.command("set_enabled", { enabled: enabled });
    }
    setAccelerator(accelerator) {
      return this.command("set_accelerator", { accelerator: accelerator === undefined ? null : accelerator });
    }
  }

  class MenuItem extends MenuItemBase {
    static new(options) {
      return makeMenuItem("MenuItem", options);
    }
  }

  class CheckMenuItem extends MenuItemBase {
    static new(options) {
      return makeMenuItem("Check", options);
    }
    isChecked() {
      return this.command("is_checked");
    }
    setChecked(checked) {
      return this.command("set_checked", { checked: checked });
    }
  }

  class IconMenuItem extends MenuItemBase {
    static new(options) {
      return makeMenuItem("Icon", options);
    }
    async setIcon(icon) {
      const release = [];
      try {
        return await this.command("set_icon", { icon: await imageArgument(icon, release) });
      } finally {
        await releaseAll(release);
      }
    }
  }

  class PredefinedMenuItem extends MenuItemBase {
    static new(options) {
      return makeMenuItem("Predefined", options);
    }
  }

  // What menus and submenus share: their items.
  class ItemHolder extends MenuItemBase {
    async append(items) {
      return this.command("append", { items: await itemPairs(items) });
    }
    async prepend(items) {
      return this.command("prepend", { items: await itemPairs(items) });
    }
    async insert(items, position) {
      return this.command("insert", { items: await itemPairs(items), position: position });
    }
    remove(item) {
      return this.command("remove", { item: [item.rid, item.kind] });
    }
    async removeAt(position) {
      const found = await this.command("remove_at", { position: position });
      return found === null ? null : itemOf(found);
    }
    async items() {
      return (await this.command("items")).map(itemOf);
    }
    async get(id) {
      const found = await this.command("get", { id: id });
      return found === null ? null : itemOf(found);
    }
    popup(at, window) {
      const label = window === undefined || window === null ? null : typeof window === "string" ? window : window.label;
      return this.command("popup", { at: positionArgument(at), window: label });
    }
  }

  class Submenu extends ItemHolder {
    static new(options) {
      return makeMenuItem("Submenu", options);
    }
    setAsWindowsMenuForNSApp() {
      return this.command("set_as_windows_menu_for_nsapp");
    }
    setAsHelpMenuForNSApp() {
      return this.command("set_as_help_menu_for_nsapp");
    }
  }

  class Menu extends ItemHolder {
    static new(options) {
      return makeMenuItem("Menu", options);
    }
    static async default() {
      const [rid, id] = await invoke("plugin:menu|create_default");
      return new Menu(rid, id, "Menu");
    }
    setAsAppMenu() {
      return this.command("set_as_app_menu");
    }
    setAsWindowMenu(window) {
      const label = window === undefined || window === null ? null : typeof window === "string" ? window : window.label;
      return this.command("set_as_window_menu", { window: label });
    }
  }

  const MENU_CLASSES = {
    Menu: Menu,
    Submenu: Submenu,
    MenuItem: MenuItem,
    Check: CheckMenuItem,
    Icon: IconMenuItem,
    Predefined: PredefinedMenuItem,
  };

  function itemOf(found) {
    const [rid, id, kind] = found;
    return new (MENU_CLASSES[kind] || MenuItem)(rid, id, kind);
  }

  function kindOfOptions(options) {
    if ("items" in options) {
      return "Submenu";
    }
    if ("item" in options) {
      return "Predefined";
    }
    if ("checked" in options) {
      return "Check";
    }
    if ("icon" in options) {
      return "Icon";
    }
    return "MenuItem";
  }

  // Items as [rid, kind] pairs: made items as they are, option objects made first (each with its own action).
  async function itemPairs(items) {
    const list = Array.isArray(items) ? items : [items];
    const pairs = [];
    for (const item of list) {
      const made = item instanceof MenuItemBase ? item : await makeMenuItem(kindOfOptions(item), item);
      pairs.push([made.rid, made.kind]);
    }
    return pairs;
  }

  async function makeMenuItem(kind, options) {
    const settings = Object.assign({}, options || {});
    const action = settings.action;
    delete settings.action;
    const release = [];
    try {
      if ("icon" in settings) {
        settings.icon = await imageArgument(settings.icon, release);
      }
      if (Array.isArray(settings.items)) {
        settings.items = await itemPairs(settings.items);
      }
      const handler = typeof action === "function" ? transformCallback(action) : null;
      const [rid, id] = await invoke("plugin:menu|new", { kind: kind, options: settings, handler: handler });
      return new MENU_CLASSES[kind](rid, id, kind);
    } finally {
      await releaseAll(release);
    }
  }

  // ---- tray: icons in the desktop's notification area; `action` gets every icon event ----
  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }
    static async getById(id) {
      const rid = await invoke("plugin:tray|get_by_id", { id: id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) {
      return invoke("plugin:tray|remove_by_id", { id: id });
    }
    static async new(options) {
      const settings = Object.assign({}, options || {});
      const action = settings.action;
      delete settings.action;
      const release = [];
      try {
        if ("icon" in settings) {
          settings.icon = await imageArgument(settings.icon, release);
        }
        if (settings.menu) {
          settings.menu = [settings.menu.rid, settings.menu.kind];
        }
        const handler = typeof action === "function" ? transformCallback(action) : null;
        const [rid, id] = await invoke("plugin:tray|new", { options: settings, handler: handler });
        return new TrayIcon(rid, id);
      } finally {
        await releaseAll(release);
      }
    }
    command(name, args) {
      return invoke("plugin:tray|" + name, Object.assign({ rid: this.rid }, args || {}));
    }
    async setIcon(icon) {
      const release = [];
      try {
        return await this.command("set_icon", { icon: await imageArgument(icon, release) });
      } finally {
        await releaseAll(release);
      }
    }
    async setIconWithAsTemplate(icon, asTemplate) {
      const release = [];
      try {
        return await this.command("set_icon_with_as_template", {
          icon: await imageArgument(icon, release),
          asTemplate: asTemplate,
        });
      } finally {
        await releaseAll(release);
      }
    }
    setMenu(menu) {
      return this.command("set_menu", { menu: menu ? [menu.rid, menu.kind] : null });
    }
    setTooltip(tooltip) {
      return this.command("set_tooltip", { tooltip: tooltip === undefined ? null : tooltip });
    }
    setTitle(title) {
      return this.command("set_title", { title: title === undefined ? null : title });
    }
    setVisible(visible) {
      return this.command("set_visible", { visible: visible });
    }
    setTempDirPath(path) {
      return this.command("set_temp_dir_path", { path: path === undefined ? null : path });
    }
    setIconAsTemplate(asTemplate) {
      return this.command("set_icon_as_template", { asTemplate: asTemplate });
    }
    setShowMenuOnLeftClick(onLeft) {
      return this.command("set_show_menu_on_left_click", { onLeft: onLeft });
    }
  }

  const imageModule = Object.freeze({ Image: Image });
  const menuModule = Object.freeze({
    Menu: Menu,
    Submenu: Submenu,
    MenuItem: MenuItem,
    CheckMenuItem: CheckMenuItem,
    IconMenuItem: IconMenuItem,
    PredefinedMenuItem: PredefinedMenuItem,
  });
  const trayModule = Object.freeze({ TrayIcon: TrayIcon });

  // ---- mocks: answer commands in the page, for the page's own tests ----
  const mocksModule = Object.freeze({
    mockIPC: function (handler) {
      mockHandler = handler;
    },
    clearMocks: function () {
      mockHandler = null;
    },
  });

  const core = Object.freeze({
    invoke: invoke,
    Resource: Resource,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    isWebshell: function () {
      return true;
    },
  });

  const eventModule = Object.freeze({
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
    EventNames: WindowEventNames,
  });

  const api = {
    app: appModule,
    core: core,
    dpi: Object.freeze({
      LogicalSize: LogicalSize,
      PhysicalSize: PhysicalSize,
      LogicalPosition: LogicalPosition,
      PhysicalPosition: PhysicalPosition,
    }),
    event: eventModule,
    image: imageModule,
    menu: menuModule,
    mocks: mocksModule,
    path: pathModule,
    tray: trayModule,
    webview: webviewModule,
    webviewWindow: webviewWindowModule,
    window: windowModule,
  };

  Object.defineProperty(window, "__WEBSHELL_INTERNALS__", {
    value: Object.freeze({
      runCallback: runCallback,
      dispatchEvent: dispatchEvent,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  // Plugin scripts attach their modules to this object.
  Object.defineProperty(window, "__WEBSHELL__", { value: api, writable: false, configurable: false, enumerable: true });
})();
