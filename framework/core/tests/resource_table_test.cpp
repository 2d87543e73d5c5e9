/*
 * Tests the per-document table behind the image, menu, tray and resources commands, driven through
 * a fake world. Each page token gets its own table of rids, and the table caps resources overall,
 * tray icons, menu items and submenu depth. A menu that fails part-way releases what it made, and
 * a new page load frees everything. The fixture grants the commands, starts the app, and sends
 * each call through `world->call` with a token. `value` and `error` check whether the answer
 * resolved or was rejected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_fixture.hpp"
#include "resource_table.hpp"

namespace fw::testing {
namespace {

using nlohmann::json;

// The origin of every call, and of the page load `reload` starts.
constexpr const char* kLocal = "https://app.test/";

// Pages of app.test with every image, menu, tray and resources command granted.
struct Resources : ::testing::Test {
    void SetUp() override {
        // Keys take the form "plugin:<plugin>|<command>"; close needs only the resources key.
        std::vector<std::string> keys = {"plugin:resources|close"};
        for (const char* command : {"new", "from_bytes", "from_path", "rgba", "size"}) {
            keys.push_back(std::string("plugin:image|") + command);
        }
        for (const char* command : {"append",
                                    "create_default",
                                    "get",
                                    "insert",
                                    "is_checked",
                                    "is_enabled",
                                    "items",
                                    "new",
                                    "popup",
                                    "prepend",
                                    "remove",
                                    "remove_at",
                                    "set_accelerator",
                                    "set_as_app_menu",
                                    "set_as_window_menu",
                                    "set_checked",
                                    "set_enabled",
                                    "set_icon",
                                    "set_text",
                                    "text"}) {
            keys.push_back(std::string("plugin:menu|") + command);
        }
        for (const char* command : {"get_by_id", "new", "remove_by_id", "set_icon", "set_menu",
                                    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}) {
            keys.push_back(std::string("plugin:tray|") + command);
        }
        // The authority is set on the context before `start`, so the app is built with these
        // grants.
        Context context = make_context();
        context.authority = make_authority(keys);
        app.emplace(start(AppBuilder(), world, std::move(context)));
    }

    // The token picks the document: "page" by default, while other strings such as "other page" or
    // "trays" act as separate documents with tables of their own.
    Answer call(const std::string& command, const json& args, const std::string& token = "page") {
        return world->call("main", request(command, args), kLocal, page_key(), token);
    }

    // On a rejection this records the failure and returns null JSON, so the test goes on.
    json value(const std::string& command, const json& args, const std::string& token = "page") {
        const Answer answer = call(command, args, token);
        EXPECT_EQ(answer.kind, Answer::Kind::Resolved) << command << ": " << answer.text;
        return answer.kind == Answer::Kind::Resolved ? json::parse(answer.text) : json();
    }

    // The text is returned even when the call resolved, so a mismatch shows what came back.
    std::string error(const std::string& command, const json& args, const std::string& token = "page") {
        const Answer answer = call(command, args, token);
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << command << ": " << answer.text;
        return answer.text;
    }

    // A new page replaces the window's documents.
    void reload() { world->window("main")->host->page_load("main", {PageLoadEvent::Kind::Started, kLocal}); }

    // The world is shared with the app, and the app is optional so it can be built in SetUp once
    // the context exists.
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
};

// A 2 x 1 image needs 2 * 1 * 4 = 8 bytes of rgba.
TEST_F(Resources, ImagesAreBoundedAndAnsweredFromTheDocumentsTable) {
    const json rid =
        value("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    EXPECT_EQ(value("plugin:image|size", {{"rid", rid}}), json({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(value("plugin:image|rgba", {{"rid", rid}}), json({1, 2, 3, 4, 5, 6, 7, 8}));

    // Bytes are decoded off the event loop; only PNG and ICO bytes are taken.
    const json png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 9, 9, 9, 9, 8, 8, 8, 8};
    // The eight-byte PNG signature comes first; the eight bytes after it read back as the image's
    // rgba.
    const json decoded = value("plugin:image|from_bytes", {{"bytes", png}});
    EXPECT_EQ(value("plugin:image|rgba", {{"rid", decoded}}), json({9, 9, 9, 9, 8, 8, 8, 8}));

    // Each row is refused: 3 bytes where 8 are expected; 4096 * 4096 = 16777216 pixels, over the
    // 4194304 cap, and refused by size although the rgba is empty; 256, which is not a byte; and a
    // width of 0.
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}},
         "invalid args `rgba` for command `new`: expected 8 bytes (width * height * 4), got 3"},
        {{{"rgba", json::array()}, {"width", 4096}, {"height", 4096}},
         "image too large: 4096 x 4096 pixels, at most 4194304"},
        {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: expected an array of bytes"},
        {{{"rgba", json::array()}, {"width", 0}, {"height", 1}},
         "invalid args `width` for command `new`: expected a size of at least 1 pixel"},
    };
    for (const auto& [args, text] : refused) {
        EXPECT_EQ(error("plugin:image|new", args), text);
    }
    EXPECT_EQ(error("plugin:image|from_bytes", {{"bytes", {'G', 'I', 'F', '8', '9', 'a'}}}),
              "unsupported image format: expected the bytes of a PNG or ICO image");
    EXPECT_EQ(error("plugin:image|from_path", {{"path", "relative.png"}}),
              "image path must be absolute: relative.png");
    // Only the message prefix is checked, since the rest depends on the system's error for the
    // missing file.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "chorvo-no-such-image.png").string();
    EXPECT_EQ(error("plugin:image|from_path", {{"path", missing}}).rfind("failed to read image file", 0), 0u);

    // Another document has a table of its own; close releases one rid.
    EXPECT_EQ(error("plugin:image|size", {{"rid", rid}}, "other page"), "resource id 1 not found");
    // Close resolves to null. After it the rid is unknown, and a second close of it is rejected as
    // well.
    EXPECT_EQ(value("plugin:resources|close", {{"rid", rid}}), json(nullptr));
    EXPECT_EQ(error("plugin:image|size", {{"rid", rid}}), "resource id 1 not found");
    EXPECT_EQ(error("plugin:resources|close", {{"rid", rid}}), "resource id 1 not found");
}

// Fills the document to `kMaxResources`, the 1024 the message names.
TEST_F(Resources, ADocumentHoldsABoundedNumberOfResources) {
    for (std::size_t i = 0; i < detail::ResourceTable::kMaxResources; ++i) {
        ASSERT_EQ(call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}}).kind,
                  Answer::Kind::Resolved);
    }
    EXPECT_EQ(
        error("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}}),
        "too many resources: a page holds at most 1024 images, menus, menu items and tray icons (close some "
        "with resources.close)");
    // Closing one makes room again; another document is not affected.
    value("plugin:resources|close", {{"rid", 5}});
    // Closing rid 5 makes room for exactly one more, and the other page's table is untouched.
    value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}});
    value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}}, "other page");

    // "trays" is a fresh document, so the 1024 cap does not interfere; tray icons have a cap of 8
    // of their own.
    for (int i = 0; i < 8; ++i) {
        value("plugin:tray|new", json::object(), "trays");
    }
    EXPECT_EQ(error("plugin:tray|new", json::object(), "trays"),
              "too many tray icons: a page holds at most 8");
}

TEST_F(Resources, MenusRefuseCyclesDeepNestingAndTooManyItems) {
    // `menu|new` answers with an array whose first element is the rid.
    const json menu = value("plugin:menu|new", {{"kind", "Menu"}})[0];
    json outer = value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "0"}}}})[0];
    // Items are given as [rid, kind] pairs.
    value("plugin:menu|append", {{"rid", menu}, {"items", {{outer, "Submenu"}}}});
    EXPECT_EQ(error("plugin:menu|append", {{"rid", outer}, {"items", {{outer, "Submenu"}}}}),
              "a submenu cannot hold itself");
    EXPECT_EQ(error("plugin:menu|append", {{"rid", outer}, {"items", {{menu, "Menu"}}}}),
              "a menu cannot be an item of another menu: make a submenu");

    // A chain of submenus: the eighth level fits below a fresh submenu, the ninth does not.
    json chain = value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "leaf"}}}})[0];
    // The leaf plus seven wrappers make eight nested submenus.
    for (int level = 1; level < 8; ++level) {
        const json next = value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "x"}}}})[0];
        value("plugin:menu|append", {{"rid", next}, {"items", {{chain, "Submenu"}}}});
        chain = next;
    }
    const json top = value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "top"}}}})[0];
    // `top` holds the eight below it and is accepted; `deeper` would hold nine.
    value("plugin:menu|append", {{"rid", top}, {"items", {{chain, "Submenu"}}}});
    const json deeper = value("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "deeper"}}}})[0];
    EXPECT_EQ(error("plugin:menu|append", {{"rid", deeper}, {"items", {{top, "Submenu"}}}}),
              "menu nests deeper than 8 submenus");

    // The same item repeated 257 times counts 257 times against the cap of 256.
    const json item = value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "i"}}}})[0];
    json many = json::array();
    for (int i = 0; i < 257; ++i) {
        many.push_back({item, "MenuItem"});
    }
    EXPECT_EQ(error("plugin:menu|append", {{"rid", menu}, {"items", many}}),
              "too many menu items: a menu or submenu holds at most 256");

    // Only that some error text comes back is checked for the unknown key.
    EXPECT_EQ(error("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nothing"}}}})
                  .empty(),
              false);
    EXPECT_EQ(error("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Quit"}}}}),
              "the predefined menu item \"Quit\" is unsupported on this platform");
}

TEST_F(Resources, AMenuThatFailsPartWayReleasesWhatWasMadeForIt) {
    // Two items and a submenu with an item are made before the last option fails.
    const json nested = {{{"text", "a"}},
                         {{"text", "b"}, {"items", {{{"text", "c"}}}}},
                         {{"text", "d"}, {"accelerator", "Ctrl+Nothing"}}};
    // The list makes a, b, b's submenu and c before d's accelerator fails. Both `menu|new` with
    // this list and `menu|append` of it fail with the same text.
    const json kept = value("plugin:menu|new", {{"kind", "Menu"}})[0];
    const std::string failed = error("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", nested}}}});
    EXPECT_NE(failed.find("Nothing"), std::string::npos) << failed;
    EXPECT_EQ(error("plugin:menu|append", {{"rid", kept}, {"items", nested}}), failed);
    // Nothing but the first menu is left: the next rid after the failed calls' is the only other one.
    const json next = value("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "e"}}}})[0];
    // Every rid between `kept` and `next` is unknown, so everything made for the failed calls was
    // released.
    for (std::uint32_t rid = kept.get<std::uint32_t>() + 1; rid < next.get<std::uint32_t>(); ++rid) {
        EXPECT_EQ(error("plugin:resources|close", {{"rid", rid}}),
                  "resource id " + std::to_string(rid) + " not found");
    }
    // `next` lies more than four past `kept`, so the failed calls used up rids and those rids are
    // not handed out again.
    EXPECT_GT(next.get<std::uint32_t>(), kept.get<std::uint32_t>() + 4);
    // The failed append left `kept` empty rather than half filled.
    EXPECT_EQ(value("plugin:menu|items", {{"rid", kept}}), json::array());
}

TEST_F(Resources, APoppedUpItemReachesThePageAndACheckItemFlips) {
    // Handler 77 is the callback number in delivered messages. `checked` makes an item Check, and
    // `items` makes a submenu.
    const json menu = value("plugin:menu|new",
                            {{"kind", "Menu"},
                             {"handler", 77},
                             {"options",
                              {{"items",
                                {{{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}},
                                 {{"item", "Separator"}},
                                 {{"id", "mute"}, {"text", "Mute"}, {"checked", false}},
                                 {{"text", "More"}, {"items", {{{"id", "deep"}, {"text", "Deep"}}}}}}}}}});
    // The position is given as a Logical point.
    value("plugin:menu|popup", {{"rid", menu[0]}, {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}});
    ASSERT_EQ(world->popups.size(), 1u);
    const FakePopup& popup = world->popups[0];
    ASSERT_EQ(popup.menu.items.size(), 4u);
    EXPECT_EQ(popup.menu.items[0].accelerator, "CmdOrCtrl+S");
    EXPECT_EQ(popup.menu.items[1].kind, MenuItem::Kind::Separator);
    EXPECT_EQ(popup.menu.items[2].kind, MenuItem::Kind::Check);
    ASSERT_EQ(popup.menu.items[3].items.size(), 1u);
    EXPECT_EQ(popup.at->x, 10);

    // Activating an item, even one inside a submenu, sends the item's id as the payload.
    // `delivered` flushes what is queued for window "main".
    popup.on_activate(MenuEvent{popup.menu.items[3].items[0].id});
    world->delivered("main");
    popup.on_activate(MenuEvent{popup.menu.items[2].id});
    world->delivered("main");
    EXPECT_EQ(world->document("page").delivered,
              (std::vector<std::string>{R"({"callback":77,"payload":"deep"})",
                                        R"({"callback":77,"payload":"mute"})"}));
    // `menu|get` answers with [rid, id, kind]. The activation has flipped mute to checked.
    const json mute = value("plugin:menu|get", {{"rid", menu[0]}, {"id", "mute"}});
    EXPECT_EQ(mute[1], "mute");
    EXPECT_EQ(mute[2], "Check");
    EXPECT_EQ(value("plugin:menu|is_checked", {{"rid", mute[0]}}), true);

    // The program's menus are not the page's to set.
    EXPECT_EQ(error("plugin:menu|set_as_window_menu", {{"rid", menu[0]}}),
              "the menu of window \"main\" is the program's: a page cannot set it");
    // The app menu is unsupported on this platform.
    EXPECT_EQ(error("plugin:menu|set_as_app_menu", {{"rid", menu[0]}}),
              "menu|set_as_app_menu is unsupported on this platform");
}

TEST_F(Resources, EverythingGoesWhenTheDocumentEnds) {
    const json menu =
        value("plugin:menu|new",
              {{"kind", "Menu"}, {"handler", 5}, {"options", {{"items", {{{"id", "a"}, {"text", "A"}}}}}}});
    // The tray answer holds the rid first and the id second; the tray uses handler 6 and the menu
    // uses handler 5.
    const json tray =
        value("plugin:tray|new", {{"options", {{"id", "mine"}, {"menu", menu}}}, {"handler", 6}});
    EXPECT_EQ(tray[1], "mine");
    value("plugin:menu|popup", {{"rid", menu[0]}});
    ASSERT_EQ(world->tray_icons.size(), 1u);
    // The world holds weak pointers, so a later expiry shows that the app has let go of the icon.
    std::shared_ptr<FakeTrayIcon> icon = world->tray_icons[0].lock();
    ASSERT_TRUE(icon && icon->options.menu);

    // Icon events and the tray menu's items reach the page.
    icon->options.on_icon_event(TrayIconEvent{
        TrayIconEvent::Kind::Click, "mine", MouseButton::Left, MouseButtonState::Up, {3, 4}, {}});
    world->delivered("main");
    icon->options.on_menu_event(MenuEvent{icon->options.menu->items[0].id});
    world->delivered("main");
    const auto delivered = world->document("page").delivered;
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(json::parse(delivered[0])["payload"]["type"], "Click");
    EXPECT_EQ(json::parse(delivered[0])["payload"]["buttonState"], "Up");
    // Items of the tray's menu are delivered with the menu's handler 5, not the tray's 6.
    EXPECT_EQ(delivered[1], R"({"callback":5,"payload":"a"})");

    // Only the document's own icons can be found or removed by id.
    EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "mine"}}), tray[0]);
    EXPECT_EQ(value("plugin:tray|get_by_id", {{"id", "mine"}}, "other page"), json(nullptr));
    EXPECT_EQ(error("plugin:tray|remove_by_id", {{"id", "mine"}}, "other page"),
              "no tray icon with id mine made by this page");
    EXPECT_EQ(error("plugin:tray|set_temp_dir_path", {{"rid", tray[0]}, {"path", "/tmp"}}),
              "tray|set_temp_dir_path is unsupported on this platform");

    // The test's own reference is dropped first, so expiry depends only on the app.
    icon.reset();
    // The new page load ends the documents: the icon and the open popup expire, and the menu rid
    // is unknown to the next page.
    reload();
    EXPECT_TRUE(world->tray_icons[0].expired());
    EXPECT_TRUE(world->popups[0].open.expired());
    EXPECT_EQ(error("plugin:menu|items", {{"rid", menu[0]}}, "next page"),
              "resource id " + menu[0].dump() + " not found");
}

}  // namespace
}  // namespace fw::testing
