/*
 * Edits one statistic's parameter block of the logger through a working copy, the mirror, held in
 * a function-local static: loaded from the settings at each opening, shown in the controls, taken
 * back from them and saved on OK. Read, write and erase are runs of queued requests whose answers
 * arrive through EvConnectionEvent, and the shared run counter tells each answer which step it
 * closes and what goes out next. A read takes two blocks into the mirror once both are in; a write
 * sends two halves; an erase sends zero blocks one answer at a time. writing_ marks an unfinished
 * write so closing can warn of it.
 */
#include "dialogs/ORVI_SetupHEB.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>

#include "comm/DeviceCommand.h"
#include "dialogs/SettingsDialog.h"
#include "monitor/Settings.h"
#include "resources/ServiceDialogs.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

constexpr uint16_t kComponent = 107;

constexpr int StatusEdit = 122;
constexpr int SiteNameEdit = 121;
constexpr int SerialEdit = 120;
constexpr int ZTimeEdit = 150;
constexpr int Calm1Edit = 151;
constexpr int Calm2Edit = 152;
constexpr int Gauge = 106;
constexpr int AverageCombo = 142;
constexpr int BlockCombo = 149;
constexpr int AnemometerCombos[3] = {143, 144, 145};
constexpr int VaneCombos[3] = {146, 147, 148};
// Indexed by channel: entry i is paired with the mirror's Windrun[i] and Offset[i] in
// HebToControls and ControlsToHeb.
constexpr int WindrunUpDowns[3] = {135, 133, 131};
constexpr int OffsetUpDowns[3] = {134, 132, 130};
// Upper end of each up-down's range; a held value above it is still shown in the buddy edit and
// kept unless the up-down is stepped.
constexpr int UpDownMax = 2048;
// What the operator types into the name and the number edits; a longer stored
// name is shown and kept whole.
constexpr int TypedLength = 8;
// Each of these edits takes at most TypedLength typed characters, set in SetupWindow; the serial
// edit is not among them, and its value is checked against 0xFFFF in ControlsToHeb instead.
constexpr int LimitedEdits[] = {SiteNameEdit, ZTimeEdit, Calm1Edit, Calm2Edit, 136, 137, 138, 139, 140, 141};

constexpr THelpContext HelpContexts[] = {
    {11398, 0, 136}, {11400, 0, 137}, {11402, 0, 138}, {11405, 0, 139}, {11407, 0, 140}, {11409, 0, 141},
    {11412, 0, 146}, {11413, 0, 147}, {11416, 0, 142}, {11513, 0, 1},   {11514, 0, 2},
};

constexpr const char* EraseQuestion = "Are you sure to erase the whole data memory of the logger ";
constexpr const char* EraseCaption = " Erase Data Memory ";
constexpr const char* Warning = "WARNING";
constexpr const char* EraseCutText = "Erase broken off: the data memory is left incomplete!!!";
constexpr const char* WriteCutText = "Write broken off: the parameter block is left incomplete!!!";

}  // namespace

// Made on the first call and shared by every instance of the dialog for the rest of the program,
// so runCounter outlasts a closed dialog and each run sets it before it posts.
ORVI_SetupHEB::ModuleState& ORVI_SetupHEB::module() {
    static ModuleState state;
    return state;
}

ORVI_SetupHEB::ORVI_SetupHEB(QWidget* parent, ReadData& engine, ConnectionEventSink* view)
    : DeviceDialog(parent, engine, SetupHebDialogResource(), view) {
    setStatusControl(StatusEdit);
}

void ORVI_SetupHEB::SetupWindow() {
    if (auto* gauge = control<QProgressBar>(Gauge)) {
        gauge->setRange(0, 100);
        gauge->setValue(0);
        gauge->setFormat(QStringLiteral("%p%"));
        gauge->setTextVisible(true);
    }
    registerHelpContexts(HelpContexts);
    // The combos are filled and the up-down ranges set before HebToControls selects rows and
    // positions in them; ReadSettings comes just before, so the loaded values are what is shown.
    FillOptionCombos();
    for (int id : WindrunUpDowns)
        if (auto* u = control<UpDownControl>(id)) u->setRange(0, UpDownMax);
    for (int id : OffsetUpDowns)
        if (auto* u = control<UpDownControl>(id)) u->setRange(0, UpDownMax);
    for (int id : LimitedEdits) LimitTyping(control<QLineEdit>(id), TypedLength);
    ReadSettings();
    HebToControls();

    onCommand(164, [this] { CmReadHeb(); });
    onCommand(161, [this] { CmWriteHeb(); });
    onCommand(162, [this] { CmEraseMemory(); });

    DeviceDialog::SetupWindow();
    // The service login starts as soon as the dialog is up; its answers arrive as LoginUserID and
    // LoginPassword events.
    if (!StartServiceLogin()) ShowNotPosted();
}

