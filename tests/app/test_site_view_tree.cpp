#include <gmock/gmock.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "test_site_view.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;

// Regions in slot order Gamma, alpha, Beta; a site under a freed slot and one
// under a site; Beta's own id names Gamma's slot. A case-sensitive sort would
// put "Beta" and "Gamma" before "alpha".
class SiteViewTree : public SiteViewTest {
  protected:
    uint32_t gamma = 0, alpha = 0, beta = 0, b2 = 0, B1 = 0, a3 = 0, x = 0, orphanOfFree = 0,
             orphanOfSite = 0;

    void buildTable() {
        gamma = region("Gamma", 4);
        alpha = region("alpha");
        beta = region("Beta", 1);
        b2 = site(gamma, "b2", 102, 0x1B);  // bits 4-7 are not part of the icon index
        B1 = site(gamma, "B1", 101, 5);
        a3 = site(gamma, "a3", 103, 3 | UnreadDataBit);
        x = site(alpha, "x", 104, 1);
        const uint32_t gone = region("gone");
        orphanOfFree = site(gone, "lost", 105);
        table().record(gone).setKind(RecordKind::Free);
        orphanOfSite = site(alpha, "under a site", 106);
        table().record(orphanOfSite).setParentId(x);
        // A damaged own id: Beta must not take Gamma's sites as well.
        table().record(beta).setOwnId(gamma);
        table().SaveSiteTable();
    }
};

TEST_F(SiteViewTree, FillsRegionsAndTheirSitesSortedWithoutRegardToCase) {
    buildTable();
    setUpView();

    EXPECT_THAT(childTexts(NoTreeItem), ElementsAre("alpha", "Beta", "Gamma"));
    EXPECT_THAT(childTexts(itemOf(gamma)), ElementsAre("a3", "B1", "b2"));
    EXPECT_THAT(childTexts(itemOf(alpha)), ElementsAre("x"));
    EXPECT_TRUE(childTexts(itemOf(beta)).empty());
    // Two levels; the orphans stay in the table but get no item.
    EXPECT_EQ(tree().size(), 7u);
    EXPECT_EQ(itemOf(orphanOfFree), NoTreeItem);
    EXPECT_EQ(itemOf(orphanOfSite), NoTreeItem);
    EXPECT_TRUE(view->table().record(orphanOfSite).isSite());
    EXPECT_EQ(tree().parent(itemOf(a3)), itemOf(gamma));
    EXPECT_EQ(tree().parent(itemOf(gamma)), NoTreeItem);

    struct Icon {
        uint32_t slot;
        uint8_t image;
    };
    for (const Icon& icon : {Icon{gamma, 4}, Icon{alpha, 0}, Icon{beta, 1}, Icon{b2, 11}, Icon{B1, 5},
                             Icon{a3, 11}, Icon{x, 1}}) {
        SCOPED_TRACE(icon.slot);
        EXPECT_EQ(tree().image(itemOf(icon.slot)), icon.image);
        EXPECT_FALSE(tree().itemOf(itemOf(icon.slot))->icon(0).isNull());
    }
    uint32_t data = 0;
    EXPECT_TRUE(tree().itemData(itemOf(B1), data));
    EXPECT_EQ(data, B1);

    // Collapsed, nothing selected, and the control never sorts by itself.
    EXPECT_FALSE(tree().itemOf(itemOf(gamma))->isExpanded());
    EXPECT_TRUE(view->tree()->selectedItems().isEmpty());
    EXPECT_FALSE(view->tree()->isSortingEnabled());
    // The walk starts at the first region, which the look-up by record finds too.
    EXPECT_EQ(view->scheduler().cursor(), tree().firstRoot());
    TreeItemId node = NoTreeItem;
    ASSERT_TRUE(view->FindTreeItemByRecord(alpha, node));
    EXPECT_EQ(node, tree().firstRoot());
    EXPECT_TRUE(view->FindTreeItemByHandle(itemOf(b2), node));
    EXPECT_EQ(node, itemOf(b2));
    EXPECT_FALSE(view->FindTreeItemByRecord(orphanOfSite, node));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SiteViewTree, SelectionBecomesTheSelectedRecord) {
    buildTable();
    setUpView();
    view->table().setSelectedIndex(alpha);
    view->tree()->setCurrentItem(tree().itemOf(itemOf(B1)));
    EXPECT_EQ(view->table().selectedIndex(), B1);
    // Nothing selected: the index keeps its value.
    view->tree()->clearSelection();
    view->GetSelectedRecord();
    EXPECT_EQ(view->table().selectedIndex(), B1);
}

