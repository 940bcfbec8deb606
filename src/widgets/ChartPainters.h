#pragma once
// The chart painters: free functions that draw one chart on a surface of the
// given size from data handed over by value. They know nothing of records,
// windows or settings. All geometry is unsigned 32-bit integer arithmetic, a
// product before the division that follows it, every division truncating;
// a divisor that can be 0 gives a quotient of 0.

#include <cstdint>
#include <string>

#include "datafiles/ChartData.h"
#include "widgets/ORVI_DetailDC.h"

namespace tavrel {

// The colours of the charts.
namespace chart {
inline const QColor BarBlue{0, 0, 255};
inline const QColor Blue{0, 0, 255};
inline const QColor Navy{0, 0, 128};
inline const QColor Grey{128, 128, 128};
inline const QColor Red{255, 0, 0};
inline const QColor Magenta{255, 0, 255};
inline const QColor Black{0, 0, 0};
}  // namespace chart

// Bars of speed classes 0..24 in percent of their sum (classes 25..27 are left out).
void DrawFrequencyDistribution(ORVI_DetailDC& dc, uint32_t width, uint32_t height, SpeedClasses classes);

// Two wind roses: frequency per sector, and mean over maximum speed per sector.
void DrawDirectionStatistics(ORVI_DetailDC& dc, uint32_t width, uint32_t height, SectorTable table);
// One pie slice from angle a counter-clockwise to angle b (degrees, 0 down, 180 up).
void DrawSectorWedge(ORVI_DetailDC& dc, int32_t cx, int32_t cy, uint32_t r, int32_t a, int32_t b,
                     const QColor& colour);
void DrawRoseFrame(ORVI_DetailDC& dc, int32_t cx, int32_t cy, uint32_t r, const std::string& title,
                   const std::string& scale);
// The point at angle t on the circle of radius r around (cx, cy).
QPoint RosePoint(int32_t cx, int32_t cy, uint32_t r, int32_t t);

// Hourly means with the band of plus and minus one standard deviation.
void DrawDiurnalCourse(ORVI_DetailDC& dc, uint32_t width, uint32_t height, DiurnalCourse course);
void DrawMeanAndDeviation(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                          uint32_t titleY, uint32_t steps, const std::string& title);

// Horizontal bars of the calm-duration classes of both thresholds.
void DrawCalmDuration(ORVI_DetailDC& dc, uint32_t width, uint32_t height, CalmClasses calm);
void DrawCalmDurationClasses(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                             uint32_t titleY, uint8_t wsl1, uint8_t wsl2, const std::string& title);

// The calm-duration grid with a line of 501 values and bars of the first twelve.
void DrawCalmDurationPanel(ORVI_DetailDC& dc, uint32_t width, uint32_t height, CalmSeries series);
void DrawCalmDurationPanelClasses(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                                  uint32_t titleY, const std::string& title);

// The painter the request names, with its data.
void PaintChart(ORVI_DetailDC& dc, uint32_t width, uint32_t height, const ChartRequest& request);

// Scale rules, exposed for their tests.
// Percent scale from the largest share: taken up to the next multiple of 10.
uint32_t PercentScale(uint32_t largest, uint32_t sum);
// Speed rose scale in tenths of m/s from the largest maximum.
uint32_t SpeedRoseScale(uint32_t largestMaximum);
// Diurnal scale in tenths of m/s from the highest mean plus deviation.
uint32_t DiurnalScale(uint32_t highest);
// Sectors a painter draws of a table: the stored count, a count no table can hold as 12.
unsigned DrawnSectors(const SectorTable& table);

}  // namespace tavrel
