/*
 * Edits a site record's extended set-up on a copy: login texts, modem strings, three windrun and
 * three offset counters, the windvane types and the average time. SetupWindow caches the combos
 * and the six up-down/edit pairs, fills the option combos, sets the counter ranges and loads the
 * copy. RecordToControls and ControlsToRecord move the texts, counters and combo values between
 * the copy and the controls; a counter the operator never stepped keeps the value it had when the
 * dialog opened. OK takes the controls, refuses an empty user ID or password, derives the
 * configuration byte, writes the copy to the lent record, notifies the view and closes.
 */
#include "dialogs/ORVI_EditGSM.h"

#include <QComboBox>
#include <QLineEdit>

#include "dialogs/HebBlock.h"
#include "dialogs/RecordDialogRules.h"
#include "resources/HelpTopics.h"
#include "resources/RecordDialogs.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

using L = SiteRecordLayout;

// An edit, its record field and how many characters the operator types into
// it; a stored text may be longer (a logger's own value) and is kept whole.
struct TextControl {
    int id;
    TextField field;
    // Limits only what the operator types; the field's width decides what is stored.
    int maxChars;
};
// Each edit paired with its record field; RecordToControls and ControlsToRecord both walk this
// table.
constexpr TextControl TextControls[] = {
    {124, L::UserId1, 8},       {125, L::UserId2, 8},      {126, L::Password1, 8},
    {127, L::Password2, 8},     {112, L::InitString2, 48}, {114, L::DialString, 15},
    {116, L::HangupString, 15}, {118, L::PhoneNumber, 31}, {139, L::SmsCentre, 31},
    {136, L::InitString1, 15},
};

// {topic, menu item, control}
constexpr THelpContext HelpContexts[] = {
    {11380, 0, 124}, {11384, 0, 125},          {11382, 0, 126},
    {11386, 0, 127}, {11391, 0, 112},          {11393, 0, 114},
    {11395, 0, 116}, {11389, 0, 118},          {179, 0, 139},
    {177, 0, 136},   {11398, 0, 104},          {11400, 0, 128},
    {11402, 0, 130}, {11405, 0, 103},          {11407, 0, 129},
    {11409, 0, 131}, {11412, 0, 106},          {11413, 0, 108},
    {11416, 0, 105}, {OkButtonTopic, 0, IDOK}, {CancelButtonTopic, 0, IDCANCEL},
};

}  // namespace

ORVI_EditGSM::ORVI_EditGSM(QWidget* parent, SiteRecord* record, ConnectionEventSink* view)
    : TavrelDialog(parent, ExtendedSetupDialogResource()), record_(record), view_(view) {
    if (record_) copy_ = *record_;
}

void ORVI_EditGSM::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(HelpContexts);
    // A missing control leaves its pointer null; every later use checks it.
    vane1_ = control<QComboBox>(WindvaneCombo1);
    vane2_ = control<QComboBox>(WindvaneCombo2);
    vane3_ = control<QComboBox>(WindvaneCombo3);
    average_ = control<QComboBox>(AverageTimeCombo);
    // Index i pairs WindrunUpDowns[i] with WindrunEdits[i] and OffsetUpDowns[i] with
    // OffsetEdits[i].
    for (size_t i = 0; i < 3; ++i) {
        windrun_[i].upDown = control<UpDownControl>(WindrunUpDowns[i]);
        windrun_[i].edit = control<QLineEdit>(WindrunEdits[i]);
        offset_[i].upDown = control<UpDownControl>(OffsetUpDowns[i]);
        offset_[i].edit = control<QLineEdit>(OffsetEdits[i]);
    }
    FillOptionCombos();
    for (Counter* c : {&windrun_[0], &windrun_[1], &windrun_[2], &offset_[0], &offset_[1], &offset_[2]})
        if (c->upDown) c->upDown->setRange(0, SensorCounterMax);
    RecordToControls();
    // Takes the controls into the copy; nothing to see.
    if (vane1_) connect(vane1_, &QComboBox::activated, this, [this] { ControlsToRecord(); });
}

