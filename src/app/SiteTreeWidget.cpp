/*
 * Keeps a QTreeWidget of regions at the top level and their sites beneath them. Each item carries
 * its record slot, an id and an icon index in data roles, and the widget maps ids to items. An
 * item removes its own id from that map when it is deleted; detachItems cuts the link first
 * whenever the map is dropped as a whole. Ids are used to walk the tree, sort it, read an item's
 * slot and find an item by id or by slot.
 */
#include "app/SiteTreeWidget.h"

#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "monitor/SiteTable.h"
#include "resources/Bitmaps.h"

namespace tavrel {

// Compares UTF-16 code units after lowercasing each one, with no locale rules. "abc" before "ABD"
// because 'c' < 'd'; "Ab" before "abc" because the first two match and 2 < 3.
bool treeTextBefore(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].toLower().unicode();
        const char16_t y = b[i].toLower().unicode();
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The control's own sortChildren calls this, so its order matches the order fill builds.
bool SiteTreeItem::operator<(const QTreeWidgetItem& other) const {
    return treeTextBefore(text(0), other.text(0));
}

// owner_ is null once detachItems has run, so an item deleted later by the control leaves the map
// alone.
SiteTreeItem::~SiteTreeItem() {
    if (owner_) owner_->forget(id_);
}

SiteTreeWidget::SiteTreeWidget(QTreeWidget* tree) {
    attach(tree);
}

SiteTreeWidget::~SiteTreeWidget() {
    detachItems();
}

// Items still in the control are unknown from here on: idOf gives NoTreeItem for them because
// owner_ no longer matches.
void SiteTreeWidget::detachItems() {
    for (auto& [id, item] : items_) item->owner_ = nullptr;
    items_.clear();
}

void SiteTreeWidget::attach(QTreeWidget* tree) {
    detachItems();
    tree_ = tree;
    if (!tree_) return;
    tree_->setIconSize(QSize(TreeIconWidth, TreeIconHeight));
    for (int i = 0; i < static_cast<int>(icons_.size()); ++i) icons_[i] = QIcon(treeIconImage(i));
}

// The control deletes its items first, and their destructors take their ids out of the map;
// detachItems then drops whatever is left.
void SiteTreeWidget::clear() {
    if (tree_) tree_->clear();
    detachItems();
}

SiteTreeItem* SiteTreeWidget::makeItem(uint32_t slot, const std::string& text, uint8_t image) {
    auto* item = new SiteTreeItem();
    // Labels are edited in place; the control decides when by its edit triggers.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // This file never resets the counter, so an id is not handed out again after a clear or a
    // refill.
    const TreeItemId id = nextId_++;
    item->setData(0, SiteTreeItem::SlotRole, QVariant::fromValue<uint>(slot));
    item->setData(0, SiteTreeItem::IdRole, QVariant::fromValue<qulonglong>(id));
    item->setText(0, latin1Text(text));
    // Only the low four bits choose the icon: a state of 0x23 gives image 3.
    image &= 15;
    item->setData(0, SiteTreeItem::ImageRole, QVariant::fromValue<uint>(image));
    item->setIcon(0, icons_[image]);
    item->owner_ = this;
    item->id_ = id;
    items_[id] = item;
    return item;
}

void SiteTreeWidget::fill(const SiteTable& table) {
    clear();
    if (!tree_) return;
    const uint32_t count = table.count();
    // Maps a region's slot to the slots of its sites; a region without sites has no entry and gets
    // no children.
    const auto sitesOf = SitesByRegionSlot(table);
    // Items are built and sorted before they enter the control, each level
    // handed over at once; the sort is stable, as the control's own is.
    auto byText = [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return treeTextBefore(a->text(0), b->text(0));
    };
    QList<QTreeWidgetItem*> regions;
    for (uint32_t r = 0; r < count; ++r) {
        ConstSiteRecordRef region = table.record(r);
        if (!region.isRegion()) continue;
        SiteTreeItem* item = makeItem(r, region.name(), region.state() & 15);
        auto it = sitesOf.find(r);
        if (it != sitesOf.end()) {
            QList<QTreeWidgetItem*> children;
            children.reserve(static_cast<qsizetype>(it->second.size()));
            for (uint32_t s : it->second) {
                ConstSiteRecordRef site = table.record(s);
                children.push_back(makeItem(s, site.name(), site.state() & 15));
            }
            std::stable_sort(children.begin(), children.end(), byText);
            item->addChildren(children);
        }
        regions.push_back(item);
    }
    std::stable_sort(regions.begin(), regions.end(), byText);
    // Regions without sites are added too; every level enters the control in one call.
    tree_->addTopLevelItems(regions);
}

TreeItemId SiteTreeWidget::addItem(TreeItemId parent, uint32_t slot, const std::string& text, uint8_t image) {
    if (!tree_) return NoTreeItem;
    QTreeWidgetItem* under = parent == NoTreeItem ? tree_->invisibleRootItem() : itemOf(parent);
    if (!under) return NoTreeItem;
    SiteTreeItem* item = makeItem(slot, text, image);
    under->addChild(item);
    // The hint is right just after the append; rowOf notices when a later sort or deletion has
    // made it stale.
    item->rowHint_ = under->childCount() - 1;
    return item->id_;
}

// The destructor forgets the id; an unknown id gives a null pointer, and deleting it does nothing.
void SiteTreeWidget::removeItem(TreeItemId id) {
    delete itemOf(id);
}

void SiteTreeWidget::sortChildren(TreeItemId id) {
    if (!tree_) return;
    QTreeWidgetItem* item = id == NoTreeItem ? tree_->invisibleRootItem() : itemOf(id);
    if (item) item->sortChildren(0, Qt::AscendingOrder);
}

// Sorts the region level and then each region's sites; the tree has no deeper levels to sort.
void SiteTreeWidget::sortAll() {
    if (!tree_) return;
    QTreeWidgetItem* root = tree_->invisibleRootItem();
    root->sortChildren(0, Qt::AscendingOrder);
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->sortChildren(0, Qt::AscendingOrder);
}

TreeItemId SiteTreeWidget::idOf(const QTreeWidgetItem* item) const {
    // Items of another type, or items made by another owner or already detached, give NoTreeItem.
    if (!item || item->type() != SiteTreeItem::Type) return NoTreeItem;
    const auto* own = static_cast<const SiteTreeItem*>(item);
    return own->owner_ == this ? own->id_ : NoTreeItem;
}

TreeItemId SiteTreeWidget::idAt(const QModelIndex& index) const {
    return tree_ && index.isValid() ? idOf(tree_->itemFromIndex(index)) : NoTreeItem;
}

QTreeWidgetItem* SiteTreeWidget::itemOf(TreeItemId id) const {
    if (!tree_ || id == NoTreeItem) return nullptr;
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

// Cost is constant while the hint holds. Otherwise one pass sets the hint of every item on this
// level, so stepping through all the siblings costs one rescan rather than one per item.
int SiteTreeWidget::rowOf(SiteTreeItem* item) const {
    const QTreeWidgetItem* up = item->parent() ? item->parent() : tree_->invisibleRootItem();
    const int hint = item->rowHint_;
    if (hint >= 0 && hint < up->childCount() && up->child(hint) == item) return hint;
    // Stale after a sort or a deletion: count this level once.
    const int n = up->childCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* child = up->child(i);
        if (child->type() == SiteTreeItem::Type) static_cast<SiteTreeItem*>(child)->rowHint_ = i;
    }
    // indexOfChild is the last resort when the hint still does not point at the item.
    return up->child(item->rowHint_) == item ? item->rowHint_ : up->indexOfChild(item);
}

uint8_t SiteTreeWidget::image(TreeItemId id) const {
    const QTreeWidgetItem* item = itemOf(id);
    return item ? static_cast<uint8_t>(item->data(0, SiteTreeItem::ImageRole).toUInt()) : 0;
}

std::string SiteTreeWidget::text(TreeItemId id) const {
    const QTreeWidgetItem* item = itemOf(id);
    return item ? latin1Bytes(item->text(0)) : std::string();
}

size_t SiteTreeWidget::size() const {
    return items_.size();
}

TreeItemId SiteTreeWidget::firstRoot() const {
    return tree_ && tree_->topLevelItemCount() > 0 ? idOf(tree_->topLevelItem(0)) : NoTreeItem;
}

TreeItemId SiteTreeWidget::firstChild(TreeItemId id) const {
    const QTreeWidgetItem* item = itemOf(id);
    return item && item->childCount() > 0 ? idOf(item->child(0)) : NoTreeItem;
}

TreeItemId SiteTreeWidget::nextSibling(TreeItemId id) const {
    // The map holds only items made by makeItem, so the cast matches the stored type.
    auto* item = static_cast<SiteTreeItem*>(itemOf(id));
    if (!item) return NoTreeItem;
    const QTreeWidgetItem* up = item->parent() ? item->parent() : tree_->invisibleRootItem();
    const int next = rowOf(item) + 1;
    // next > 0 rejects the -1 that indexOfChild returns for an item missing from its level.
    return next > 0 && next < up->childCount() ? idOf(up->child(next)) : NoTreeItem;
}

TreeItemId SiteTreeWidget::parent(TreeItemId id) const {
    const QTreeWidgetItem* item = itemOf(id);
    return item ? idOf(item->parent()) : NoTreeItem;
}

// False for an unknown id, or for slot data that does not convert to an unsigned number; slot is
// then left unchanged.
bool SiteTreeWidget::itemData(TreeItemId id, uint32_t& slot) const {
    const QTreeWidgetItem* item = itemOf(id);
    if (!item) return false;
    bool ok = false;
    const uint value = item->data(0, SiteTreeItem::SlotRole).toUInt(&ok);
    if (!ok) return false;
    slot = value;
    return true;
}

void SiteTreeWidget::setItemImage(TreeItemId id, uint8_t image) {
    QTreeWidgetItem* item = itemOf(id);
    if (!item) return;
    image &= 15;
    item->setData(0, SiteTreeItem::ImageRole, QVariant::fromValue<uint>(image));
    item->setIcon(0, icons_[image]);
}

void SiteTreeWidget::setItemText(TreeItemId id, const std::string& text) {
    if (QTreeWidgetItem* item = itemOf(id)) item->setText(0, latin1Text(text));
}

// Only the first selected item counts; with nothing selected the answer is false.
bool SiteTreeWidget::selectedItemData(uint32_t& slot) const {
    if (!tree_) return false;
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    return !selected.isEmpty() && itemData(idOf(selected.first()), slot);
}

// A slot outside the table is ignored. A site is added only when its region's item is found within
// table.count() walk steps.
void SiteTreeWidget::addRecordItem(const SiteTable& table, uint32_t slot) {
    if (slot >= table.count()) return;
    ConstSiteRecordRef r = table.record(slot);
    if (r.isRegion()) {
        addItem(NoTreeItem, slot, r.name(), r.state() & 15);
        sortAll();
    } else if (r.isSite()) {
        TreeItemId region = NoTreeItem;
        if (!findByRecord(r.parentId(), table.count(), region)) return;
        addItem(region, slot, r.name(), r.state() & 15);
        sortChildren(region);
    }
}

// Walks in preorder over the two levels: child, then next sibling, then the parent's next sibling.
// Region A with sites a1 and a2, then region B, gives A, a1, a2, B.
TreeItemId SiteTreeWidget::walkStep(TreeItemId node) const {
    TreeItemId next = firstChild(node);
    if (next == NoTreeItem) next = nextSibling(node);
    if (next == NoTreeItem) {
        const TreeItemId up = parent(node);
        next = up == NoTreeItem ? NoTreeItem : nextSibling(up);
    }
    return next;
}

// node starts at the first root even when the answer is false. At most maxSteps nodes are tested
// in the loop, and then the node it stopped on; with maxSteps 0 only the first root is compared.
bool SiteTreeWidget::findByHandle(TreeItemId handle, uint32_t maxSteps, TreeItemId& node) const {
    node = firstRoot();
    if (handle == NoTreeItem) return false;
    for (uint32_t step = 0; step < maxSteps && node != NoTreeItem; ++step) {
        if (node == handle) return true;
        node = walkStep(node);
    }
    return node != NoTreeItem && node == handle;
}

// Same bounded walk, matching the slot stored in each item instead of its id.
bool SiteTreeWidget::findByRecord(uint32_t slot, uint32_t maxSteps, TreeItemId& node) const {
    node = firstRoot();
    for (uint32_t step = 0; step < maxSteps && node != NoTreeItem; ++step) {
        uint32_t data = 0;
        if (itemData(node, data) && data == slot) return true;
        node = walkStep(node);
    }
    // The node reached when the step bound ran out gets one last test.
    uint32_t data = 0;
    return node != NoTreeItem && itemData(node, data) && data == slot;
}

}  // namespace tavrel