void ORVI_SetupHEB::FillOptionCombos() {
    for (int id : AnemometerCombos) FillOptionCombo(control<QComboBox>(id), AnemometerTypeTable);
    for (int id : VaneCombos) FillOptionCombo(control<QComboBox>(id), WindvaneTypeTable);
    FillOptionCombo(control<QComboBox>(AverageCombo), AverageTimeTable);
    FillOptionCombo(control<QComboBox>(BlockCombo), StatisticBlockTable);
}

void ORVI_SetupHEB::ReadSettings() {
    HebMirror& m = module().mirror;
    m = LoadHebMirror(TavrelIniSection(HebSection), m);
}

bool ORVI_SetupHEB::WriteSettings() {
    // False keeps the dialog open in CmOk.
    return TellSettingsWrite(this, SaveHebMirror(TavrelIniSection(HebSection), module().mirror));
}

void ORVI_SetupHEB::HebToControls() {
    const HebMirror& m = module().mirror;
    SetEditText(control<QLineEdit>(SiteNameEdit), QString::fromLatin1(m.SiteName.c_str()));
    control<QLineEdit>(SerialEdit)->setText(QString::number(m.SerialNumber));
    control<QLineEdit>(ZTimeEdit)->setText(QString::number(m.ZTime));
    control<QLineEdit>(Calm1Edit)->setText(QString::number(m.CalmThreshold1));
    control<QLineEdit>(Calm2Edit)->setText(QString::number(m.CalmThreshold2));
    // A box is checked when any of its bits is set in the stored word.
    for (const ConfigBox& box : ConfigBoxes)
        if (auto* check = control<QCheckBox>(box.control)) check->setChecked((m.ConfigByte & box.bit) != 0);
    for (int i = 0; i < 3; ++i) {
        for (auto [id, value] :
             {std::pair{WindrunUpDowns[i], m.Windrun[i]}, std::pair{OffsetUpDowns[i], m.Offset[i]}}) {
            auto* u = control<UpDownControl>(id);
            u->setPosition(value);
            // ControlsToHeb writes back only an up-down whose moved() is true; the position just
            // set is marked as the stored one, so an up-down the operator does not step leaves the
            // mirror's value as loaded.
            u->markStored();
            // Shown as held, also beyond the up-down's range.
            if (u->buddy()) u->buddy()->setText(QString::number(value));
        }
    }
    // A value without a row leaves the list as it is.
    auto select = [&](int id, std::span<const OptionRow> table, uint32_t value, const char* what) {
        auto* combo = control<QComboBox>(id);
        const int before = combo->currentIndex();
        if (!SelectOptionValue(combo, table, value, kComponent, what)) combo->setCurrentIndex(before);
    };
    for (unsigned i = 0; i < 3; ++i)
        select(AnemometerCombos[i], AnemometerTypeTable, m.anemometerType(i), "ORVI Type!!!");
    select(VaneCombos[0], WindvaneTypeTable, m.WindvaneType1, "ORVI Type!!!");
    select(VaneCombos[1], WindvaneTypeTable, m.WindvaneType2, "ORVI Type!!!");
    select(AverageCombo, AverageTimeTable, m.AverageTime, "Average time!!!");
}

