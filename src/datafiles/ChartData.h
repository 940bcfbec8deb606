#pragma once
// What a chart is drawn from, without the drawing: the copy of one part of a
// StatisticRecord that a painter gets, and so also which painter draws it.
// The windows keep the last request and hand it to the painters at each paint.

#include <array>
#include <cstdint>
#include <variant>

#include "datafiles/Statistics.h"

namespace tavrel {

// The series of the temperature-and-pressure layout of the calm-duration chart.
constexpr unsigned CalmSeriesLength = 1000;
using CalmSeries = std::array<uint16_t, CalmSeriesLength>;

// The alternative names the painter:
//   SpeedClasses  -> DrawFrequencyDistribution
//   SectorTable   -> DrawDirectionStatistics
//   DiurnalCourse -> DrawDiurnalCourse
//   CalmClasses   -> DrawCalmDuration
//   CalmSeries    -> DrawCalmDurationPanel
using ChartRequest = std::variant<SpeedClasses, SectorTable, DiurnalCourse, CalmClasses, CalmSeries>;

enum class ChartPainter : uint8_t {
    FrequencyDistribution = 0,
    DirectionStatistics = 1,
    DiurnalCourse = 2,
    CalmDuration = 3,
    CalmDurationPanel = 4,
};
inline ChartPainter PainterOf(const ChartRequest& request) {
    return static_cast<ChartPainter>(request.index());
}

}  // namespace tavrel