void ORVI_EditGSM::FillOptionCombos() {
    // Each combo is cleared before it is filled, so a second fill does not add its rows twice.
    for (QComboBox* combo : {vane1_, vane2_, vane3_}) {
        if (!combo) continue;
        combo->clear();
        combo->setFocus();
        FillOptionCombo(combo, WindvaneTypeTable);
    }
    if (average_) {
        average_->clear();
        average_->setFocus();
        FillOptionCombo(average_, AverageTimeTable);
    }
}

void ORVI_EditGSM::RecordToControls() {
    for (const TextControl& t : TextControls)
        FieldToEdit(control<QLineEdit>(t.id), copy_, t.field, t.maxChars);
    for (unsigned i = 0; i < 3; ++i) {
        for (auto [counter, value] :
             {std::pair{&windrun_[i], copy_.windrun(i)}, std::pair{&offset_[i], copy_.offset(i)}}) {
            // Kept so that counterValue can hand back the opening value of a counter that was not
            // stepped.
            counter->stored = value;
            if (counter->upDown) {
                counter->upDown->setPosition(value);
                // Marked after setPosition, so the load itself does not count as the operator's
                // move.
                counter->upDown->markStored();
            }
            // A value beyond the up-down is shown as stored and kept unless the operator steps it.
            if (counter->edit) counter->edit->setText(QString::number(value));
        }
    }
    SelectOptionValue(vane1_, WindvaneTypeTable, copy_.windvaneType(0), 107, "ORVI Type!!!");
    SelectOptionValue(vane2_, WindvaneTypeTable, copy_.windvaneType(1), 107, "ORVI Type!!!");
    // A value without a row in its table goes to SelectOptionValue with 107 and the text naming
    // the field.
    SelectOptionValue(average_, AverageTimeTable, copy_.averageTime(), 107, "Average time!!!");
}

uint16_t ORVI_EditGSM::counterValue(const Counter& c) const {
    // No up-down, or one never stepped: the value from when the dialog opened, even one above
    // SensorCounterMax.
    if (!c.upDown || !c.upDown->moved()) return c.stored;
    // The range set in SetupWindow bounds the position, so it fits in 16 bits.
    return static_cast<uint16_t>(c.upDown->position());
}

void ORVI_EditGSM::ControlsToRecord() {
    // As much as the field holds, whatever the edit lets the operator type.
    for (const TextControl& t : TextControls)
        EditToField(control<QLineEdit>(t.id), copy_, t.field, FieldTail::Zeroed);
    for (unsigned i = 0; i < 3; ++i) {
        copy_.setWindrun(i, counterValue(windrun_[i]));
        copy_.setOffset(i, counterValue(offset_[i]));
    }
    // An empty result (nothing selected) keeps the stored type.
    if (auto v = SelectedOptionValue(vane1_, WindvaneTypeTable))
        copy_.setWindvaneType(0, static_cast<uint8_t>(*v));
    if (auto v = SelectedOptionValue(vane2_, WindvaneTypeTable))
        copy_.setWindvaneType(1, static_cast<uint8_t>(*v));
    if (auto v = SelectedOptionValue(average_, AverageTimeTable))
        copy_.setAverageTime(static_cast<uint8_t>(*v));
}

void ORVI_EditGSM::CmOk() {
    ControlsToRecord();
    // Checked after the controls are taken, so the typed texts decide; a warning keeps the dialog
    // open with the copy already updated.
    if (copy_.userId(0).empty() || copy_.userId(1).empty()) {
        ShowMessageBox(this, UserIdMissingText, "WARNING");
        return;
    }
    if (copy_.password(0).empty() || copy_.password(1).empty()) {
        ShowMessageBox(this, PasswordMissingText, "WARNING");
        return;
    }
    const uint16_t windrun[3] = {copy_.windrun(0), copy_.windrun(1), copy_.windrun(2)};
    const uint16_t offset[3] = {copy_.offset(0), copy_.offset(1), copy_.offset(2)};
    // The configuration byte is derived from the three windruns, the three offsets and the first
    // two windvane types, and only once the checks have passed.
    copy_.setConfigByte(DeriveConfigByte(windrun, offset, copy_.windvaneType(0), copy_.windvaneType(1)));
    // The lent record is written before the view is told, so the view sees the new values.
    if (record_) *record_ = copy_;
    // Event code 0 with argument 0; nothing is sent when there is no view.
    if (view_) view_->OnConnectionEvent(0, 0);
    CloseWindow(IDOK);
}

}  // namespace tavrel