std::vector<std::string> ORVI_SetupHEB::ControlsToHeb() {
    HebMirror& m = module().mirror;
    std::vector<std::string> refused;
    // The name is cut to HebSiteNameMax bytes after Latin-1 conversion and is never refused.
    m.SiteName = control<QLineEdit>(SiteNameEdit)->text().toLatin1().toStdString().substr(0, HebSiteNameMax);
    // A field whose text does not parse within max is named in refused and keeps its mirror value:
    // "300" in Calm Threshold 1 exceeds 0xFF, so that name is added and CalmThreshold1 is left as
    // it was.
    auto number = [&](int id, uint32_t max, const char* name, auto& field) {
        const auto v = ParseFieldNumber(control<QLineEdit>(id)->text().toStdString(), max);
        if (!v) {
            refused.emplace_back(name);
            return;
        }
        field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    };
    number(SerialEdit, 0xFFFF, "Serial Number", m.SerialNumber);
    number(ZTimeEdit, 0xFFFF, "ZTime", m.ZTime);
    number(Calm1Edit, 0xFF, "Calm Threshold 1", m.CalmThreshold1);
    number(Calm2Edit, 0xFF, "Calm Threshold 2", m.CalmThreshold2);
    // checked gathers the bits of the checked boxes, and boxBits every bit any box stands for.
    // With box bits 0x03 and a stored word 0x81, checking only the 0x01 box gives 0x81 & 0x03 ==
    // 0x01, so the word keeps its 0x80; unchecking that box gives 0 and the word is rebuilt by
    // ConfigByteFromBoxes.
    uint16_t checked = 0, boxBits = 0;
    for (const ConfigBox& box : ConfigBoxes) {
        boxBits |= box.bit;
        if (auto* check = control<QCheckBox>(box.control); check && check->isChecked()) checked |= box.bit;
    }
    // A word whose boxes were left as shown stays as the file or the logger holds
    // it; a block write builds the word it sends from the boxes' bits anyway.
    if ((m.ConfigByte & boxBits) != checked) m.ConfigByte = ConfigByteFromBoxes(checked);
    // An up-down not stepped keeps its value, also one beyond its range.
    for (int i = 0; i < 3; ++i) {
        if (const auto* u = control<UpDownControl>(WindrunUpDowns[i]); u->moved())
            m.Windrun[i] = static_cast<uint16_t>(u->position());
        if (const auto* u = control<UpDownControl>(OffsetUpDowns[i]); u->moved())
            m.Offset[i] = static_cast<uint16_t>(u->position());
    }
    // A combo with nothing selected leaves its mirror field as it was.
    for (unsigned i = 0; i < 3; ++i)
        if (auto v = SelectedOptionValue(control<QComboBox>(AnemometerCombos[i]), AnemometerTypeTable))
            m.setAnemometerType(i, static_cast<uint8_t>(*v));
    if (auto v = SelectedOptionValue(control<QComboBox>(VaneCombos[0]), WindvaneTypeTable))
        m.WindvaneType1 = static_cast<uint8_t>(*v);
    if (auto v = SelectedOptionValue(control<QComboBox>(VaneCombos[1]), WindvaneTypeTable))
        m.WindvaneType2 = static_cast<uint8_t>(*v);
    if (auto v = SelectedOptionValue(control<QComboBox>(AverageCombo), AverageTimeTable))
        m.AverageTime = static_cast<uint8_t>(*v);
    // The statistic picks which blocks HebFirstBlock and HebSecondBlock address for the next read
    // or write.
    if (auto v = SelectedOptionValue(control<QComboBox>(BlockCombo), StatisticBlockTable))
        m.statistic = static_cast<uint16_t>(*v);
    return refused;
}

void ORVI_SetupHEB::setGauge(uint32_t percent) {
    if (auto* gauge = control<QProgressBar>(Gauge))
        gauge->setValue(static_cast<int>(std::min<uint32_t>(percent, 100)));
}

bool ORVI_SetupHEB::queueRun(uint32_t command, std::span<const uint8_t> payload) {
    if (PostExpected(command, payload)) return true;
    // Every slot busy: say so rather than wait for an answer that cannot come.
    ShowNotPosted();
    return false;
}

void ORVI_SetupHEB::CmOk() {
    const std::vector<std::string> refused = ControlsToHeb();
    // Any field that does not fit keeps the dialog open with its names in the status, and nothing
    // is saved.
    if (!refused.empty()) {
        ShowStatus(QString::fromLatin1(OutOfRangeText(refused).c_str()));
        return;
    }
    if (!WriteSettings()) return;
    closeTelling(IDOK);
}

void ORVI_SetupHEB::CmCancel() {
    closeTelling(IDCANCEL);
}

