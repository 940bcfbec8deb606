// The site view's record commands (regions and sites added, edited, deleted,
// acknowledged), their enablers, the Site Properties launcher and the rules of
// a rename in the tree.

#include <QTreeWidget>

#include "app/ORVI_SiteView.h"
#include "dialogs/ORVI_EditRegion.h"
#include "dialogs/ORVI_EditSite.h"
#include "dialogs/SiteProperties.h"
#include "monitor/Alarms.h"
#include "monitor/CallSchedule.h"
#include "monitor/LineOwner.h"
#include "monitor/RecordMerge.h"
#include "resources/MenuResources.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

// The question and caption that deleteSelected shows with OK and Cancel; the record is removed
// only when the answer is IDOK.
constexpr const char* DeleteRegionText = "Are you sure to delete this region from your table ";
constexpr const char* DeleteRegionCaption = " Delete Region ";
constexpr const char* DeleteSiteText = "Are you sure to delete this site from your table ";
constexpr const char* DeleteSiteCaption = " Delete Site ";
// Shown by mergeEdit when MergeRecordEdit reports the edited record as Gone.
constexpr const char* RecordGoneText =
    "The record was deleted while the dialog was open: the changes are not saved!!!";

}  // namespace

// Edit and delete need a record of their own kind selected, and adding a site or acknowledging
// needs any record; adding a region and Site Properties are registered with no enabler.
void ORVI_SiteView::registerRecordCommands() {
    commands_.add(CmdAddRegion, this, &ORVI_SiteView::CmAddRegion);
    commands_.add(CmdEditRegion, this, &ORVI_SiteView::CmEditRegion, &ORVI_SiteView::CeRegionSelected);
    commands_.add(CmdDeleteRegion, this, &ORVI_SiteView::CmDeleteRegion, &ORVI_SiteView::CeRegionSelected);
    commands_.add(CmdAddSite, this, &ORVI_SiteView::CmAddSite, &ORVI_SiteView::CeRecordSelected);
    commands_.add(CmdEditSite, this, &ORVI_SiteView::CmEditSite, &ORVI_SiteView::CeSiteSelected);
    commands_.add(CmdDeleteSite, this, &ORVI_SiteView::CmDeleteSite, &ORVI_SiteView::CeSiteSelected);
    commands_.add(CmdAcknowledgeAlarms, this, &ORVI_SiteView::CmAcknowledgeAlarms,
                  &ORVI_SiteView::CeRecordSelected);
    commands_.add(CmdAcknowledgeUnreadData, this, &ORVI_SiteView::CmAcknowledgeUnreadData,
                  &ORVI_SiteView::CeRecordSelected);
    commands_.add(CmdSetupSite, this, &ORVI_SiteView::CmSetupSite);
}

// ---- enablers ----------------------------------------------------------------------

bool ORVI_SiteView::CeRecordSelected() const {
    // Any kind byte other than Region or Site disables the command.
    const uint8_t kind = table_.kindAt(table_.selectedIndex());
    return kind == static_cast<uint8_t>(RecordKind::Region) || kind == static_cast<uint8_t>(RecordKind::Site);
}

bool ORVI_SiteView::CeSiteSelected() const {
    return table_.kindAt(table_.selectedIndex()) == static_cast<uint8_t>(RecordKind::Site);
}

bool ORVI_SiteView::CeRegionSelected() const {
    return table_.kindAt(table_.selectedIndex()) == static_cast<uint8_t>(RecordKind::Region);
}

// ---- helpers -------------------------------------------------------------------------

bool ORVI_SiteView::selectedOfKind(RecordKind kind, uint32_t& slot) const {
    // The slot is written before the test, so callers get the selected index whether or not the
    // kind matches.
    slot = table_.selectedIndex();
    return table_.kindAt(slot) == static_cast<uint8_t>(kind);
}

// Only the first selected item counts.
bool ORVI_SiteView::selectedItem(TreeItemId& item, uint32_t& slot) const {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return false;
    item = siteTree_.idOf(selected.first());
    // The checks short-circuit: itemData is asked only for an id the tree made, and false comes
    // back when the item holds no slot or its slot is past the table's count.
    return item != NoTreeItem && siteTree_.itemData(item, slot) && slot < table_.count();
}

// The checks run in order and the first failure shows one box and returns false; a slot past the
// count fails without a box.
bool ORVI_SiteView::RenameAllowed(uint32_t slot, const std::string& name) {
    if (slot >= table_.count()) return false;
    ConstSiteRecordRef record = table_.record(slot);
    const bool region = record.isRegion();
    if (name.empty()) {
        ShowMessageBox(this, region ? RegionNameMissingText : SiteNameMissingText, WarningCaption);
        return false;
    }
    // A site of the OrviPc device type has a name limit of PcSiteNameLength; other records have no
    // length check here.
    if (record.isSite() && record.deviceType() == static_cast<uint8_t>(DeviceType::OrviPc) &&
        name.size() > PcSiteNameLength) {
        ShowMessageBox(this, PcSiteNameTooLongText, WarningCaption);
        return false;
    }
    // Names are compared exactly, with case, against every other record in use, regions and sites
    // together: a site named "North" is refused while a region is called "North".
    for (uint32_t i = 0; i < table_.count(); ++i) {
        ConstSiteRecordRef other = table_.record(i);
        if (i == slot || !other.inUse() || other.name() != name) continue;
        ShowMessageBox(this, region ? RegionNameUsedText : SiteNameUsedText, WarningCaption);
        return false;
    }
    return true;
}

