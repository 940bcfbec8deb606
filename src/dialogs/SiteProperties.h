#pragma once
// The settings of all sites (22006): dial schedule, whether the loggers call
// in, their modems' standby time, SMS options, automatic firmware update with
// its image file, and the output files. Section COM of "Tavrel.ini"; the site
// view copies them into the site records after OK.

#include <QString>
#include <string>

#include "dialogs/RecordDialogRules.h"
#include "dialogs/SettingsDialog.h"
#include "monitor/Settings.h"
#include "platform/Clock.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tavrel {

struct SitePropertiesSettings {
    uint8_t ModemMode = 1;  // bit 0 automatic call, bit 6 SMS alarming, bit 7 SMS message responding
    uint8_t StandbyTime = 15;
    uint8_t UpdateCycle = DefaultUpdateCycle;
    uint32_t UpdateTime = 0;  // unsigned, as the record's call times
    uint8_t Firmware = 0;
    uint8_t FileType = 15;
    std::string ImageFile;     // at most 239 characters
    std::string FirmwareName;  // at most 16 characters
    uint32_t FirmwareVersion = 0;
};

// Kept from one opening to the next (and reloaded from the file at each).
SitePropertiesSettings& SitePropertiesState();
void ResetSitePropertiesState();

inline constexpr uint8_t AutomaticCallBit = 0x01;
inline constexpr uint8_t SmsAlarmingBit = 0x40;
inline constexpr uint8_t SmsRespondingBit = 0x80;

class SiteProperties : public SettingsDialog {
  public:
    static constexpr int UpdateCycleList = 109;
    static constexpr int StandbyTimeList = 120;
    static constexpr int DateEdit = 105;
    static constexpr int TimeEdit = 107;
    static constexpr int ImageEdit = 118;
    static constexpr int VersionEdit = 116;
    static constexpr int AutomaticCallCheck = 123;
    static constexpr int AlarmingCheck = 122;
    static constexpr int RespondingCheck = 124;
    static constexpr int FirmwareCheck = 115;
    static constexpr int BrowseButton = 119;
    static constexpr int FileTypeChecks[4] = {111, 112, 113, 114};

    explicit SiteProperties(QWidget* parent, Clock& clock = appClock());

  protected:
    void SetupWindow() override;
    void ReadSettings() override;
    void SettingsToControls() override;
    void ControlsToSettings() override;
    const char* SettingsSection() const override { return "COM"; }
    std::vector<IniKeyValue> SettingsKeys() const override;
    bool WriteSettings() override;
    void CmOk() override;

  private:
    void FillUpdateCycleList();
    void FillStandbyTimeList();
    void UpdateControls();
    void CmBrowse();
    void checkImageFile();
    // The date or time edits differ from what was shown; and why such a text is not taken.
    bool scheduleTyped() const;
    // The image edit holds a path longer than the setting holds.
    bool imageTooLong() const;
    ScheduleRefusal scheduleRefusal() const;
    QCheckBox* check(int id) const;

    Clock& clock_;
    QComboBox* cycle_ = nullptr;
    QComboBox* standby_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* time_ = nullptr;
    QLineEdit* image_ = nullptr;
    QLineEdit* version_ = nullptr;
    // The image path as read at opening.
    std::string openedImageFile_;
    // The date and time as last shown.
    QString shownDate_;
    QString shownTime_;
};

}  // namespace tavrel