void ORVI_SetupHEB::closeTelling(int result) {
    // Taken before the reset so the warning can say what was cut; the box goes to the parent
    // because this dialog is already closed by then.
    const Writing cut = writing_;
    // Closed first: nothing more goes out while the box is shown.
    CloseWindow(result);
    writing_ = Writing::Nothing;
    if (cut != Writing::Nothing)
        ShowMessageBox(parentWidget(), cut == Writing::Memory ? EraseCutText : WriteCutText, Warning);
}

void ORVI_SetupHEB::CmReadHeb() {
    // A field that does not fit is read back from the logger anyway.
    ControlsToHeb();
    ModuleState& s = module();
    s.runCounter = FirstHalf;
    // Drops a first half left by an earlier read, so it cannot be paired with a second half that
    // this run has not yet asked for.
    readFirst_.reset();
    // A read writes nothing, so closing during it gives no warning.
    writing_ = Writing::Nothing;
    setGauge(0);
    queueRun(DC::UploadDataBlock, UploadBlockPayload(HebFirstBlock(s.mirror.statistic)));
}

void ORVI_SetupHEB::CmWriteHeb() {
    const std::vector<std::string> refused = ControlsToHeb();
    if (!refused.empty()) {
        ShowStatus(QString::fromLatin1(OutOfRangeText(refused).c_str()));
        return;
    }
    ModuleState& s = module();
    s.runCounter = FirstHalf;
    readFirst_.reset();
    const HebHalf half = BuildHebFirstHalf(s.mirror);
    setGauge(0);
    // Only a posted request marks the block as being written.
    writing_ = queueRun(DC::DownloadDataBlock, DownloadBlockPayload(HebFirstBlock(s.mirror.statistic), half))
                   ? Writing::Block
                   : Writing::Nothing;
}

void ORVI_SetupHEB::CmEraseMemory() {
    if (ShowMessageBox(this, EraseQuestion, EraseCaption, MessageButtons::OkCancel, MessageIcon::Question) !=
        IDOK)
        return;
    ModuleState& s = module();
    // The counter becomes 1, the next block to send, only once block 0 is posted; a refused post
    // leaves it at 0 and nothing marked as written.
    s.runCounter = 0;
    readFirst_.reset();
    writing_ = Writing::Nothing;
    const HebHalf zeros{};
    if (!queueRun(DC::DownloadDataBlock, DownloadBlockPayload(0, zeros))) return;
    writing_ = Writing::Memory;
    s.runCounter = 1;
    setGauge(0);
}

void ORVI_SetupHEB::EvConnectionEvent(uint32_t code, JobNumber jobNumber) {
    switch (code) {
        case DC::LoginUserID:
        case DC::LoginPassword: {
            Answer a;
            // A failed step whose answer was accepted is shown as a request not posted; otherwise
            // a connection error is shown, followed by the status text unless the status is
            // AnswerOk.
            if (OnLoginAnswer(code, jobNumber, &a) == LoginStep::Failed) {
                if (a.accepted()) {
                    ShowNotPosted();
                    return;
                }
                ShowConnectionError();
                if (a.status == AnswerOk) return;
            }
            showAnswerStatus(a.status);
            return;
        }
        case DC::UploadDataBlock:
            onUpload(jobNumber);
            return;
        case DC::DownloadDataBlock:
            onDownload(jobNumber);
            return;
        default:
            // The logout after an erase, or anything else: only its slot is freed.
            FetchAnswer(jobNumber);
            return;
    }
}

void ORVI_SetupHEB::showAnswerStatus(AnswerStatus status) {
    const uint32_t counter = module().runCounter;
    if (counter == EraseEnd || counter == SecondHalf) return;
    ShowDeviceStatus(status);
}