// ---- regions ---------------------------------------------------------------------------

void ORVI_SiteView::CmAddRegion() {
    // The dialog edits a blank scratch record, and the sequencer is told no record is being
    // edited.
    table_.scratch().clear();
    sequencer_.setEditedSlot(std::nullopt);
    ORVI_EditRegion dialog(this, &table_.scratch(), this);
    if (RunDialog(dialog) == IDOK) {
        uint32_t slot = 0;
        // An item is added only when the create succeeds and gives back its slot; the display and
        // command state are refreshed even after Cancel.
        if (table_.CreateRegionRecord(slot)) siteTree_.addRecordItem(table_, slot);
    }
    UpdateSiteDisplay();
    commandStateChanged();
}

void ORVI_SiteView::CmEditRegion() {
    GetSelectedRecord();
    TreeItemId item = NoTreeItem;
    uint32_t slot = 0;
    // Without a selected tree item holding a region's slot, only the display is refreshed.
    if (!selectedItem(item, slot) || !table_.record(slot).isRegion()) {
        UpdateSiteDisplay();
        return;
    }
    const auto opened = std::make_unique<SiteRecord>();
    const RecordEdit edit = beginEdit(slot, *opened);
    ORVI_EditRegion dialog(this, &table_.scratch(), this);
    const int result = RunDialog(dialog);
    // The edited slot is cleared whether the dialog ended with OK or not.
    sequencer_.setEditedSlot(std::nullopt);
    // The table may have grown while the dialog was open; the slot stays.
    if (result == IDOK && mergeEdit(edit, *opened) != RecordMergeResult::Gone) {
        SiteRecordRef r = table_.record(slot);
        // A region whose alarm level reads 0 gets level 1 in the AlarmLevelBits, the other state
        // bits kept.
        if (r.alarmLevel() == 0) r.setState(static_cast<uint8_t>((r.state() & ~AlarmLevelBits) | 1));
        rewriteItemAndSave(item, r);
    }
    UpdateSiteDisplay();
}

void ORVI_SiteView::CmDeleteRegion() {
    deleteSelected(RecordKind::Region, DeleteRegionText, DeleteRegionCaption);
}

// ---- sites --------------------------------------------------------------------------------

void ORVI_SiteView::CmAddSite() {
    GetSelectedRecord();
    // Checked again after GetSelectedRecord, since the selection may have changed since the
    // enabler ran.
    if (!CeRecordSelected()) {
        UpdateSiteDisplay();
        return;
    }
    table_.scratch().clear();
    sequencer_.setEditedSlot(std::nullopt);
    ORVI_EditSite dialog(this, &table_.scratch(), this);
    if (RunDialog(dialog) == IDOK) {
        uint32_t slot = 0;
        // Gives the new site the current settings_ through ApplySiteSettings, the same call that
        // CmSetupSite makes for AllSites.
        auto apply = [this](SiteTable& t, uint32_t i) { ApplySiteSettings(t, i, settings_); };
        // Under the selected region, or into the selected site's region.
        if (table_.CreateSiteRecord(std::nullopt, slot, apply)) siteTree_.addRecordItem(table_, slot);
    }
    UpdateSiteDisplay();
    commandStateChanged();
}

void ORVI_SiteView::CmEditSite() {
    GetSelectedRecord();
    TreeItemId item = NoTreeItem;
    uint32_t slot = 0;
    if (!selectedItem(item, slot) || !table_.record(slot).isSite()) {
        UpdateSiteDisplay();
        return;
    }
    const auto opened = std::make_unique<SiteRecord>();
    const RecordEdit edit = beginEdit(slot, *opened);
    ORVI_EditSite dialog(this, &table_.scratch(), this);
    const int result = RunDialog(dialog);
    sequencer_.setEditedSlot(std::nullopt);
    // Cancel is treated as Gone without calling mergeEdit, so no message box is shown for it.
    const RecordMergeResult merged = result == IDOK ? mergeEdit(edit, *opened) : RecordMergeResult::Gone;
    // Cancelled, or the record gone: nothing to write.
    if (merged != RecordMergeResult::Gone) {
        SiteRecordRef r = table_.record(slot);
        // The level from the alarms as they stand now, a read meanwhile included.
        if (merged == RecordMergeResult::Merged) {
            // A highest alarm level of 0 becomes NeverConnected; only a Merged result changes the
            // level, and other results that are not Gone are written unchanged.
            uint8_t level = r.highestAlarmLevel();
            if (level == 0) level = static_cast<uint8_t>(AlarmLevel::NeverConnected);
            r.setState(static_cast<uint8_t>((r.state() & ~AlarmLevelBits) | level));
        }
        rewriteItemAndSave(item, r);
    }
    UpdateSiteDisplay();
    commandStateChanged();
}

