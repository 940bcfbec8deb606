#include "dialogs/ORVI_EditSite.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "dialogs/ORVI_EditAlarmmask.h"
#include "dialogs/ORVI_EditGSM.h"
#include "dialogs/RecordDialogRules.h"
#include "resources/HelpTopics.h"
#include "resources/RecordDialogs.h"
#include "widgets/DialogRunner.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

constexpr int RcNameLength = 32;
constexpr int PcNameLength = static_cast<int>(PcSiteNameLength);
// Typed; a stored path of 240 characters is kept whole.
constexpr int PathLength = 239;
// What both file fields hold; a longer path is refused, not cut.
constexpr size_t FilePathBytes = SiteRecordLayout::LogFile.width - 1;
static_assert(SiteRecordLayout::WinFile.width == SiteRecordLayout::LogFile.width);

// {topic, menu item, control}
constexpr THelpContext HelpContexts[] = {
    {11520, 0, ORVI_EditSite::NameEdit},
    {11528, 0, ORVI_EditSite::SerialEdit},
    {11522, 0, ORVI_EditSite::WinFileEdit},
    {11524, 0, ORVI_EditSite::LogFileEdit},
    {11530, 0, ORVI_EditSite::BrowseWinFileButton},
    {11531, 0, ORVI_EditSite::BrowseLogFileButton},
    {11527, 0, ORVI_EditSite::ExtendedSetupButton},
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
    {11518, 0, ORVI_EditSite::TypeCombo},
};

bool isPcSite(const SiteRecord& r) {
    return r.deviceType() == static_cast<uint8_t>(DeviceType::OrviPc);
}

void showOpenError(QWidget* parent, long error) {
    char text[64];
    std::snprintf(text, sizeof text, "GetOpenFileName returned Error #%ld", error);
    ShowMessageBox(parent, text, "WARNING", MessageButtons::Ok, MessageIcon::Critical);
}

}  // namespace

ORVI_EditSite::ORVI_EditSite(QWidget* parent, SiteRecord* record, ConnectionEventSink* view)
    : TavrelDialog(parent, SiteDialogResource()), record_(record), view_(view) {
    if (record_) copy_ = *record_;
    if (!copy_.isSite()) {
        InitSiteRecord(DeviceType::OrviRc, 0, copy_);
        newRecord_ = true;
        shownDefaults_ = DefaultSiteFiles(copy_.name(), copy_.serial());
    }
}

void ORVI_EditSite::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(HelpContexts);
    type_ = control<QComboBox>(TypeCombo);
    name_ = control<QLineEdit>(NameEdit);
    serial_ = control<QLineEdit>(SerialEdit);
    winFile_ = control<QLineEdit>(WinFileEdit);
    logFile_ = control<QLineEdit>(LogFileEdit);
    extended_ = control<QPushButton>(ExtendedSetupButton);
    alarmMask_ = control<QPushButton>(AlarmMaskButton);
    if (serial_) serial_->setMaxLength(5);
    LimitTyping(winFile_, PathLength);
    LimitTyping(logFile_, PathLength);
    FillSiteTypeCombo();
    RecordToControls();
    if (newRecord_) {
        for (QLineEdit* typed : {name_, serial_})
            if (typed) connect(typed, &QLineEdit::textChanged, this, [this] { ShowDefaultFiles(); });
    }

    onCommand(BrowseWinFileButton, [this] { CmBrowseWinfile(); });
    onCommand(BrowseLogFileButton, [this] { CmBrowseLogfile(); });
    onCommand(ExtendedSetupButton, [this] { CmExtendedSetup(); });
    onCommand(AlarmMaskButton, [this] { CmAlarmMask(); });
    // Only the operator's choice: the refill of RecordToControls must not come back here.
    if (type_) connect(type_, &QComboBox::activated, this, [this] { CbnSelChangeType(); });
}

void ORVI_EditSite::FillSiteTypeCombo() {
    if (!type_) return;
    type_->clear();
    type_->setFocus();
    FillOptionCombo(type_, SiteTypeTable);
}

void ORVI_EditSite::RecordToControls() {
    // A type without a row keeps the combo's selection.
    const int before = type_ ? type_->currentIndex() : -1;
    if (!SelectOptionValue(type_, SiteTypeTable, copy_.deviceType(), 107, "ORVI Type!!!") && type_)
        type_->setCurrentIndex(before);
    const QSignalBlocker quietName(name_);
    const QSignalBlocker quietSerial(serial_);
    if (serial_) serial_->setText(QString::number(copy_.serial()));
    SetEditText(winFile_, PathText(copy_.winFile()));
    SetEditText(logFile_, PathText(copy_.logFile()));
    const bool pc = isPcSite(copy_);
    if (pc) {
        // Cut after the 8th character; the bytes behind stay until OK clears them.
        copy_.setByteAt(SiteRecordLayout::Name.offset + PcNameLength, 0);
    }
    if (extended_) extended_->setEnabled(!pc);
    // The alarm mask reaches a logger only over a modem connection.
    if (alarmMask_) alarmMask_->setEnabled(!pc);
    FieldToEdit(name_, copy_, SiteRecordLayout::Name, pc ? PcNameLength : RcNameLength);
    ShowDefaultFiles();
}

SiteFileNames ORVI_EditSite::TypedDefaultFiles() const {
    std::string name = name_ ? latin1Bytes(name_->text()) : copy_.name();
    name.resize(std::min(name.size(), SiteRecordLayout::Name.width - 1));
    const uint32_t serial = serial_ ? LeadingNumber(latin1Bytes(serial_->text())) : copy_.serial();
    return DefaultSiteFiles(name, static_cast<uint16_t>(std::min(serial, MaxSerialNumber)));
}