TEST_F(SiteViewTree, RightClickOffersNoMenu) {
    buildTable();
    setUpView();
    showView();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at(a3), view->tree()->viewport()->mapToGlobal(at(a3)));
    QCoreApplication::sendEvent(view->tree()->viewport(), &click);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// ---- renaming in place -------------------------------------------------------------

class SiteViewRename : public SiteViewTree {
  protected:
    QLineEdit* openEditor(uint32_t slot) {
        view->tree()->editItem(tree().itemOf(itemOf(slot)));
        return view->tree()->viewport()->findChild<QLineEdit*>();
    }
    static void press(QWidget* target, Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(SiteViewRename, FortyCharactersKeepThirtyTwoAndTheTableIsSaved) {
    buildTable();
    setUpView();
    showView();
    // The edit is of another item than the selected one: the edited item is renamed.
    view->tree()->setCurrentItem(tree().itemOf(itemOf(x)));
    QLineEdit* editor = openEditor(B1);
    ASSERT_NE(editor, nullptr);
    const std::string typed = "Z" + std::string(39, 'q');
    editor->setText(QString::fromStdString(typed));
    press(editor, Qt::Key_Return);

    const std::string stored = typed.substr(0, 32);
    EXPECT_EQ(view->table().record(B1).name(), stored);
    EXPECT_EQ(saved()->record(B1).name(), stored);
    EXPECT_EQ(view->table().record(x).name(), "x");
    EXPECT_EQ(tree().text(itemOf(B1)), stored);
    // Re-sorted: "Zq..." now comes after "b2".
    EXPECT_THAT(childTexts(itemOf(gamma)), ElementsAre("a3", "b2", stored));
    EXPECT_EQ(tree().image(itemOf(B1)), 5);
}

TEST_F(SiteViewRename, CancelledEditAndTheProgramsOwnTextChangesRenameNothing) {
    buildTable();
    setUpView();
    showView();
    const std::string before = fileBytes();

    QLineEdit* editor = openEditor(a3);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("changed"));
    press(editor, Qt::Key_Escape);
    EXPECT_EQ(view->table().record(a3).name(), "a3");
    EXPECT_EQ(tree().text(itemOf(a3)), "a3");

    // The tick rewrites item texts; that is no rename.
    tree().setItemText(itemOf(a3), "shown");
    QCoreApplication::processEvents();
    EXPECT_EQ(view->table().record(a3).name(), "a3");
    EXPECT_EQ(fileBytes(), before);

    // A cancelled edit reported as such, and an edit of an item that has gone.
    const QModelIndex index = view->tree()->indexFromItem(tree().itemOf(itemOf(x)));
    view->EvTreeEndLabelEdit(index, std::nullopt);
    const QPersistentModelIndex gone(index);
    tree().removeItem(itemOf(x));
    view->EvTreeEndLabelEdit(gone, QStringLiteral("y"));
    EXPECT_EQ(view->table().record(x).name(), "x");
    EXPECT_EQ(fileBytes(), before);
}

// ---- drag and drop -----------------------------------------------------------------

// Two regions, north with n1 and n2, south with s1.
class SiteViewDrop : public SiteViewTest {
  protected:
    uint32_t north = 0, south = 0, n1 = 0, n2 = 0, s1 = 0;

