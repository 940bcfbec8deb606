#pragma once
// "Detailed Site Data" (22019): one of a site's 14 statistic periods at a time,
// in one of the charts its configuration allows. The choice confirmed with OK
// is kept in section "Detailed" of the settings file.

#include <cstdint>
#include <vector>

#include "datafiles/DetailedView.h"
#include "widgets/ChartWidget.h"
#include "widgets/TavrelDialog.h"

class QLabel;

namespace tavrel {

class ORVI_DetailedSiteData : public TavrelDialog {
    Q_OBJECT
  public:
    // Shows a copy of the statistics; the dialog never writes them back.
    ORVI_DetailedSiteData(QWidget* parent, const SiteStatistics& statistics);

    static constexpr QRect ChartPlacement{15, 50, 464, 215};

    uint8_t statistic() const { return Statistic; }
    uint8_t viewType() const { return ViewType; }
    ChartWidget* chart() const { return chart_; }
    // The note that the temperature-and-pressure chart is no measurement.
    QLabel* demonstrationNote() const { return note_; }
    // The note that the stored record holds no period and the newest one is shown instead.
    QLabel* replacedNote() const { return replacedNote_; }

    // Another record or chart type chosen in the lists.
    void EvStatisticSelChange();
    void EvChartSelChange();

  protected:
    void SetupWindow() override;
    void CmOk() override;

  private:
    void ReadDetailedIni();
    bool WriteDetailedIni();
    void FillStatisticCombo();
    void FillChartCombo();
    void ReadSelection();
    void DrawSelectedChart();

    SiteStatistics statistics_;
    std::vector<StatisticEntry> entries_;
    uint8_t Statistic = 0;
    uint8_t ViewType = 0;
    ChartWidget* chart_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* replacedNote_ = nullptr;
};

}  // namespace tavrel
