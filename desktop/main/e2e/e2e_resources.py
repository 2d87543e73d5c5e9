#!/usr/bin/env python3
"""End-to-end cases of the image, menu, tray, resources and notification commands of a page (notifications
against a real notification service, dunst):
python3 e2e_resources.py PROGRAM PORT CASE ICONS_DIR."""

import os
import subprocess
import sys

from harness import WebApp, run_case, wait_until

UNSUPPORTED = "{} is unsupported on this platform"


def resource_calls(icons, program_tray):
    """[name, command, args, expected (outcome, value)]: every image, menu, tray and resources key, in an order
    in which the rids the page gets are known (its document's table starts empty)."""
    with open(os.path.join(icons, "32x32.png"), "rb") as f:
        png = list(f.read())
    red = [255, 0, 0, 255] * 4
    no_file = "failed to read image file /nonexistent/icon.png: No such file or directory"
    return [
        ["image new", "plugin:image|new", {"rgba": red, "width": 2, "height": 2}, ("resolved", 1)],
        ["image size", "plugin:image|size", {"rid": 1}, ("resolved", {"width": 2, "height": 2})],
        ["image rgba", "plugin:image|rgba", {"rid": 1}, ("resolved", red)],
        ["image from_bytes", "plugin:image|from_bytes", {"bytes": png}, ("resolved", 2)],
        ["image size png", "plugin:image|size", {"rid": 2}, ("resolved", {"width": 32, "height": 32})],
        ["image from_path", "plugin:image|from_path", {"path": os.path.join(icons, "icon.ico")}, ("resolved", 3)],
        ["image from_path missing", "plugin:image|from_path", {"path": "/nonexistent/icon.png"},
         ("rejected", no_file)],
        ["image from_bytes gif", "plugin:image|from_bytes", {"bytes": list(b"GIF89a")},
         ("rejected", "unsupported image format: expected the bytes of a PNG or ICO image")],
        ["menu new", "plugin:menu|new", {"kind": "Menu"}, ("resolved", [4, "4"])],
        ["menu new item", "plugin:menu|new", {"kind": "MenuItem", "options": {"id": "a", "text": "A"}},
         ("resolved", [5, "a"])],
        ["menu new check", "plugin:menu|new", {"kind": "Check", "options": {"id": "c", "text": "C", "checked": True}},
         ("resolved", [6, "c"])],
        ["menu new icon", "plugin:menu|new", {"kind": "Icon", "options": {"id": "i", "text": "I", "icon": 1}},
         ("resolved", [7, "i"])],
        ["menu new submenu", "plugin:menu|new", {"kind": "Submenu", "options": {"id": "s", "text": "S"}},
         ("resolved", [8, "s"])],
        ["menu append", "plugin:menu|append", {"rid": 4, "items": [[5, "MenuItem"], [8, "Submenu"]]},
         ("resolved", None)],
        ["menu prepend", "plugin:menu|prepend", {"rid": 4, "items": [[6, "Check"]]}, ("resolved", None)],
        ["menu insert", "plugin:menu|insert", {"rid": 4, "items": [[7, "Icon"]], "position": 1}, ("resolved", None)],
        ["menu items", "plugin:menu|items", {"rid": 4},
         ("resolved", [[6, "c", "Check"], [7, "i", "Icon"], [5, "a", "MenuItem"], [8, "s", "Submenu"]])],
        ["menu get", "plugin:menu|get", {"rid": 4, "id": "a"}, ("resolved", [5, "a", "MenuItem"])],
        ["menu remove", "plugin:menu|remove", {"rid": 4, "item": [5, "MenuItem"]}, ("resolved", None)],
        ["menu remove_at", "plugin:menu|remove_at", {"rid": 4, "position": 0}, ("resolved", [6, "c", "Check"])],
        ["menu text", "plugin:menu|text", {"rid": 5}, ("resolved", "A")],
        ["menu set_text", "plugin:menu|set_text", {"rid": 5, "text": "B"}, ("resolved", None)],
        ["menu is_enabled", "plugin:menu|is_enabled", {"rid": 5}, ("resolved", True)],
        ["menu set_enabled", "plugin:menu|set_enabled", {"rid": 5, "enabled": False}, ("resolved", None)],
        ["menu set_accelerator", "plugin:menu|set_accelerator", {"rid": 5, "accelerator": "Ctrl+Shift+B"},
         ("resolved", None)],
        ["menu is_checked", "plugin:menu|is_checked", {"rid": 6}, ("resolved", True)],
        ["menu set_checked", "plugin:menu|set_checked", {"rid": 6, "checked": False}, ("resolved", None)],
        ["menu set_icon", "plugin:menu|set_icon", {"rid": 7, "icon": 2}, ("resolved", None)],
        ["menu popup", "plugin:menu|popup", {"rid": 4, "window": "nowhere"}, ("rejected", "window nowhere not found")],
        ["menu create_default", "plugin:menu|create_default", {},
         ("rejected", UNSUPPORTED.format("menu|create_default"))],
        ["menu set_as_app_menu", "plugin:menu|set_as_app_menu", {"rid": 4},
         ("rejected", UNSUPPORTED.format("menu|set_as_app_menu"))],
        ["menu set_as_window_menu", "plugin:menu|set_as_window_menu", {"rid": 4},
         ("rejected", 'the menu of window "main" is the program\'s: a page cannot set it')],
        ["menu set_as_windows_menu_for_nsapp", "plugin:menu|set_as_windows_menu_for_nsapp", {"rid": 8},
         ("rejected", UNSUPPORTED.format("menu|set_as_windows_menu_for_nsapp"))],
        ["menu set_as_help_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp", {"rid": 8},
         ("rejected", UNSUPPORTED.format("menu|set_as_help_menu_for_nsapp"))],
        ["tray new", "plugin:tray|new", {"options": {"id": "page-tray", "icon": 1, "menu": [4, "Menu"]}},
         ("resolved", [9, "page-tray"])],
        ["tray get_by_id", "plugin:tray|get_by_id", {"id": "page-tray"}, ("resolved", 9)],
        ["tray get_by_id program", "plugin:tray|get_by_id", {"id": program_tray}, ("resolved", None)],
        ["tray remove_by_id program", "plugin:tray|remove_by_id", {"id": program_tray},
         ("rejected", f"no tray icon with id {program_tray} made by this page")],
        ["tray set_icon", "plugin:tray|set_icon", {"rid": 9, "icon": 2}, ("resolved", None)],
        ["tray set_menu", "plugin:tray|set_menu", {"rid": 9, "menu": None}, ("resolved", None)],
        ["tray set_tooltip", "plugin:tray|set_tooltip", {"rid": 9, "tooltip": "tip"}, ("resolved", None)],
        ["tray set_title", "plugin:tray|set_title", {"rid": 9, "title": "title"}, ("resolved", None)],
        ["tray set_visible", "plugin:tray|set_visible", {"rid": 9, "visible": False}, ("resolved", None)],
        ["tray set_show_menu_on_left_click", "plugin:tray|set_show_menu_on_left_click", {"rid": 9, "onLeft": False},
         ("resolved", None)],
        ["tray set_temp_dir_path", "plugin:tray|set_temp_dir_path", {"rid": 9, "path": "/tmp"},
         ("rejected", UNSUPPORTED.format("tray|set_temp_dir_path"))],
        ["tray set_icon_as_template", "plugin:tray|set_icon_as_template", {"rid": 9, "asTemplate": True},
         ("rejected", UNSUPPORTED.format("tray|set_icon_as_template"))],
        ["tray set_icon_with_as_template", "plugin:tray|set_icon_with_as_template",
         {"rid": 9, "icon": 1, "asTemplate": True}, ("rejected", UNSUPPORTED.format("tray|set_icon_with_as_template"))],
        ["tray remove_by_id", "plugin:tray|remove_by_id", {"id": "page-tray"}, ("resolved", None)],
        ["resources close", "plugin:resources|close", {"rid": 1}, ("resolved", None)],
        ["resources close again", "plugin:resources|close", {"rid": 1}, ("rejected", "resource id 1 not found")],
    ]


