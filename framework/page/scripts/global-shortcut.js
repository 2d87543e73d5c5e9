// global-shortcut page API
