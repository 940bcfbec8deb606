#include "dialogs/SiteProperties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <cstdio>
#include <vector>

#include "dialogs/RecordDialogRules.h"
#include "monitor/Settings.h"
#include "platform/XH.h"
#include "resources/HelpTopics.h"
#include "resources/RecordDialogs.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

constexpr size_t ImageFileSize = 240;

// {topic, menu item, control}
constexpr THelpContext HelpContexts[] = {
    {11476, 0, 109},
    {181, 0, 120},
    {11472, 0, 105},
    {11474, 0, 107},
    {161, 0, 118},
    {159, 0, 116},
    {143, 0, 123},
    {185, 0, 122},
    {186, 0, 124},
    {11471, 0, 115},
    {11478, 0, 111},
    {11479, 0, 112},
    {11480, 0, 113},
    {11481, 0, 114},
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
    {162, 0, 119},
};

bool automaticCall(const SitePropertiesSettings& s) {
    return (s.ModemMode & AutomaticCallBit) != 0;
}

void noRowJournal() {
    XH_LOG(0, 0, "Can not select Command!!!");
}

std::string ImageTooLongText() {
    return PathTooLongText("image file", ImageFileSize - 1);
}

}  // namespace

SitePropertiesSettings& SitePropertiesState() {
    static SitePropertiesSettings settings;
    return settings;
}

void ResetSitePropertiesState() {
    SitePropertiesState() = SitePropertiesSettings{};
}

SiteProperties::SiteProperties(QWidget* parent, Clock& clock)
    : SettingsDialog(parent, SitePropertiesDialogResource()), clock_(clock) {}

QCheckBox* SiteProperties::check(int id) const {
    return control<QCheckBox>(id);
}

void SiteProperties::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(HelpContexts);
    cycle_ = control<QComboBox>(UpdateCycleList);
    standby_ = control<QComboBox>(StandbyTimeList);
    date_ = control<QLineEdit>(DateEdit);
    time_ = control<QLineEdit>(TimeEdit);
    image_ = control<QLineEdit>(ImageEdit);
    version_ = control<QLineEdit>(VersionEdit);
    if (image_) image_->setMaxLength(static_cast<int>(ImageFileSize - 1));
    ReadSettings();
    rememberOpenedSettings();
    openedImageFile_ = SitePropertiesState().ImageFile;
    FillUpdateCycleList();
    FillStandbyTimeList();
    SettingsToControls();

    if (auto* call = check(AutomaticCallCheck))
        connect(call, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    if (cycle_) connect(cycle_, &QComboBox::activated, this, [this] { UpdateControls(); });
    onCommand(BrowseButton, [this] { CmBrowse(); });
}

void SiteProperties::ReadSettings() {
    const IniSection com = TavrelIniSection("COM");
    SitePropertiesSettings& s = SitePropertiesState();
    s.ModemMode = static_cast<uint8_t>(com.getInt("ModemMode", 1));
    // The view's default: a missing key shows no row, and OK keeps the cycle in effect.
    s.UpdateCycle = static_cast<uint8_t>(com.getInt("UpdateCycle", DefaultUpdateCycle));
    s.StandbyTime = static_cast<uint8_t>(com.getInt("StandbyTime", 15));
    s.UpdateTime = static_cast<uint32_t>(com.getInt("UpdateTime", CallTimeField(clock_.wallSeconds())));
    s.Firmware = static_cast<uint8_t>(com.getInt("Firmware", 0));
    s.FileType = static_cast<uint8_t>(com.getInt("FileType", 15));
    s.ImageFile = com.getString("ImageFile", "", ImageFileSize);
}

// The name and version are not read: they always follow the image, so they are
// written whatever they held.
std::vector<IniKeyValue> SiteProperties::SettingsKeys() const {
    const SitePropertiesSettings& s = SitePropertiesState();
    auto n = [](long long v) { return std::to_string(v); };
    return {{"ImageFile", s.ImageFile},
            {"FirmwareName", s.FirmwareName, true},
            {"FirmwareVersion", n(s.FirmwareVersion), true},
            {"ModemMode", n(s.ModemMode)},
            {"UpdateCycle", n(s.UpdateCycle)},
            {"StandbyTime", n(s.StandbyTime)},
            {"UpdateTime", n(s.UpdateTime)},
            {"Firmware", n(s.Firmware)},
            {"FileType", n(s.FileType)}};
}

