#pragma once
// The region dialog (22009): the name of one region, edited on a private copy
// of its record. OK asks the site view (query 0x600) whether the name is free
// and hands the copy back only then.

#include "comm/ConnectionEvent.h"
#include "monitor/SiteRecord.h"
#include "widgets/TavrelDialog.h"

class QLineEdit;

namespace tavrel {

inline constexpr const char* RegionNameMissingText = "Regionname has to be defined!!!";
inline constexpr const char* RegionNameUsedText = "Regionname is already defined!!!";
inline constexpr const char* NewRegionName = "NewRegion";

class ORVI_EditRegion : public TavrelDialog {
  public:
    // record: the lent record (written at OK before the query); view: answers the query.
    ORVI_EditRegion(QWidget* parent, SiteRecord* record, ConnectionEventSink* view);

    const SiteRecord& copy() const { return copy_; }

  protected:
    void SetupWindow() override;
    void CmOk() override;

  private:
    void RecordToControls();
    void ControlsToRecord();

    SiteRecord copy_;
    SiteRecord* record_;
    ConnectionEventSink* view_;
    QLineEdit* name_ = nullptr;
};

}  // namespace tavrel