    void build() {
        north = region("north");
        south = region("south");
        n1 = site(north, "n1", 1);
        n2 = site(north, "n2", 2);
        s1 = site(south, "s1", 3);
        setUpView();
        showView();
    }
};

TEST_F(SiteViewDrop, DropTable) {
    struct Case {
        const char* what;
        int dragged;  // index into {n1, n2, s1, north, south}
        int target;   // -1: no item was ever under the mouse
        bool moves;
        int parent;  // expected region after the drop
        std::vector<std::string> northSites, southSites;
    };
    const std::vector<Case> cases = {
        {"onto a site of another region", 1, 2, true, 4, {"n1"}, {"n2", "s1"}},
        {"onto a site of its own region", 1, 0, true, 3, {"n1", "n2"}, {"s1"}},
        {"onto a region", 0, 4, true, 4, {"n2"}, {"n1", "s1"}},
        {"onto its own region", 0, 3, true, 3, {"n1", "n2"}, {"s1"}},
        {"onto itself", 1, 1, false, 3, {"n1", "n2"}, {"s1"}},
        {"onto nothing", 2, -1, false, 4, {"n1", "n2"}, {"s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        build();
        const uint32_t slotOf[] = {n1, n2, s1, north, south};
        const uint32_t dragged = slotOf[c.dragged];
        const std::string before = fileBytes();

        ASSERT_TRUE(view->EvTreeBeginDrag(at(dragged)));
        EXPECT_TRUE(view->dragging());
        // Below the last item: no target there.
        const QPoint empty(5, view->tree()->viewport()->height() - 2);
        view->EvMouseMove(empty);
        if (c.target >= 0) view->EvMouseMove(at(slotOf[c.target]));
        view->EvMouseMove(empty);  // leaving the items keeps the last target
        view->EvLButtonUp(empty);
        EXPECT_FALSE(view->dragging());

        EXPECT_EQ(view->table().record(dragged).parentId(), slotOf[c.parent]);
        EXPECT_EQ(saved()->record(dragged).parentId(), slotOf[c.parent]);
        EXPECT_THAT(childTexts(itemOf(north)), ::testing::ContainerEq(c.northSites));
        EXPECT_THAT(childTexts(itemOf(south)), ::testing::ContainerEq(c.southSites));
        EXPECT_EQ(tree().parent(itemOf(dragged)), itemOf(slotOf[c.parent]));
        if (c.moves) {
            EXPECT_EQ(view->scheduler().cursor(), tree().firstRoot());
        } else {
            EXPECT_EQ(fileBytes(), before);
        }
    }
}

TEST_F(SiteViewDrop, ARegionCannotBeDragged) {
    build();
    EXPECT_FALSE(view->EvTreeBeginDrag(at(north)));
    EXPECT_FALSE(view->dragging());
    EXPECT_FALSE(view->EvTreeBeginDrag(QPoint(5, view->tree()->viewport()->height() - 2)));
}

TEST_F(SiteViewDrop, TheMouseDragsASiteIntoAnotherRegion) {
    build();
    QWidget* viewport = view->tree()->viewport();
    const QPoint from = at(n1);
    const QPoint to = at(s1);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(p), QPointF(viewport->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    };
    view->tree()->setCurrentItem(tree().itemOf(itemOf(n1)));
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, QApplication::startDragDistance() + 1), Qt::NoButton,
         Qt::LeftButton);
    EXPECT_TRUE(view->dragging());
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();

    EXPECT_FALSE(view->dragging());
    EXPECT_EQ(saved()->record(n1).parentId(), south);
    EXPECT_THAT(childTexts(itemOf(south)), ElementsAre("n1", "s1"));
    // The release was the end of a drag, not a click that opens a label editor.
    EXPECT_EQ(viewport->findChild<QLineEdit*>(), nullptr);
}

}  // namespace
}  // namespace tavrel::test