NO_NOTIFICATIONS = "showing a notification is unsupported on this platform: "


def notification_calls():
    """Every notification key. This desktop has no session bus, so no notification service: showing one is
    refused; what the page registers (action types, channels, listeners) is kept all the same."""
    channel = {"id": "chat", "name": "Chat", "importance": 3}
    calls = [
        ["is_permission_granted", {}, ("resolved", True)],
        ["request_permission", {}, ("resolved", "granted")],
        ["permission_state", {}, ("resolved", "granted")],
        ["check_permissions", {}, ("resolved", {"display": "granted"})],
        ["notify", {"options": {"title": "Hi", "body": "there"}}, ("rejected-prefix", NO_NOTIFICATIONS)],
        ["show", {"options": {"title": "Hi"}}, ("rejected-prefix", NO_NOTIFICATIONS)],
        ["batch", {"notifications": [{"title": "a"}, {"title": "b"}]}, ("rejected-prefix", NO_NOTIFICATIONS)],
        ["get_pending", {}, ("resolved", [])],
        ["cancel", {"notifications": [1]}, ("resolved", None)],
        ["get_active", {}, ("resolved", [])],
        ["remove_active", {}, ("resolved", None)],
        ["register_action_types", {"types": [{"id": "t", "actions": [{"id": "a", "title": "A"}]}]},
         ("resolved", None)],
        ["create_channel", channel, ("resolved", None)],
        ["list_channels", {}, ("resolved", [channel])],
        ["delete_channel", {"id": "chat"}, ("resolved", None)],
        ["register_listener", {"event": "actionPerformed", "handler": 1}, ("resolved", None)],
        ["remove_listener", {"event": "actionPerformed", "channelId": 1}, ("resolved", None)],
    ]
    return [["notification " + name, "plugin:notification|" + name, args, want] for name, args, want in calls]


