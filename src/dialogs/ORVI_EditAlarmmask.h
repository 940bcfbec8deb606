#pragma once
// The alarm mask of a site (22013): the severity of each of the 18 alarm
// sources and the two thresholds of sources 6 to 13, edited on a private copy
// of the record and handed back at OK.

#include <array>

#include "monitor/Alarms.h"
#include "monitor/SiteRecord.h"
#include "widgets/TavrelDialog.h"

class QComboBox;
class QLineEdit;
class QString;

namespace tavrel {

class UpDownControl;

class ORVI_EditAlarmmask : public TavrelDialog {
  public:
    struct SourceControls {
        int combo;
        int editA, upDownA, editB, upDownB;  // 0 without thresholds
        const char* tag;                     // in the journal entry of a severity without a row
    };
    static const std::array<SourceControls, AlarmSourceCount> Controls;

    ORVI_EditAlarmmask(QWidget* parent, SiteRecord* record);

    const SiteRecord& copy() const { return copy_; }

  protected:
    void SetupWindow() override;
    void CmOk() override;

  private:
    void FillSeverityCombos();
    void RecordToControls();
    void ControlsToRecord();
    // The battery pairs: source 6 or 7, A (true) or B; false refuses the step.
    bool EvThresholdDeltaPos(unsigned source, bool isA, int step);
    void showVolts(unsigned source);
    // A threshold as stored, or as its up-down holds it once the operator moved it.
    QString thresholdText(unsigned source, bool isA) const;

    SiteRecord copy_;
    SiteRecord* record_;
};

}  // namespace tavrel
