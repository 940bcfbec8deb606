/*
 * Edits a region's name on a copy of the lent record; a record that is not yet a region is first
 * initialised with NewRegionName. OK refuses an empty name, writes the copy to the lent record,
 * then asks the view whether the name is already in use; a non-zero answer warns and keeps the
 * dialog open, while the lent record already holds the new name.
 */
#include "dialogs/ORVI_EditRegion.h"

#include <QLineEdit>

#include "resources/HelpTopics.h"
#include "resources/RecordDialogs.h"
#include "widgets/MessageBoxes.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

constexpr int NameEdit = 101;
// Typed; a stored name of 32 characters is kept whole.
constexpr int NameLength = 31;

// {topic, menu item, control}
constexpr THelpContext HelpContexts[] = {
    {11512, 0, NameEdit},
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
};

}  // namespace

ORVI_EditRegion::ORVI_EditRegion(QWidget* parent, SiteRecord* record, ConnectionEventSink* view)
    : TavrelDialog(parent, RegionDialogResource()), record_(record), view_(view) {
    if (record_) copy_ = *record_;
    // This also covers a null record, whose copy starts default-constructed.
    if (!copy_.isRegion()) InitRegionRecord(NewRegionName, copy_);
}

void ORVI_EditRegion::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(HelpContexts);
    name_ = control<QLineEdit>(NameEdit);
    RecordToControls();
}

void ORVI_EditRegion::RecordToControls() {
    // Typing is limited to 31 characters, but a longer stored name is shown whole.
    FieldToEdit(name_, copy_, SiteRecordLayout::Name, NameLength);
}

void ORVI_EditRegion::ControlsToRecord() {
    // The bytes behind the terminator stay as they were.
    EditToField(name_, copy_, SiteRecordLayout::Name, FieldTail::Kept);
}

void ORVI_EditRegion::CmOk() {
    ControlsToRecord();
    // Checked on the copy after the edit has been taken.
    if (copy_.name().empty()) {
        ShowMessageBox(this, RegionNameMissingText, "WARNING");
        return;
    }
    if (record_) *record_ = copy_;
    // Without a view the answer is 0 and the name is accepted.
    const uint32_t answer = view_ ? view_->OnConnectionEvent(CE_RegionNameQuery, 0) : 0;
    if (answer != 0) {
        ShowMessageBox(this, RegionNameUsedText, "WARNING");
        return;
    }
    CloseWindow(IDOK);
}

}  // namespace tavrel