def matches(got, want):
    if want[0] == "rejected-prefix":
        return got is not None and got[0] == "rejected" and got[1].startswith(want[1])
    return got == tuple(want)


def call_results(web, calls):
    """{name: (outcome, value)} of [name, command, args] calls made by the page in turn."""
    web.instruct({"kind": "calls", "calls": [call[:3] for call in calls]})
    return {r["name"]: (r["outcome"], r.get("value")) for r in web.next_report("results", 60)["results"]}


def run_calls(web, calls):
    seen = call_results(web, calls)
    problems = [f"  {name}: expected {want!r}, got {seen.get(name)!r}" for name, _, _, want in calls
                if not matches(seen.get(name), want)]
    if problems:
        raise AssertionError("page results differ:\n" + "\n".join(problems))


def case_resource_commands(desktop, web, icons):
    desktop.start_app()
    web.next_report("ready", 60)
    # The program's own tray icon is the tray layer's first: "<process id>-0".
    run_calls(web, resource_calls(icons, f"{desktop.app.pid}-0") + notification_calls())


def menu_windows(desktop, known):
    return [w for w in desktop.windows_of(desktop.app) if w not in known]


def shown_menu(web):
    popped = web.next_report("menu-shown", 30)["popped"]
    assert popped["outcome"] == "resolved", popped


def case_page_menu(desktop, web, icons):
    desktop.start_app()
    web.next_report("ready", 60)
    main = desktop.main_window()
    known = set(desktop.windows_of(desktop.app))
    # Clicks in the window first, so that the menu opens where the pointer is not.
    desktop.xdotool("mousemove", "--window", str(main), "300", "300", "click", "1")
    web.instruct({"kind": "menu"})
    shown_menu(web)
    # The first item, clicked with the mouse: it reaches the item's action with its id.
    def placed_menu():
        for window in menu_windows(desktop, known):
            geometry = dict(line.split("=", 1)
                            for line in desktop.xdotool("getwindowgeometry", "--shell", str(window)).split())
            if int(geometry["X"]) >= 0 and int(geometry["Y"]) >= 0 and int(geometry["HEIGHT"]) > 20:
                return int(geometry["X"]), int(geometry["Y"])
        return None
    x, y = wait_until(placed_menu, 20, "the page's menu")
    desktop.xdotool("mousemove", str(x + 30), str(y + 14), "click", "1")
    assert web.next_report("menu-action", 20)["id"] == "first"
    wait_until(lambda: not menu_windows(desktop, known), 20, "the menu to close")

    # The check item, by keyboard: its mark flips when it is activated.
    web.instruct({"kind": "popup-again"})
    shown_menu(web)
    wait_until(lambda: menu_windows(desktop, known), 20, "the page's menu again")
    desktop.xdotool("key", "Down", "Down", "Return")
    assert web.next_report("menu-action", 20)["id"] == "check"
    web.instruct({"kind": "checked"})
    assert web.next_report("checked", 20)["checked"] is True