void ORVI_EditSite::ShowDefaultFiles() {
    if (!newRecord_) return;
    const SiteFileNames now = TypedDefaultFiles();
    // Only a file that still is the default follows; one the operator chose stays.
    if (winFile_ && winFile_->text() == PathText(shownDefaults_.winFile))
        SetEditText(winFile_, PathText(now.winFile));
    if (logFile_ && logFile_->text() == PathText(shownDefaults_.logFile))
        SetEditText(logFile_, PathText(now.logFile));
    shownDefaults_ = now;
}

void ORVI_EditSite::ControlsToRecord() {
    if (const std::optional<uint32_t> type = SelectedOptionValue(type_, SiteTypeTable))
        copy_.setDeviceType(static_cast<DeviceType>(*type));
    EditToField(name_, copy_, SiteRecordLayout::Name, FieldTail::Zeroed, RcNameLength);
    const uint32_t serial = LeadingNumber(serial_ ? latin1Bytes(serial_->text()) : std::string());
    // A number above 16 bits is refused at OK instead of being stored cut.
    serialTooLarge_ = serial > MaxSerialNumber;
    if (!serialTooLarge_) copy_.setSerial(static_cast<uint16_t>(serial));
    pathTooLong_ = nullptr;
    if (!EditToPathField(winFile_, copy_, SiteRecordLayout::WinFile, FieldTail::Zeroed))
        pathTooLong_ = winFile_;
    if (!EditToPathField(logFile_, copy_, SiteRecordLayout::LogFile, FieldTail::Zeroed))
        pathTooLong_ = logFile_;
    if (newRecord_) {
        // Files still at their default are named after what is entered now.
        const SiteFileNames now = DefaultSiteFiles(copy_.name(), copy_.serial());
        if (copy_.winFile() == shownDefaults_.winFile) copy_.setWinFile(now.winFile);
        if (copy_.logFile() == shownDefaults_.logFile) copy_.setLogFile(now.logFile);
    }
}

void ORVI_EditSite::CbnSelChangeType() {
    const QString serialText = serial_ ? serial_->text() : QString();
    ControlsToRecord();
    QLineEdit* const tooLong = pathTooLong_;
    const QString pathText = tooLong ? tooLong->text() : QString();
    RecordToControls();
    // A number too large to store, or a path too long, stays as typed, for OK to refuse.
    if (serial_ && serialTooLarge_) serial_->setText(serialText);
    if (tooLong) SetEditText(tooLong, pathText);
}

void ORVI_EditSite::tellPathTooLong(const QLineEdit* edit) {
    ShowMessageBox(this, PathTooLongText(edit == winFile_ ? "Winfile" : "Logfile", FilePathBytes), "WARNING");
}

void ORVI_EditSite::CmBrowseWinfile() {
    const FileOpenResult result = PickOpenFile(this, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|", false);
    if (result.chosen) {
        if (result.path.size() > FilePathBytes) return tellPathTooLong(winFile_);
        // The bytes picked, also of a name that is not UTF-8; the edit is taken at OK.
        copy_.setWinFile(result.path);
        SetEditText(winFile_, PathText(copy_.winFile()));
    } else if (result.error != 0) {
        showOpenError(this, result.error);
    }
}

void ORVI_EditSite::CmBrowseLogfile() {
    // The program creates the log: only its folder has to exist.
    const FileOpenResult result = PickOpenFile(this, "", false, true);
    if (result.chosen) {
        if (result.path.size() > FilePathBytes) return tellPathTooLong(logFile_);
        copy_.setLogFile(result.path);
        SetEditText(logFile_, PathText(copy_.logFile()));
    } else if (result.error != 0) {
        showOpenError(this, result.error);
    }
}

int ORVI_EditSite::runNested(TavrelDialog& dialog) {
    return nested_ ? nested_(dialog) : RunDialog(dialog);
}

void ORVI_EditSite::CmExtendedSetup() {
    // On the copy as it stands; the controls of this dialog are taken at OK.
    ORVI_EditGSM dialog(this, &copy_, view_);
    runNested(dialog);
}

void ORVI_EditSite::CmAlarmMask() {
    ORVI_EditAlarmmask dialog(this, &copy_);
    runNested(dialog);
}

void ORVI_EditSite::CmOk() {
    ControlsToRecord();
    if (copy_.name().empty()) {
        ShowMessageBox(this, SiteNameMissingText, "WARNING");
        return;
    }
    if (serialTooLarge_) {
        ShowMessageBox(this, SerialTooLargeText, "WARNING");
        return;
    }
    if (copy_.serial() == 0) {
        ShowMessageBox(this, SerialMissingText, "WARNING");
        return;
    }
    if (pathTooLong_) {
        tellPathTooLong(pathTooLong_);
        pathTooLong_->setFocus();
        return;
    }
    // The view examines the lent record.
    if (record_) *record_ = copy_;
    const uint32_t answer = view_ ? view_->OnConnectionEvent(CE_SiteNameQuery, 0) : 0;
    if (answer == 0) {
        CloseWindow(IDOK);
    } else if (answer == CE_SiteNameUsed) {
        ShowMessageBox(this, SiteNameUsedText, "WARNING");
    } else {
        ShowMessageBox(this, SerialUsedText, "WARNING");
    }
}

}  // namespace tavrel