bool SiteProperties::WriteSettings() {
    // The name and version written are those of the image named now, also when
    // it was typed after another image was checked.
    checkImageFile();
    // A path the operator left keeps what the file holds at OK, perhaps written
    // meanwhile by someone else: the name and version follow that image.
    SitePropertiesSettings& s = SitePropertiesState();
    const IniDocument file = IniDocument::load(TavrelIniPath());
    if (s.ImageFile == openedImageFile_ && file.find(SettingsSection(), "ImageFile")) {
        const std::string stored = file.getString(SettingsSection(), "ImageFile", "", ImageFileSize);
        if (stored != s.ImageFile) {
            const FirmwareFileCheck image = CheckFirmwareFile(stored);
            s.FirmwareName = image.name;
            s.FirmwareVersion = image.version;
        }
    }
    return SettingsDialog::WriteSettings();
}

void SiteProperties::FillUpdateCycleList() {
    if (!cycle_) return;
    const QSignalBlocker quiet(cycle_);
    cycle_->clear();
    cycle_->setFocus();
    const bool automatic = automaticCall(SitePropertiesState());
    // The loggers call in: no "Manual", so a row's position is its table row - 1.
    for (const OptionRow& row : UpdateCycleTable) {
        if (automatic && row.value == 0) continue;
        cycle_->addItem(QString::fromLatin1(row.text));
    }
    cycle_->setCurrentIndex(-1);
}

void SiteProperties::FillStandbyTimeList() {
    if (!standby_) return;
    const QSignalBlocker quiet(standby_);
    standby_->clear();
    standby_->setFocus();
    const bool automatic = automaticCall(SitePropertiesState());
    for (const OptionRow& row : StandbyTimeTable)
        standby_->addItem(automatic ? QStringLiteral("Unused") : QString::fromLatin1(row.text));
    standby_->setCurrentIndex(-1);
}

void SiteProperties::checkImageFile() {
    SitePropertiesSettings& s = SitePropertiesState();
    const FirmwareFileCheck result = CheckFirmwareFile(s.ImageFile);
    s.FirmwareName = result.name;
    s.FirmwareVersion = result.version;
    if (version_) version_->setText(latin1Text(result.text));
}

void SiteProperties::SettingsToControls() {
    SitePropertiesSettings& s = SitePropertiesState();
    const bool automatic = automaticCall(s);
    if (image_) image_->setText(PathText(s.ImageFile));
    checkImageFile();

    shownDate_ = latin1Text(FormatScheduleDate(s.UpdateTime));
    shownTime_ = latin1Text(FormatScheduleTime(s.UpdateTime));
    if (date_) date_->setText(shownDate_);
    if (time_) time_->setText(shownTime_);

    if (auto* c = check(AutomaticCallCheck)) c->setChecked(automatic);
    if (auto* c = check(AlarmingCheck)) c->setChecked(s.ModemMode & SmsAlarmingBit);
    if (auto* c = check(RespondingCheck)) {
        c->setChecked(!automatic && (s.ModemMode & SmsRespondingBit));
        c->setEnabled(!automatic);
    }
    if (auto* c = check(AutomaticCallCheck)) c->setEnabled(s.UpdateCycle != 0);

    // The list is refilled for the mode also when the cycle has no row: the
    // positions are read back by this mode's offset.
    size_t row = 0;
    FillUpdateCycleList();
    if (FindValueIndex(s.UpdateCycle, std::size(UpdateCycleTable), UpdateCycleTable, row) != 1)
        noRowJournal();
    if (cycle_) cycle_->setCurrentIndex(UpdateCyclePosition(s.UpdateCycle, automatic));

    // So is the standby list: a row chosen there stores what the row showed.
    const bool standbyRow =
        FindValueIndex(s.StandbyTime, std::size(StandbyTimeTable), StandbyTimeTable, row) == 1;
    if (!standbyRow) noRowJournal();
    FillStandbyTimeList();
    if (standby_) {
        standby_->setEnabled(!automatic);
        standby_->setCurrentIndex(standbyRow ? static_cast<int>(row) : -1);
    }

    if (auto* c = check(FirmwareCheck)) c->setChecked(s.Firmware == 1);
    for (int bit = 0; bit < 4; ++bit)
        if (auto* c = check(FileTypeChecks[bit])) c->setChecked(s.FileType & (1u << bit));
}

