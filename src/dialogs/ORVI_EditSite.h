#pragma once
// The site dialog (22010): type, name, serial number, hex dump file and log of
// one site, edited on a private copy of its record. The extended set-up and
// the alarm mask open on the same copy. OK asks the site view (query 0x601)
// whether name and serial number are free and hands the copy back only then.

#include "comm/ConnectionEvent.h"
#include "monitor/SiteRecord.h"
#include "widgets/TavrelDialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavrel {

inline constexpr const char* SiteNameMissingText = "Sitename has to be defined!!!";
inline constexpr const char* SerialMissingText = "Serial Number has to be defined!!!";
inline constexpr const char* SerialTooLargeText = "Serial Number must not be above 65535!!!";
inline constexpr const char* SiteNameUsedText = "Sitename is already defined!!!";
inline constexpr const char* SerialUsedText = "Serial number is already defined!!!";
// A rename in the tree; the dialog's edit takes no more.
inline constexpr const char* PcSiteNameTooLongText =
    "Sitename of an ORVI PC site has at most 8 characters!!!";
inline constexpr size_t PcSiteNameLength = 8;

class ORVI_EditSite : public TavrelDialog {
  public:
    // Control ids.
    static constexpr int TypeCombo = 109;
    static constexpr int NameEdit = 102;
    static constexpr int SerialEdit = 104;
    static constexpr int WinFileEdit = 111;
    static constexpr int LogFileEdit = 112;
    static constexpr int BrowseWinFileButton = 106;
    static constexpr int BrowseLogFileButton = 107;
    static constexpr int ExtendedSetupButton = 103;
    static constexpr int AlarmMaskButton = 108;

    // record: the lent record (written at OK before the query); view: answers
    // the query and receives the extended set-up's notification.
    ORVI_EditSite(QWidget* parent, SiteRecord* record, ConnectionEventSink* view);

    const SiteRecord& copy() const { return copy_; }
    // The nested dialogs are run through this (tests drive them offscreen).
    using NestedRunner = std::function<int(TavrelDialog&)>;
    void setNestedRunner(NestedRunner runner) { nested_ = std::move(runner); }

  protected:
    void SetupWindow() override;
    void CmOk() override;

  private:
    void FillSiteTypeCombo();
    void RecordToControls();
    void ControlsToRecord();
    // A new site's default files, from the name and serial number as typed, shown
    // in the file edits that still hold the defaults shown before.
    SiteFileNames TypedDefaultFiles() const;
    void ShowDefaultFiles();
    void CbnSelChangeType();
    // The message of a path, typed or picked, that the edit's field cannot hold.
    void tellPathTooLong(const QLineEdit* edit);
    void CmBrowseWinfile();
    void CmBrowseLogfile();
    void CmExtendedSetup();
    void CmAlarmMask();
    int runNested(TavrelDialog& dialog);

    SiteRecord copy_;
    SiteRecord* record_;
    ConnectionEventSink* view_;
    // The dialog made the record: its files follow its name and serial number
    // until the operator picks other files.
    bool newRecord_ = false;
    SiteFileNames shownDefaults_;
    bool serialTooLarge_ = false;
    // The file edit whose path the record's field cannot hold; none when both fit.
    QLineEdit* pathTooLong_ = nullptr;
    NestedRunner nested_;

    QComboBox* type_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* winFile_ = nullptr;
    QLineEdit* logFile_ = nullptr;
    QPushButton* extended_ = nullptr;
    QPushButton* alarmMask_ = nullptr;
};

}  // namespace tavrel
