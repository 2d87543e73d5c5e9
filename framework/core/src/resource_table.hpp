#pragma once

// What pages made with the image, menu and tray commands, held per document: the page holds resource ids
// (rids) into its document's table, `resources|close` releases one, and the whole table goes when the
// document ends (as its listeners do). Every table is bounded; a request beyond a bound is refused with a
// text that names it. Event-loop thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/document.hpp"
#include "framework/image.hpp"
#include "framework/menu.hpp"
#include "framework/result.hpp"
#include "framework/tray.hpp"
#include "framework/unit.hpp"

namespace fw::detail {

using Rid = std::uint32_t;

// A menu, submenu or menu item that a page made. Menus and submenus hold their items; an item may sit in
// several menus at once, and stays in them when the page closes its rid.
struct MenuNode {
    enum class Kind { Menu, Submenu, Item, Check, Icon, Predefined };

    Kind kind = Kind::Item;
    std::string id;  // the page's id for the item (given, or the rid's text)
    std::string text;
    bool enabled = true;
    bool checked = false;     // Check
    std::string accelerator;  // as given (checked with parse_accelerator); empty for none
    std::shared_ptr<const Image> icon;
    std::vector<std::shared_ptr<MenuNode>> items;  // Menu, Submenu
    std::uint32_t handler = 0;                     // the page callback for activations; 0: none
    Rid rid = 0;                                   // its rid when last added to the table

    bool holds_items() const { return kind == Kind::Menu || kind == Kind::Submenu; }
};

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined": the page API's names of the kinds.
std::string_view kind_name(MenuNode::Kind kind);

// The item keys of a menu as it was last handed to the platform, for telling which node an activation names.
using ShownItems = std::map<std::string, std::weak_ptr<MenuNode>, std::less<>>;

// The menu as the platform shows it (submenus unfolded), with each item's key in `shown`. Fails when it
// nests deeper than kMaxMenuDepth or unfolds to more than kMaxShownItems items.
Result<Menu> menu_to_show(const MenuNode& root, ShownItems& shown);

// A tray icon that a page made.
struct PageTray {
    std::string id;
    std::shared_ptr<TrayIcon> icon;
    std::shared_ptr<MenuNode> menu;
    std::uint32_t handler = 0;  // the page callback for icon events; 0: none
    ShownItems shown;
};

using Resource =
    std::variant<std::shared_ptr<const Image>, std::shared_ptr<MenuNode>, std::shared_ptr<PageTray>>;

class ResourceTable {
  public:
    // Bounds per document.
    static constexpr std::size_t kMaxResources = 1024;
    static constexpr std::uint64_t kMaxImageBytes = 64ull << 20;  // RGBA bytes of all its images
    static constexpr std::size_t kMaxTrayIcons = 8;
    // Bounds per image and per menu.
    static constexpr std::uint64_t kMaxImagePixels = 4ull << 20;  // 16 MiB of RGBA
    static constexpr std::uint64_t kMaxEncodedImageBytes = 16ull << 20;
    static constexpr std::size_t kMaxMenuItems = 256;  // items of one menu or submenu
    static constexpr std::size_t kMaxMenuDepth = 8;    // submenus within submenus
    static constexpr std::size_t kMaxShownItems = 2048;
    static constexpr std::size_t kMaxTextBytes = 4096;  // a text, id, accelerator or tray tooltip

    struct Document {
        std::map<Rid, Resource> resources;
        Rid next_rid = 1;
        std::uint64_t image_bytes = 0;
        std::size_t tray_icons = 0;
        std::shared_ptr<void> popup;  // the document's open pop-up menu
    };

    ResourceTable() = default;
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // The document's table, made on first use. Work that finishes later holds it weakly: once the document
    // has ended its table is gone, and the work's result with it.
    [[nodiscard]] Result<std::shared_ptr<Document>> document(DocumentId id);
    // Drops everything the document made: images, menus, tray icons and its open pop-up menu.
    void end(DocumentId id);
    [[nodiscard]] std::size_t document_count() const { return documents_.size(); }

    // Adds the resource within the document's bounds; its rid.
    [[nodiscard]] static Result<Rid> add(Document& document, Resource resource);
    // Releases one resource (the page's `resources|close`).
    [[nodiscard]] static Status close(Document& document, Rid rid);

    template <typename T>
    [[nodiscard]] static Result<std::shared_ptr<T>> get(Document& document, Rid rid, std::string_view what) {
        auto it = document.resources.find(rid);
        if (it == document.resources.end()) {
            return Error{not_found_text(rid)};
        }
        if (auto* held = std::get_if<std::shared_ptr<T>>(&it->second)) {
            return *held;
        }
        return Error{"resource " + std::to_string(rid) + " is not " + std::string(what)};
    }

    static std::string not_found_text(Rid rid);

  private:
    std::map<DocumentId, std::shared_ptr<Document>> documents_;
};

}  // namespace fw::detail
