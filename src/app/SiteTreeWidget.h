#pragma once
// The site view's tree control as the scheduler and the sequencer see it.
// Items are found by running ids; an item tells the tree when it is deleted,
// so a deleted item is found missing instead of being used. Sorting is always
// explicit (by text, without regard to case); the control's own automatic
// sorting stays off, since the program's changes of a text must not move items.

#include <QIcon>
#include <QModelIndex>
#include <QString>
#include <QTreeWidgetItem>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "monitor/SiteTree.h"
#include "widgets/RecordText.h"

class QTreeWidget;

namespace tavrel {

class SiteTreeWidget;

// One tree item: a region or a site.
class SiteTreeItem : public QTreeWidgetItem {
  public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    static constexpr int SlotRole = Qt::UserRole;
    static constexpr int IdRole = Qt::UserRole + 1;
    static constexpr int ImageRole = Qt::UserRole + 2;

    SiteTreeItem() : QTreeWidgetItem(Type) {}
    ~SiteTreeItem() override;
    SiteTreeItem(const SiteTreeItem&) = delete;
    SiteTreeItem& operator=(const SiteTreeItem&) = delete;
    // The tree control's sort: by text, without regard to case.
    bool operator<(const QTreeWidgetItem& other) const override;

  private:
    friend class SiteTreeWidget;
    SiteTreeWidget* owner_ = nullptr;
    uint64_t id_ = 0;
    // The item's place among its siblings when last counted; checked before use.
    int rowHint_ = -1;
};

// True when a sorts before b.
bool treeTextBefore(const QString& a, const QString& b);

class SiteTreeWidget final : public SiteTree {
  public:
    explicit SiteTreeWidget(QTreeWidget* tree = nullptr);
    ~SiteTreeWidget() override;
    SiteTreeWidget(const SiteTreeWidget&) = delete;
    SiteTreeWidget& operator=(const SiteTreeWidget&) = delete;
    void attach(QTreeWidget* tree);
    QTreeWidget* widget() const { return tree_; }

    // Empties the tree, then a top-level item per region in slot order, each
    // with the sites whose parent it is; a site whose parent is no region gets
    // no item. Sorted.
    void fill(const SiteTable& table);
    void clear();

    // A new item at the end of parent's children (NoTreeItem: the top level).
    TreeItemId addItem(TreeItemId parent, uint32_t slot, const std::string& text, uint8_t image);
    // Deletes the item with its children.
    void removeItem(TreeItemId item);
    // Sorts the children of an item (NoTreeItem: the top-level items).
    void sortChildren(TreeItemId item);
    // Sorts every level.
    void sortAll();

    // The walk of the tree's look-ups: at most maxSteps steps from the first
    // top-level item (first child, else next sibling, else the parent's next sibling).
    bool findByHandle(TreeItemId handle, uint32_t maxSteps, TreeItemId& node) const;
    bool findByRecord(uint32_t slot, uint32_t maxSteps, TreeItemId& node) const;

    // NoTreeItem for an item that is gone or was not made here.
    TreeItemId idOf(const QTreeWidgetItem* item) const;
    TreeItemId idAt(const QModelIndex& index) const;
    // nullptr when the item is gone.
    QTreeWidgetItem* itemOf(TreeItemId item) const;
    bool exists(TreeItemId item) const { return itemOf(item) != nullptr; }
    uint8_t image(TreeItemId item) const;
    std::string text(TreeItemId item) const;
    // Items that are still in the tree.
    size_t size() const;

    // ---- SiteTree ------------------------------------------------------------
    TreeItemId firstRoot() const override;
    TreeItemId firstChild(TreeItemId item) const override;
    TreeItemId nextSibling(TreeItemId item) const override;
    TreeItemId parent(TreeItemId item) const override;
    bool itemData(TreeItemId item, uint32_t& slot) const override;
    void setItemImage(TreeItemId item, uint8_t image) override;
    void setItemText(TreeItemId item, const std::string& text) override;
    bool selectedItemData(uint32_t& slot) const override;
    void addRecordItem(const SiteTable& table, uint32_t slot) override;

  private:
    friend class SiteTreeItem;
    TreeItemId walkStep(TreeItemId node) const;
    SiteTreeItem* makeItem(uint32_t slot, const std::string& text, uint8_t image);
    void forget(TreeItemId id) { items_.erase(id); }
    void detachItems();
    // The item's index among its parent's children, without a search when the
    // hint is right; else the parent's children are counted once.
    int rowOf(SiteTreeItem* item) const;

    QTreeWidget* tree_ = nullptr;
    // The icon list: one image per icon index.
    std::array<QIcon, 16> icons_;
    std::unordered_map<TreeItemId, SiteTreeItem*> items_;
    TreeItemId nextId_ = 1;
};

}  // namespace tavrel
