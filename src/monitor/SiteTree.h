#pragma once
// The tree of regions and sites as the scheduler and the sequencer see it:
// items with a record slot as their data, walked by first child and next
// sibling. The site view's tree control implements it; InMemorySiteTree is a
// plain one built from the site table, for tests and headless runs.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel {

class SiteTable;

using TreeItemId = uint64_t;
inline constexpr TreeItemId NoTreeItem = 0;

class SiteTree {
  public:
    virtual ~SiteTree() = default;
    virtual TreeItemId firstRoot() const = 0;
    virtual TreeItemId firstChild(TreeItemId item) const = 0;
    virtual TreeItemId nextSibling(TreeItemId item) const = 0;
    virtual TreeItemId parent(TreeItemId item) const = 0;
    // The record slot of an item; false when the item is gone or cannot be read.
    virtual bool itemData(TreeItemId item, uint32_t& slot) const = 0;
    // Image and selected image alike.
    virtual void setItemImage(TreeItemId item, uint8_t image) = 0;
    virtual void setItemText(TreeItemId item, const std::string& text) = 0;
    // Slot of the selected item; false when nothing is selected.
    virtual bool selectedItemData(uint32_t& slot) const = 0;
    // A region or site record was just placed in the table: give it its item
    // (a region at the top level, a site under its region's item), sorted.
    virtual void addRecordItem(const SiteTable& table, uint32_t slot) = 0;
};

// Makes the selected item's slot the selected record index; keeps the index
// when nothing is selected.
void GetSelectedRecord(const SiteTree& tree, SiteTable& table);

// The sites of each region, in slot order, keyed by the region slot their parent
// id names, in one pass over the table. Every command takes ids as slots, so a
// damaged own id of a region must not move sites under it.
std::unordered_map<uint32_t, std::vector<uint32_t>> SitesByRegionSlot(const SiteTable& table);

class InMemorySiteTree final : public SiteTree {
  public:
    InMemorySiteTree() = default;
    explicit InMemorySiteTree(const SiteTable& table) { fill(table); }

    // Regions in slot order at the top, each with the sites whose parent it is;
    // a site whose parent is no region gets no item. Sorted by text.
    void fill(const SiteTable& table);

    TreeItemId firstRoot() const override;
    TreeItemId firstChild(TreeItemId item) const override;
    TreeItemId nextSibling(TreeItemId item) const override;
    TreeItemId parent(TreeItemId item) const override;
    bool itemData(TreeItemId item, uint32_t& slot) const override;
    void setItemImage(TreeItemId item, uint8_t image) override;
    void setItemText(TreeItemId item, const std::string& text) override;
    bool selectedItemData(uint32_t& slot) const override;
    void addRecordItem(const SiteTable& table, uint32_t slot) override;

    // For tests.
    TreeItemId findBySlot(uint32_t slot) const;
    void select(TreeItemId item) { selected_ = item; }
    // Deletes the item and its children.
    void remove(TreeItemId item);
    bool exists(TreeItemId item) const { return nodes_.count(item) != 0; }
    uint8_t image(TreeItemId item) const;
    std::string text(TreeItemId item) const;
    size_t size() const { return nodes_.size(); }

  private:
    struct Node {
        uint32_t slot = 0;
        std::string text;
        uint8_t image = 0;
        TreeItemId parent = NoTreeItem;
        std::vector<TreeItemId> children;
        size_t pos = 0;  // index among its siblings, kept by every change of them
    };
    void renumber(const std::vector<TreeItemId>& items);
    TreeItemId add(TreeItemId parent, uint32_t slot, const std::string& text, uint8_t image);
    const std::vector<TreeItemId>& siblingsOf(TreeItemId item) const;
    void sortItems(std::vector<TreeItemId>& items);

    std::map<TreeItemId, Node> nodes_;
    std::vector<TreeItemId> roots_;
    TreeItemId nextId_ = 1;
    TreeItemId selected_ = NoTreeItem;
};

}  // namespace tavrel