void SiteProperties::ControlsToSettings() {
    SitePropertiesSettings& s = SitePropertiesState();
    const bool automatic = automaticCall(s);
    // A path longer than the setting holds is not cut: OK refuses it.
    if (image_ && !imageTooLong()) s.ImageFile = PathFromEdit(image_, s.ImageFile);

    // With the loggers calling in and no row chosen the cycle stays: taking
    // "Manual" there would stop every site's schedule unasked.
    if (const std::optional<uint8_t> cycle =
            UpdateCycleAtPosition(cycle_ ? cycle_->currentIndex() : -1, automatic))
        s.UpdateCycle = *cycle;
    if (!automatic && standby_ && standby_->currentIndex() >= 0 &&
        static_cast<size_t>(standby_->currentIndex()) < std::size(StandbyTimeTable))
        s.StandbyTime = static_cast<uint8_t>(StandbyTimeTable[standby_->currentIndex()].value);

    auto bit = [this](int id, uint8_t mask) {
        const QCheckBox* c = check(id);
        return c && c->isChecked() ? mask : uint8_t{0};
    };
    s.ModemMode =
        static_cast<uint8_t>((s.ModemMode & ~(AutomaticCallBit | SmsAlarmingBit | SmsRespondingBit)) |
                             bit(AutomaticCallCheck, AutomaticCallBit) | bit(AlarmingCheck, SmsAlarmingBit) |
                             bit(RespondingCheck, SmsRespondingBit));

    // Untouched, the moment stays to the second: the edits show only its minute.
    if (scheduleTyped()) {
        if (const std::optional<uint32_t> t =
                ParseScheduleTime(latin1Bytes(date_->text()), latin1Bytes(time_->text())))
            s.UpdateTime = *t;
    }
    s.Firmware = bit(FirmwareCheck, 1);
    s.FileType = static_cast<uint8_t>(bit(FileTypeChecks[0], 1) | bit(FileTypeChecks[1], 2) |
                                      bit(FileTypeChecks[2], 4) | bit(FileTypeChecks[3], 8));
}

void SiteProperties::CmOk() {
    // A date or time that does not exist is said, not stored as another moment or dropped.
    const ScheduleRefusal refusal = scheduleRefusal();
    if (refusal != ScheduleRefusal::None) {
        ShowMessageBox(this, ScheduleRefusalText(refusal), "WARNING");
        QLineEdit* field = refusal == ScheduleRefusal::Time ? time_ : date_;
        field->setFocus();
        field->selectAll();
        return;
    }
    if (imageTooLong()) {
        ShowMessageBox(this, ImageTooLongText(), "WARNING");
        image_->setFocus();
        return;
    }
    SettingsDialog::CmOk();
}

bool SiteProperties::imageTooLong() const {
    return image_ && PathFromEdit(image_, SitePropertiesState().ImageFile).size() > ImageFileSize - 1;
}

bool SiteProperties::scheduleTyped() const {
    return date_ && time_ && (date_->text() != shownDate_ || time_->text() != shownTime_);
}

ScheduleRefusal SiteProperties::scheduleRefusal() const {
    if (!scheduleTyped()) return ScheduleRefusal::None;
    return ReadScheduleTime(latin1Bytes(date_->text()), latin1Bytes(time_->text())).refusal;
}

void SiteProperties::UpdateControls() {
    const bool refused = scheduleRefusal() != ScheduleRefusal::None;
    const QString date = date_ ? date_->text() : QString();
    const QString time = time_ ? time_->text() : QString();
    const bool tooLong = imageTooLong();
    const QString image = image_ ? image_->text() : QString();
    ControlsToSettings();
    SettingsToControls();
    // A date, time or path not taken stays as typed, for OK to say what is wrong with it.
    if (refused) {
        date_->setText(date);
        time_->setText(time);
    }
    if (tooLong) image_->setText(image);
}

void SiteProperties::CmBrowse() {
    // Whether the file can be opened is told below, with the image's check.
    const FileOpenResult result = PickOpenFile(this, "Image Files (*.img)|*.img|All Files (*.*)|*.*|", false);
    if (!result.chosen) {
        if (result.error != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "GetOpenFileName returned Error #%ld", result.error);
            ShowMessageBox(this, text, "WARNING", MessageButtons::Ok, MessageIcon::Critical);
        }
        return;
    }
    if (result.path.size() > ImageFileSize - 1) {
        ShowMessageBox(this, ImageTooLongText(), "WARNING");
        return;
    }
    if (image_) image_->setText(PathText(result.path));
    std::vector<uint8_t> bytes;
    if (ReadFirmwareFile(result.path, bytes)) {
        // The bytes picked, also of a name that is not UTF-8 (the edit shows it as Latin-1).
        SitePropertiesState().ImageFile = result.path;
        UpdateControls();
    } else {
        ShowMessageBox(this, "Can not open file", "WARNING");
        if (version_) version_->setText(QStringLiteral("Firmware not available!!!"));
    }
}

}  // namespace tavrel
