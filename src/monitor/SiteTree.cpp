/*
 * Builds and keeps a plain tree of regions and sites from a site table, with the same walking and
 * editing calls as the tree control. Nodes live in a map keyed by id, while roots_ and each node's
 * children hold ids in display order. Each node's pos mirrors its index in that list, so
 * nextSibling is one lookup, and every step that sorts or shrinks a sibling list renumbers it. Ids
 * count up from 1 and fill does not reset them, so NoTreeItem (0) never names an item and ids from
 * an earlier fill are not reused.
 */
#include "monitor/SiteTree.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "monitor/SiteTable.h"

namespace tavrel {

namespace {

// The tree control sorts by text without regard to case.
bool textBefore(const std::string& a, const std::string& b) {
    // Bytes go through unsigned char before tolower, since a negative char is undefined there.
    // Example: "alpha" comes before "Beta" here, though 'B' sorts before 'a' by plain byte value.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

void GetSelectedRecord(const SiteTree& tree, SiteTable& table) {
    uint32_t slot = 0;
    // A missing selection, or a selected item since removed, leaves the table's selected index as
    // it was.
    if (tree.selectedItemData(slot)) table.setSelectedIndex(slot);
}

std::unordered_map<uint32_t, std::vector<uint32_t>> SitesByRegionSlot(const SiteTable& table) {
    std::unordered_map<uint32_t, std::vector<uint32_t>> sitesOf;
    for (uint32_t s = 0; s < table.count(); ++s) {
        ConstSiteRecordRef site = table.record(s);
        // Keyed by the parent id as stored, with no check that it names a region; such sites form
        // an entry that fill never looks up. Slots in each list ascend because s does.
        if (site.isSite()) sitesOf[site.parentId()].push_back(s);
    }
    return sitesOf;
}

void InMemorySiteTree::fill(const SiteTable& table) {
    nodes_.clear();
    roots_.clear();
    selected_ = NoTreeItem;
    const auto sitesOf = SitesByRegionSlot(table);
    for (uint32_t r = 0; r < table.count(); ++r) {
        ConstSiteRecordRef region = table.record(r);
        if (!region.isRegion()) continue;
        // The item's image is the low four bits of the record's state, the same mask used wherever
        // an item is added.
        TreeItemId item = add(NoTreeItem, r, region.name(), region.state() & 15);
        auto it = sitesOf.find(r);
        if (it == sitesOf.end()) continue;
        for (uint32_t s : it->second) {
            ConstSiteRecordRef site = table.record(s);
            add(item, s, site.name(), site.state() & 15);
        }
        // Sorted once after all of the region's sites are in; the stable sort keeps slot order
        // among names that differ only in case.
        sortItems(nodes_[item].children);
    }
    sortItems(roots_);
}

TreeItemId InMemorySiteTree::add(TreeItemId parent, uint32_t slot, const std::string& text, uint8_t image) {
    TreeItemId id = nextId_++;
    Node n;
    n.slot = slot;
    n.text = text;
    n.image = image;
    n.parent = parent;
    // nodes_ is a std::map, so inserting the new node below leaves this reference to another
    // node's children valid.
    std::vector<TreeItemId>& siblings = parent == NoTreeItem ? roots_ : nodes_[parent].children;
    n.pos = siblings.size();
    nodes_[id] = n;
    siblings.push_back(id);
    return id;
}

void InMemorySiteTree::sortItems(std::vector<TreeItemId>& items) {
    std::stable_sort(items.begin(), items.end(), [this](TreeItemId a, TreeItemId b) {
        return textBefore(nodes_[a].text, nodes_[b].text);
    });
    renumber(items);
}

void InMemorySiteTree::renumber(const std::vector<TreeItemId>& items) {
    for (size_t i = 0; i < items.size(); ++i) nodes_[items[i]].pos = i;
}

const std::vector<TreeItemId>& InMemorySiteTree::siblingsOf(TreeItemId item) const {
    const Node& n = nodes_.at(item);
    return n.parent == NoTreeItem ? roots_ : nodes_.at(n.parent).children;
}

TreeItemId InMemorySiteTree::firstRoot() const {
    return roots_.empty() ? NoTreeItem : roots_.front();
}

TreeItemId InMemorySiteTree::firstChild(TreeItemId item) const {
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.children.empty()) return NoTreeItem;
    return it->second.children.front();
}

TreeItemId InMemorySiteTree::nextSibling(TreeItemId item) const {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return NoTreeItem;
    const std::vector<TreeItemId>& siblings = siblingsOf(item);
    // Example: an item at pos 2 of three siblings gives next 3, which is past the end, so
    // NoTreeItem.
    const size_t next = it->second.pos + 1;
    return next < siblings.size() ? siblings[next] : NoTreeItem;
}

TreeItemId InMemorySiteTree::parent(TreeItemId item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? NoTreeItem : it->second.parent;
}

bool InMemorySiteTree::itemData(TreeItemId item, uint32_t& slot) const {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return false;
    slot = it->second.slot;
    return true;
}

void InMemorySiteTree::setItemImage(TreeItemId item, uint8_t image) {
    auto it = nodes_.find(item);
    if (it != nodes_.end()) it->second.image = image;
}

void InMemorySiteTree::setItemText(TreeItemId item, const std::string& text) {
    auto it = nodes_.find(item);
    if (it != nodes_.end()) it->second.text = text;
}

bool InMemorySiteTree::selectedItemData(uint32_t& slot) const {
    return itemData(selected_, slot);
}

void InMemorySiteTree::addRecordItem(const SiteTable& table, uint32_t slot) {
    if (slot >= table.count()) return;
    ConstSiteRecordRef r = table.record(slot);
    if (r.isRegion()) {
        add(NoTreeItem, slot, r.name(), r.state() & 15);
        sortItems(roots_);
    } else if (r.isSite()) {
        // Only top-level items are searched: the site goes under the first region item whose slot
        // equals its parent id, and gets no item when none does.
        for (TreeItemId root : roots_) {
            if (nodes_[root].slot != r.parentId()) continue;
            add(root, slot, r.name(), r.state() & 15);
            sortItems(nodes_[root].children);
            return;
        }
    }
}

TreeItemId InMemorySiteTree::findBySlot(uint32_t slot) const {
    // A linear scan in id order, so with two items on one slot the lower id is found.
    for (const auto& [id, n] : nodes_)
        if (n.slot == slot) return id;
    return NoTreeItem;
}

void InMemorySiteTree::remove(TreeItemId item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return;
    // Loops over a copy, since each recursive call erases the child from this very list; erasing
    // other map entries leaves this node's iterator valid.
    for (TreeItemId child : std::vector<TreeItemId>(it->second.children)) remove(child);
    std::vector<TreeItemId>& siblings =
        it->second.parent == NoTreeItem ? roots_ : nodes_[it->second.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    if (selected_ == item) selected_ = NoTreeItem;
    nodes_.erase(item);
    // Items after the removed one moved down by one, so their pos is set again.
    renumber(siblings);
}

uint8_t InMemorySiteTree::image(TreeItemId item) const {
    auto it = nodes_.find(item);
    // An unknown item gives 0 here and an empty text below, rather than an error.
    return it == nodes_.end() ? 0 : it->second.image;
}

std::string InMemorySiteTree::text(TreeItemId item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? std::string() : it->second.text;
}

}  // namespace tavrel