def page_tray_icon(desktop, title):
    """The page's tray icon (its plug window carries its title) with a size: its centre."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=desktop.env,
                             capture_output=True, text=True, timeout=20).stdout.split()
        for window in out:
            geometry = dict(line.split("=", 1) for line in desktop.xdotool("getwindowgeometry", "--shell",
                                                                             window).split())
            if int(geometry["WIDTH"]) >= 16:
                return int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(
                    geometry["HEIGHT"]) // 2
        return None
    return find


def case_page_tray(desktop, web, icons):
    desktop.start_app()
    web.next_report("ready", 60)
    title = "e2e page tray"
    web.instruct({"kind": "tray", "icon": os.path.join(icons, "32x32.png"), "title": title})
    made = web.next_report("tray-made", 30)["tray"]
    assert made["outcome"] == "resolved", made
    x, y = wait_until(page_tray_icon(desktop, title), 30, "the page's tray icon in trayer")
    known = set(desktop.windows_of(desktop.app))

    # A left click: the press and the release reach the page's action; no menu (menuOnLeftClick is off).
    desktop.xdotool("mousemove", str(x), str(y), "click", "1")
    events = [web.next_report("tray-event", 20)["event"] for _ in range(2)]
    assert [(e["type"], e["button"], e["buttonState"], e["id"]) for e in events] == [
        ("Click", "Left", "Down", made["value"]), ("Click", "Left", "Up", made["value"])], events

    # A right click opens the page's menu; its item reaches the item's action.
    desktop.xdotool("mousemove", str(x), str(y), "click", "3")
    wait_until(lambda: menu_windows(desktop, known), 20, "the page tray's menu")
    desktop.xdotool("key", "Down", "Return")
    assert web.next_report("menu-action", 20)["id"] == "tray-item"

    # The page's icon goes with its document.
    web.instruct({"kind": "reload"})
    web.next_report("ready", 60)
    wait_until(lambda: page_tray_icon(desktop, title)() is None, 20, "the page's tray icon to go")


def notification(web, command, args):
    """One notification command of the page: its (outcome, value)."""
    return call_results(web, [["call", "plugin:notification|" + command, args]])["call"]


def active_ids(web):
    outcome, value = notification(web, "get_active", {})
    assert outcome == "resolved", value
    return [open_one["id"] for open_one in value]


def case_notifications(desktop, web, icons):
    """Against dunst on the desktop's own session bus."""
    desktop.start_app()
    web.next_report("ready", 60)
    web.instruct({"kind": "notification-listen"})
    web.next_report("notification-listening", 30)
    message = {"id": 7, "title": "Hello", "body": "from the page", "actionTypeId": "message", "channelId": "chat"}
    run_calls(web, [
        ["types", "plugin:notification|register_action_types",
         {"types": [{"id": "message", "actions": [{"id": "reply", "title": "Reply"}, {"id": "read", "title": "Read"}]}]},
         ("resolved", None)],
        ["channel", "plugin:notification|create_channel", {"id": "chat", "name": "Chat"}, ("resolved", None)],
        ["notify", "plugin:notification|notify", {"options": message}, ("resolved", None)],
        ["active", "plugin:notification|get_active", {},
         ("resolved", [{"id": 7, "title": "Hello", "body": "from the page", "actionTypeId": "message",
                        "groupSummary": False, "data": {}, "extra": {}, "attachments": []}])],
    ])
    assert web.next_report("notification-shown", 20)["notification"] == message
    wait_until(lambda: desktop.dunstctl("count", "displayed") == "1", 20, "dunst to show the notification")

    # The user picks "Read" in dunst's context menu: the page's action listener hears it.
    with open(desktop.pick_action, "w") as f:
        f.write("Read")
    desktop.dunstctl("context")
    assert web.next_report("notification-action", 20)["payload"] == {"actionId": "read", "notification": message}

    # Closed in dunst: no longer active.
    desktop.dunstctl("close-all")
    wait_until(lambda: active_ids(web) == [], 20, "the closed notification to leave the active list")

    # Removed by the page: closed in dunst.
    assert notification(web, "notify", {"options": {"id": 9, "title": "Nine"}}) == ("resolved", None)
    assert notification(web, "notify", {"options": {"id": 10, "title": "Ten"}}) == ("resolved", None)
    wait_until(lambda: desktop.dunstctl("count", "displayed") == "2", 20, "dunst to show two notifications")
    assert active_ids(web) == [9, 10]
    assert notification(web, "remove_active", {"notifications": [{"id": 9}]}) == ("resolved", None)
    assert active_ids(web) == [10]
    wait_until(lambda: desktop.dunstctl("count", "displayed") == "1", 20, "dunst to close the removed one")

    # The service goes away: so does what it showed, and showing fails until one is back.
    desktop.notifications.terminate()
    desktop.notifications.wait(timeout=20)
    wait_until(lambda: active_ids(web) == [], 20, "the notifications of the ended service to go")
    outcome, text = notification(web, "notify", {"options": {"title": "Nobody"}})
    assert outcome == "rejected" and text.startswith(NO_NOTIFICATIONS + "the session bus has no notification "
                                                     "service"), (outcome, text)


CASES = {
    "resource-commands": (case_resource_commands, False, False),
    "page-menu": (case_page_menu, False, False),
    "page-tray": (case_page_tray, True, False),
    "notifications": (case_notifications, False, True),
}


def main():
    program, port, case, icons = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    run, with_tray, with_notifications = CASES[case]
    # The notification listeners' reports come before the answers of the calls that raise them.
    web = WebApp(port, page="resources_page.html", keep_reports=with_notifications)
    return run_case(case, program, web, lambda desktop: run(desktop, web, icons), with_tray=with_tray,
                    with_notifications=with_notifications)


if __name__ == "__main__":
    sys.exit(main())