void ORVI_SetupHEB::onUpload(JobNumber jobNumber) {
    const Answer a = FetchAnswer(jobNumber);
    // An answer that is not accepted or carries no valid data ends the read, and the mirror is
    // left untouched.
    if (!a.accepted() || !a.dataValid) {
        ShowConnectionError();
        // Only failing the job-number test is no success to report.
        if (a.status != AnswerOk) showAnswerStatus(a.status);
        return;
    }
    SendKeepAlive();
    ModuleState& s = module();
    if (s.runCounter == FirstHalf) {
        s.runCounter = SecondHalf;
        readFirst_.emplace();
        // Only the first HebHalfSize bytes of the answer are kept.
        std::copy_n(a.data.begin(), HebHalfSize, readFirst_->begin());
        queueRun(DC::UploadDataBlock, UploadBlockPayload(HebSecondBlock(s.mirror.statistic)));
        setGauge(50);
    } else if (s.runCounter == SecondHalf && readFirst_) {
        setGauge(100);
        ShowStatus(QStringLiteral("Data successfully read"));
        // Both halves are parsed into a copy, so the mirror changes only once the whole block is
        // read; the copy starts from the mirror, so whatever neither half sets keeps its value.
        HebMirror read = s.mirror;
        ReadHebFirstHalf(readFirst_->data(), read);
        ReadHebSecondHalf(a.data.data(), read);
        readFirst_.reset();
        s.mirror = read;
        HebToControls();
        // The second half's raw bytes are then compared with the mirror just built, and any
        // difference is listed in the status.
        const HebMismatch mismatch = CompareHebSecondHalf(a.data.data(), s.mirror);
        if (mismatch.any()) ShowStatus(QString::fromLatin1(InconsistencyText(mismatch).c_str()));
    }
    showAnswerStatus(a.status);
}

void ORVI_SetupHEB::onDownload(JobNumber jobNumber) {
    if (jobNumber != expectedJob()) {
        // Another run's answer: its slot is freed, and nothing is sent again for it.
        FetchAnswer(jobNumber);
        ShowConnectionError();
        return;
    }
    const Answer a = FetchAnswer(jobNumber);
    if (a.status != AnswerOk) {
        // A refused block was not written: the run stops, and says so even where
        // a finished step's own text would otherwise stay.
        writing_ = Writing::Nothing;
        ShowConnectionError();
        // Access denial goes to ShowDeviceStatus directly, so it is shown even after a finished
        // step whose own text showAnswerStatus would keep.
        if (a.status == AnswerAccessDenied)
            ShowDeviceStatus(a.status);
        else
            showAnswerStatus(a.status);
        return;
    }
    SendKeepAlive();
    // The awaited job moves on before the next request is posted.
    advanceExpectedJob();
    ModuleState& s = module();
    // Erase answer with counter 513 gives (512*100)/1024 = 50; the last erase answer, counter
    // 1024, gives 99; a write's first answer, counter 2048, gives 199, which setGauge clamps to
    // 100 before it is set to 50 below.
    setGauge(((s.runCounter - 1) * 100) / 1024);
    // Each erase answer posts the zero block numbered by the counter and then raises it, so blocks
    // 1 to 1023 go out here and block 0 from CmEraseMemory.
    if (s.runCounter < EraseEnd) {
        const HebHalf zeros{};
        JobNumber job = 0;
        if (PostJob(DC::DownloadDataBlock, DownloadBlockPayload(static_cast<uint16_t>(s.runCounter), zeros),
                    &job)) {
            ++s.runCounter;
            // The awaited number was already advanced; it must be this request's.
            setExpectedJob(job);
        } else {
            ShowNotPosted();
            return;
        }
    } else if (s.runCounter == EraseEnd) {
        writing_ = Writing::Nothing;
        // Success text and logout come only when no other job is queued; otherwise the erase ends
        // with no text of its own.
        if (engine().JobQueueEmpty()) {
            ShowStatus(QStringLiteral("Data successfully written!!!"));
            setGauge(100);
            queueRun(DC::Logout, {});
        }
    } else if (s.runCounter == FirstHalf) {
        // The first half's answer sends the second half, built from the mirror as it is now;
        // writing_ stays Block until that answer.
        s.runCounter = SecondHalf;
        const HebHalf half = BuildHebSecondHalf(s.mirror);
        setGauge(50);
        queueRun(DC::DownloadDataBlock, DownloadBlockPayload(HebSecondBlock(s.mirror.statistic), half));
    } else if (s.runCounter == SecondHalf) {
        writing_ = Writing::Nothing;
        setGauge(100);
        ShowStatus(QStringLiteral("Data successfully written"));
    }
    showAnswerStatus(a.status);
}

}  // namespace tavrel
