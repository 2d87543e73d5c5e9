/*
 * Keeps each page document's images, menus, menu items and tray icons under numeric rids, with
 * per-document limits on count, image bytes and tray icons. document() creates a document on first
 * use and end() empties it. add() and close() keep the image-byte and tray counters in step with
 * the map. menu_to_show flattens a menu tree into the shown Menu and fills a map from each shown
 * item's string id back to its node.
 */
#include "resource_table.hpp"

#include <type_traits>

namespace fw::detail {

std::string_view kind_name(MenuNode::Kind kind) {
    switch (kind) {
        case MenuNode::Kind::Menu:
            return "Menu";
        case MenuNode::Kind::Submenu:
            return "Submenu";
        case MenuNode::Kind::Item:
            return "MenuItem";
        case MenuNode::Kind::Check:
            return "Check";
        case MenuNode::Kind::Icon:
            return "Icon";
        case MenuNode::Kind::Predefined:
            return "Predefined";
    }
    // Reached only for a value outside the listed enumerators.
    return "MenuItem";
}

namespace {

MenuItem::Kind shown_kind(MenuNode::Kind kind) {
    switch (kind) {
        case MenuNode::Kind::Check:
            return MenuItem::Kind::Check;
        case MenuNode::Kind::Predefined:  // the only predefined item there is: the separator
            return MenuItem::Kind::Separator;
        case MenuNode::Kind::Menu:
        case MenuNode::Kind::Submenu:
            return MenuItem::Kind::Submenu;
        case MenuNode::Kind::Item:
        case MenuNode::Kind::Icon:
            return MenuItem::Kind::Normal;
    }
    return MenuItem::Kind::Normal;
}

// Ids are the preorder count across the whole tree: root items [A, Sub[B, C], D] get "0", "1",
// "2", "3", "4". Root items are at depth 0, so kMaxMenuDepth levels of submenus pass. The item cap
// counts every node, submenu items included, and is checked before each node is added.
Status unfold(const std::vector<std::shared_ptr<MenuNode>>& nodes, std::size_t depth, ShownItems& shown,
              std::vector<MenuItem>& into) {
    if (depth > ResourceTable::kMaxMenuDepth) {
        return Error{"menu nests deeper than " + std::to_string(ResourceTable::kMaxMenuDepth) + " submenus"};
    }
    for (const std::shared_ptr<MenuNode>& node : nodes) {
        if (shown.size() >= ResourceTable::kMaxShownItems) {
            return Error{"menu shows more than " + std::to_string(ResourceTable::kMaxShownItems) +
                         " items with its submenus"};
        }
        MenuItem item;
        item.id = std::to_string(shown.size());
        shown.emplace(item.id, node);
        item.text = node->text;
        item.enabled = node->enabled;
        item.kind = shown_kind(node->kind);
        item.checked = node->checked;
        item.accelerator = node->accelerator;
        item.icon = node->icon;
        if (node->holds_items()) {
            // Children fill item.items before the item is moved into its parent's list.
            if (Status inner = unfold(node->items, depth + 1, shown, item.items); !inner) {
                return inner;
            }
        }
        into.push_back(std::move(item));
    }
    return ok();
}

std::uint64_t image_bytes_of(const Resource& resource) {
    if (const auto* image = std::get_if<std::shared_ptr<const Image>>(&resource)) {
        return (*image)->rgba.size();
    }
    return 0;
}

bool is_tray(const Resource& resource) {
    return std::holds_alternative<std::shared_ptr<PageTray>>(resource);
}

}  // namespace

Result<Menu> menu_to_show(const MenuNode& root, ShownItems& shown) {
    // Clearing first restarts ids at "0"; on failure the map is cleared again so no half-built ids
    // remain.
    shown.clear();
    Menu menu;
    if (Status unfolded = unfold(root.items, 0, shown, menu.items); !unfolded) {
        shown.clear();
        return unfolded.error();
    }
    return menu;
}

Result<std::shared_ptr<ResourceTable::Document>> ResourceTable::document(DocumentId id) {
    if (id == DocumentId::none) {
        return Error{
            "images, menus and tray icons belong to a page's document, and this call comes from none"};
    }
    // operator[] adds an empty slot for a new id, which is then filled, so the same id keeps
    // returning the same document until end().
    std::shared_ptr<Document>& document = documents_[id];
    if (!document) {
        document = std::make_shared<Document>();
    }
    return document;
}

void ResourceTable::end(DocumentId id) {
    auto it = documents_.find(id);
    if (it == documents_.end()) {
        return;
    }
    // The entry leaves the map before anything is destroyed, so a later document(id) starts a
    // fresh document, while holders of the old shared_ptr keep an emptied one.
    std::shared_ptr<Document> document = std::move(it->second);
    documents_.erase(it);
    // The open menu first, then the rest (tray icons leave the notification area as they go).
    document->popup.reset();
    document->resources.clear();
}

Result<Rid> ResourceTable::add(Document& document, Resource resource) {
    // Every limit is checked before anything changes, so a rejected add leaves the counters and
    // the map as they were.
    if (document.resources.size() >= kMaxResources) {
        return Error{"too many resources: a page holds at most " + std::to_string(kMaxResources) +
                     " images, menus, menu items and tray icons (close some with resources.close)"};
    }
    const std::uint64_t bytes = image_bytes_of(resource);
    if (document.image_bytes + bytes > kMaxImageBytes) {
        return Error{"too many image bytes: a page holds at most " + std::to_string(kMaxImageBytes >> 20) +
                     " MiB of images"};
    }
    if (is_tray(resource) && document.tray_icons >= kMaxTrayIcons) {
        return Error{"too many tray icons: a page holds at most " + std::to_string(kMaxTrayIcons)};
    }
    // next_rid reaching 0 means the counter has wrapped; rids are never reused within a document.
    if (document.next_rid == 0) {
        return Error{"no resource ids left"};
    }
    const Rid rid = document.next_rid++;
    document.image_bytes += bytes;
    document.tray_icons += is_tray(resource) ? 1 : 0;
    document.resources.emplace(rid, std::move(resource));
    return rid;
}

Status ResourceTable::close(Document& document, Rid rid) {
    auto it = document.resources.find(rid);
    if (it == document.resources.end()) {
        return Error{not_found_text(rid)};
    }
    // The counters drop by exactly what add() added for this resource, keeping them equal to the
    // sums over the map.
    document.image_bytes -= image_bytes_of(it->second);
    document.tray_icons -= is_tray(it->second) ? 1 : 0;
    document.resources.erase(it);
    return ok();
}

std::string ResourceTable::not_found_text(Rid rid) {
    return "resource id " + std::to_string(rid) + " not found";
}

}  // namespace fw::detail