void ORVI_SiteView::CmDeleteSite() {
    deleteSelected(RecordKind::Site, DeleteSiteText, DeleteSiteCaption);
}

// ---- acknowledgements ---------------------------------------------------------------

void ORVI_SiteView::CmAcknowledgeAlarms() {
    GetSelectedRecord();
    if (!CeRecordSelected()) return;
    // Saved at once; the table's save observer reports a failure.
    AcknowledgeAlarms(table_, table_.selectedIndex());
    table_.SaveSiteTable();
    // The panels show the acknowledged state at once; the tick redraws the icons.
    UpdateSiteDisplay();
}

void ORVI_SiteView::CmAcknowledgeUnreadData() {
    GetSelectedRecord();
    if (!CeRecordSelected()) return;
    AcknowledgeData(table_, table_.selectedIndex());
    table_.SaveSiteTable();
    UpdateSiteDisplay();
}

// ---- site settings ------------------------------------------------------------------------

void ORVI_SiteView::CmSetupSite() {
    // The settings are read again only after OK, and the table is saved only when
    // ApplySiteSettings reports that a record changed.
    SiteProperties dialog(this, clock_);
    if (RunDialog(dialog) != IDOK) return;
    ReadIniSettings(settings_, clock_);
    // Only modem sites change.
    if (ApplySiteSettings(table_, AllSites, settings_)) table_.SaveSiteTable();
}

// ---- shared by the record commands --------------------------------------------------

// The scratch record and opened both get the record as it is when its dialog opens.
RecordEdit ORVI_SiteView::beginEdit(uint32_t slot, SiteRecord& opened) {
    // opened is filled first and scratch is copied from it, so the two start out equal; the dialog
    // changes only scratch.
    opened.copyFrom(table_.record(slot).data());
    table_.scratch().copyFrom(opened.data());
    sequencer_.setEditedSlot(slot);
    // What BeginRecordEdit returns is kept by the caller and handed to mergeEdit after the dialog.
    return BeginRecordEdit(table_, slot);
}

// The operator's fields onto the record as it is now; a record gone meanwhile is told.
RecordMergeResult ORVI_SiteView::mergeEdit(const RecordEdit& edit, const SiteRecord& opened) {
    // The result is returned as it is, so callers can tell Merged apart from other results that
    // are not Gone.
    const RecordMergeResult result = MergeRecordEdit(table_, edit, opened, table_.scratch());
    if (result == RecordMergeResult::Gone) ShowMessageBox(this, RecordGoneText, WarningCaption);
    return result;
}

void ORVI_SiteView::rewriteItemAndSave(TreeItemId item, const SiteRecordRef& r) {
    // The item may have been deleted while the dialog was open: then only the text and icon are
    // skipped, and the tree is still sorted and the table saved.
    if (siteTree_.exists(item)) {
        siteTree_.setItemText(item, r.name());
        // The icon index is the low four bits of the state, 0 to 15, one for each of the tree's 16
        // icons: a state of 0x2B gives icon 11.
        siteTree_.setItemImage(item, r.state() & 15);
    }
    siteTree_.sortAll();
    table_.SaveSiteTable();
}

// A region goes with its sites. Saved at once: left to the next change, a restart
// before it would bring a deleted site back.
void ORVI_SiteView::deleteSelected(RecordKind kind, const char* text, const char* caption) {
    GetSelectedRecord();
    // Only what the tree shows selected: the index outlives the selection.
    TreeItemId shown = NoTreeItem;
    uint32_t slot = 0;
    // The selected item must hold a slot, and the table's selected index must be of the kind; slot
    // then holds that index.
    if (!selectedItem(shown, slot) || !selectedOfKind(kind, slot)) {
        UpdateSiteDisplay();
        return;
    }
    // The kind is read again after the answer, because the box waits for the operator and the slot
    // may have changed meanwhile.
    if (ShowMessageBox(this, text, caption, MessageButtons::OkCancel, MessageIcon::Question) == IDOK &&
        table_.kindAt(slot) == static_cast<uint8_t>(kind)) {
        // A connection or call of a site that goes is ended through the line's owner, and told.
        sequencer_.line().RemoveRecord(slot, kind == RecordKind::Site ? "Delete Site" : "Delete Region");
        table_.SaveSiteTable();
        TreeItemId item = NoTreeItem;
        // The item is looked up again by slot, not by the one shown; when none is found, the tree
        // is left as it is.
        if (FindTreeItemByRecord(slot, item)) siteTree_.removeItem(item);
        scheduler_.resetCursor();
    }
    UpdateSiteDisplay();
    commandStateChanged();
}

}  // namespace tavrel
