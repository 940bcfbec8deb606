#pragma once
// The extended set-up of a site (22011): login user IDs and passwords, the
// site modem's number and strings, and the wind sensors, edited on a private
// copy of the site dialog's record. OK derives the logger's configuration word
// from the sensors, hands the copy back and tells the site view (code 0).

#include <array>

#include "comm/ConnectionEvent.h"
#include "monitor/SiteRecord.h"
#include "widgets/TavrelDialog.h"

class QComboBox;
class QLineEdit;

namespace tavrel {

class UpDownControl;

inline constexpr const char* UserIdMissingText = "UserID has to be defined!!!";
inline constexpr const char* PasswordMissingText = "Password has to be defined!!!";

class ORVI_EditGSM : public TavrelDialog {
  public:
    // Up-downs of windrun 1-3 and offset 1-3, and their edits.
    static constexpr std::array<int, 3> WindrunUpDowns{101, 132, 134};
    static constexpr std::array<int, 3> OffsetUpDowns{102, 133, 135};
    static constexpr std::array<int, 3> WindrunEdits{104, 128, 130};
    static constexpr std::array<int, 3> OffsetEdits{103, 129, 131};
    static constexpr int WindvaneCombo1 = 106;
    static constexpr int WindvaneCombo2 = 108;
    static constexpr int WindvaneCombo3 = 109;
    static constexpr int AverageTimeCombo = 105;

    ORVI_EditGSM(QWidget* parent, SiteRecord* record, ConnectionEventSink* view);

    const SiteRecord& copy() const { return copy_; }

  protected:
    void SetupWindow() override;
    void CmOk() override;

  private:
    struct Counter {
        UpDownControl* upDown = nullptr;
        QLineEdit* edit = nullptr;
        uint16_t stored = 0;  // the record's value when the dialog opened
    };
    void FillOptionCombos();
    void RecordToControls();
    void ControlsToRecord();
    uint16_t counterValue(const Counter& c) const;

    SiteRecord copy_;
    SiteRecord* record_;
    ConnectionEventSink* view_;
    std::array<Counter, 3> windrun_;
    std::array<Counter, 3> offset_;
    QComboBox* vane1_ = nullptr;
    QComboBox* vane2_ = nullptr;
    QComboBox* vane3_ = nullptr;
    QComboBox* average_ = nullptr;
};

}  // namespace tavrel
