/*
 * Draws wind charts onto an ORVI_DetailDC surface, each from a data block passed by value.
 * PaintChart picks the painter from the request's alternative, and each painter sizes its plot
 * from the surface's width and height. Scale helpers round the largest value up so the biggest bar
 * or wedge stays inside the plot. Pen, brush and text alignment stay selected on the surface
 * between calls, so each step selects what it needs before drawing, and later shapes cover earlier
 * ones.
 */
#include "widgets/ChartPainters.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Coordinates are unsigned arithmetic handed to a signed surface, as the
// drawing calls take them.
int px(uint32_t v) {
    return static_cast<int>(v);
}

std::string decimal(uint32_t v) {
    return std::to_string(v);
}

// A speed byte in tenths of m/s as m/s with one decimal: 40 is "4.0".
std::string metresPerSecond(uint8_t tenths) {
    return decimal(tenths / 10u) + "." + decimal(tenths % 10u);
}

void line(ORVI_DetailDC& dc, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    dc.MoveTo(px(x1), px(y1));
    dc.LineTo(px(x2), px(y2));
}

// The frame every painter but the frequency chart selects its brush for.
void frame(ORVI_DetailDC& dc, uint32_t width, uint32_t height) {
    dc.SelectBrush(dc.menuColour());
    dc.Rectangle(0, 0, px(width), px(height));
}

// The geometry shared by the diurnal and calm charts.
struct PlotBox {
    uint32_t x0, y0, plotW, plotH, titleY;
};
// Example: a 600 by 360 surface gives x0 60, y0 60, a 480 by 240 plot and the title at y 20.
PlotBox plotBox(uint32_t width, uint32_t height) {
    return {width / 10, height * 2 / 12, width * 8 / 10, height * 8 / 12, height / 18};
}

// Grid, labels and title of both calm layouts; texts only in the first one's legend.
void calmGrid(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH, uint32_t titleY,
              const std::string* legend2, const std::string* legend1, const std::string& title) {
    // The label halves on each row and row 0 gets none, so the rows read 4096 at the top, down to
    // 1 at row 13 and 0 on the bold bottom line.
    uint32_t label = 8192;
    for (uint32_t i = 0; i <= 14; ++i) {
        const uint32_t y = y0 + i * plotH / 14;
        dc.SelectPen(chart::Black, i == 14 ? 2 : 1);
        line(dc, x0 - 4, y, x0 + plotW, y);
        if (i >= 1 && (plotH > 200 || i % 2 == 0)) dc.TextOut(px(x0 - 20), px(y - 7), decimal(label));
        label /= 2;
    }
    dc.SelectPen(chart::Black, 1);
    for (uint32_t i = 0; i <= 10; ++i) {
        const uint32_t x = x0 + i * plotW / 10;
        line(dc, x, y0, x, y0 + plotH + 4);
        dc.TextOut(px(x), px(y0 + plotH + 4), i == 10 ? std::string("%t/T") : decimal(i * 10));
    }
    dc.SetTextAlign(TextAlign::Left);
    // The legend is drawn only when a row is more than 12 pixels high; the panel layout passes no
    // texts but still gets both colour keys.
    if (plotH / 14 > 12) {
        dc.SelectBrush(chart::BarBlue);
        dc.Rectangle(px(x0), px(y0 + plotH + 25), px(x0 + plotW / 24), px(y0 + plotH + 35));
        if (legend2) dc.TextOut(px(x0 + plotW / 24 + 6), px(y0 + plotH + 22), *legend2);
        dc.SelectBrush(chart::Magenta);
        dc.Rectangle(px(x0 + plotW * 5 / 24), px(y0 + plotH + 25), px(x0 + plotW * 6 / 24),
                     px(y0 + plotH + 35));
        if (legend1) dc.TextOut(px(x0 + plotW * 6 / 24 + 6), px(y0 + plotH + 22), *legend1);
    }
    dc.TextOut(px(x0), px(titleY), title);
}

// The first-threshold bar of class k (also the panel layout's bars).
void upperBar(ORVI_DetailDC& dc, const PlotBox& b, uint32_t k, uint32_t value) {
    // Row k counts up from the bottom line. This bar spans plotH/40 to 3*plotH/40 above the row
    // line, so it overlaps the upper half of a bar drawn from the row line, and it covers that
    // part when drawn later. Its length is value percent of the plot width.
    const uint32_t yk = b.y0 + b.plotH - k * b.plotH / 14;
    dc.Rectangle(px(b.x0), px(yk - b.plotH / 40), px(b.x0 + value * b.plotW / 100),
                 px(yk - b.plotH / 20 - b.plotH / 40));
}

}  // namespace

uint32_t PercentScale(uint32_t largest, uint32_t sum) {
    // Example: a largest count of 45 in a sum of 120 is 37 percent, raised to 40; 36 of 120 is
    // exactly 30 and stays; a sum of 0 gives 0, which the callers treat as no scale.
    uint32_t p = sum != 0 ? largest * 100 / sum : 0;
    if (p % 10 != 0) p = p / 10 * 10 + 10;
    return p;
}

uint32_t SpeedRoseScale(uint32_t largestMaximum) {
    uint32_t v = largestMaximum;
    // A value that is not a multiple of 10 goes up to the next hundred, so 153 gives 200; a
    // multiple of 10 such as 150 is kept as is.
    if (v % 10 != 0) v = v / 100 * 100 + 100;
    return v;
}

uint32_t DiurnalScale(uint32_t highest) {
    // Anything under 100 (10.0 m/s) gets a scale of 100; a larger value rounds up to a multiple of
    // 50, so 123 gives 150 and 150 stays.
    uint32_t v = highest / 10 < 10 ? 100 : highest;
    if (v > 100 && v % 50 != 0) v = v / 50 * 50 + 50;
    return v;
}

unsigned DrawnSectors(const SectorTable& table) {
    // A table never holds more than 36; a larger count is damage and is read as
    // the statistics read it, as the logger's default.
    const unsigned n = table.sectorCount();
    return n <= MaxSectors ? n : DefaultSectors;
}

QPoint RosePoint(int32_t cx, int32_t cy, uint32_t r, int32_t t) {
    // Converts degrees to radians; the sine gives the x offset and the cosine the y offset. With y
    // growing downward, t=0 points down, 90 right and 180 up. Offsets truncate, so r 100 at t 45
    // gives (70, 70).
    const double rad = t * 2.0 * M_PI / 360.0;
    return QPoint(cx + static_cast<int32_t>(std::trunc(std::sin(rad) * r)),
                  cy + static_cast<int32_t>(std::trunc(std::cos(rad) * r)));
}

// ---- frequency distribution ---------------------------------------------------------

void DrawFrequencyDistribution(ORVI_DetailDC& dc, uint32_t width, uint32_t height, SpeedClasses classes) {
    dc.Rectangle(0, 0, px(width), px(height));

    uint32_t sum = 0, largest = 0;
    for (unsigned i = 0; i <= 24; ++i) {
        sum += classes[i];
        largest = std::max<uint32_t>(largest, classes[i]);
    }
    const uint32_t p = PercentScale(largest, sum);

    // Example on a 520 by 300 surface: a 468 by 270 plot, x0 39, baseline yb 255, a slot s of 18
    // pixels per class, and g 204 pixels for the scale's top value.
    const uint32_t plotW = width * 9 / 10;
    const uint32_t plotH = height * 9 / 10;
    const uint32_t x0 = (width - plotW) * 3 / 4;
    const uint32_t yb = plotH - (height - plotH) / 2;
    const uint32_t s = plotW / 26;
    const uint32_t g = yb * 4 / 5;

    dc.SelectBrush(chart::BarBlue);
    for (uint32_t i = 0; i <= 24; ++i) {
        // A bar's height is its percent share over the scale times g, so 25 percent on a scale of
        // 40 with g 204 gives 127 pixels. Each bar takes four fifths of its slot.
        const uint32_t share = sum != 0 ? classes[i] * 100u / sum : 0;
        const uint32_t bar = p != 0 ? g * share / p : 0;
        dc.Rectangle(px(x0 + i * s), px(yb), px(x0 + i * s + s * 4 / 5), px(yb - bar));
    }

    dc.SetTextAlign(TextAlign::Left);
    dc.TextOut(px(x0), px((height - plotH) / 2), "Frequency distribution (%)");

    dc.SetTextAlign(TextAlign::Center);
    for (uint32_t i = 0; i <= 24; ++i) {
        line(dc, x0 + i * s, yb, x0 + i * s, yb + 4);
        if (i % 2 == 0) dc.TextOut(px(x0 + i * s), px(yb + 4), decimal(i));
    }

    dc.SetTextAlign(TextAlign::Right);
    // One tick per 10 percent up to the scale; on surfaces 200 pixels high or less, with five or
    // more ticks, only the even ticks get a label.
    for (uint32_t k = 0; k <= p / 10; ++k) {
        const uint32_t y = p != 0 ? yb - g * k * 10 / p : yb;
        line(dc, x0, y, x0 - 4, y);
        if (height > 200 || p / 10 < 5 || k % 2 == 0) dc.TextOut(px(x0 - 10), px(y - 7), decimal(k * 10));
    }

    dc.SelectPen(chart::Black, 2);
    dc.MoveTo(px(x0), px(yb - g));
    dc.LineTo(px(x0), px(yb));
    dc.LineTo(px(x0 + plotW), px(yb));
}

// ---- direction statistics ------------------------------------------------------------

void DrawSectorWedge(ORVI_DetailDC& dc, int32_t cx, int32_t cy, uint32_t r, int32_t a, int32_t b,
                     const QColor& colour) {
    // The chord fills the segment between the arc and the line pa-pb, and the polygon fills the
    // triangle to the centre; together they form the filled slice, which the black arc and the two
    // radii then outline.
    const QPoint pa = RosePoint(cx, cy, r, a);
    const QPoint pb = RosePoint(cx, cy, r, b);
    const int ri = px(r);
    dc.SelectBrush(colour);
    dc.SelectPen(colour, 1);
    dc.Chord(cx - ri, cy - ri, cx + ri, cy + ri, pa, pb);
    dc.Polygon({QPoint(cx, cy), pa, pb});
    dc.SelectPen(chart::Black, 1);
    dc.Arc(cx - ri, cy - ri, cx + ri, cy + ri, pa, pb);
    dc.MoveTo(cx, cy);
    dc.LineTo(pa.x(), pa.y());
    dc.MoveTo(cx, cy);
    dc.LineTo(pb.x(), pb.y());
}

void DrawRoseFrame(ORVI_DetailDC& dc, int32_t cx, int32_t cy, uint32_t r, const std::string& title,
                   const std::string& scale) {
    auto circle = [&](int32_t rho) {
        const QPoint at(cx + rho, cy + rho);
        dc.Arc(cx - rho, cy - rho, cx + rho, cy + rho, at, at);
    };
    dc.SelectPen(chart::Black, 1);
    for (uint32_t i = 0; i <= 3; ++i) circle(px(r * i / 4));
    dc.SelectPen(chart::Black, 2);
    circle(px(r));
    const int ri = px(r);
    dc.SelectPen(chart::Black, 1);
    dc.MoveTo(cx, cy - ri);
    dc.LineTo(cx, cy + ri);
    dc.MoveTo(cx - ri, cy);
    dc.LineTo(cx + ri, cy);
    dc.SelectPen(chart::Black, 1, Qt::DotLine);
    dc.MoveTo(cx + ri, cy - ri);
    dc.LineTo(cx + ri, cy);
    dc.TextOut(cx + ri + 10, cy - 10, "O");
    dc.TextOut(cx, cy + ri + 10, "S");
    dc.TextOut(cx - ri - 20, cy - 10, "W");
    dc.TextOut(cx, cy - ri - 20, "N");
    dc.TextOut(cx, cy - ri - 40, title);
    dc.TextOut(cx + ri + 10, cy - ri - 20, scale);
}

void DrawDirectionStatistics(ORVI_DetailDC& dc, uint32_t width, uint32_t height, SectorTable table) {
    frame(dc, width, height);
    dc.SetTextAlign(TextAlign::Center);

    // n may be 0; the loops then draw no wedges, and the angle lambdas, which divide by n, are
    // never called.
    const unsigned n = DrawnSectors(table);
    uint32_t sum = 0, largest = 0, fastest = 0;
    for (unsigned i = 0; i < n; ++i) {
        sum += table.count(i);
        largest = std::max<uint32_t>(largest, table.count(i));
        fastest = std::max<uint32_t>(fastest, table.maximum(i));
    }
    const uint32_t p = PercentScale(largest, sum);
    const uint32_t r = height / 3;
    const int32_t cy = px(height / 2);
    // Sector i spans angleA to angleB, 360/n degrees wide, and the 540 keeps the angles positive.
    // With n 12, sector 0 runs from 525 to 555, centred on 540, which is 180, straight up; each
    // next sector lies 30 degrees lower, so the sectors run clockwise from north.
    auto angleA = [n](unsigned i) { return static_cast<int32_t>(540 + 360 / (2 * n) - (i + 1) * 360 / n); };
    auto angleB = [n](unsigned i) { return static_cast<int32_t>(540 + 360 / (2 * n) - i * 360 / n); };

    const int32_t cx1 = px(width / 4);
    DrawRoseFrame(dc, cx1, cy, r, "Statistic of winddirection", decimal(p) + " %");
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t c = table.count(i);
        // The percent share is scaled so that a share equal to the scale p reaches height/3, the
        // outer ring r. Example: 30 of 120 is 25 percent, which on a scale of 30 with height 300
        // gives 83 of 100 pixels.
        const uint32_t radius = sum != 0 && c != 0 && p != 0 ? (c * 100 / sum) * height / (p * 3) : 0;
        DrawSectorWedge(dc, cx1, cy, radius, angleA(i), angleB(i), i % 2 == 0 ? chart::Navy : chart::Blue);
    }

    const uint32_t v = SpeedRoseScale(fastest);
    const int32_t cx2 = px(width * 3 / 4);
    DrawRoseFrame(dc, cx2, cy, r, "Average and maximum speed", decimal(v / 10) + " m/s");
    auto speedRadius = [&](uint32_t value) {
        // A value equal to the scale v reaches height/3, the outer ring; a zero value or a zero
        // scale gives radius 0.
        return value != 0 && v != 0 ? (value * 100 / v) * height / 300 : 0;
    };
    for (unsigned i = 0; i < n; ++i) {
        DrawSectorWedge(dc, cx2, cy, speedRadius(table.maximum(i)), angleA(i), angleB(i), chart::Blue);
        // The mean wedge is drawn over the maximum wedge of the same sector, so grey shows the
        // mean and the blue rim shows the part up to the maximum.
        DrawSectorWedge(dc, cx2, cy, speedRadius(table.mean(i)), angleA(i), angleB(i), chart::Grey);
    }
}

// ---- diurnal course --------------------------------------------------------------------

void DrawMeanAndDeviation(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                          uint32_t titleY, uint32_t steps, const std::string& title) {
    for (uint32_t i = 0; i <= 24; ++i) {
        const uint32_t x = x0 + i * plotW / 24;
        dc.SelectPen(chart::Black, i == 0 ? 2 : 1);
        line(dc, x, y0, x, y0 + plotH + 4);
        if (i % 2 == 0) dc.TextOut(px(x), px(y0 + plotH + 4), decimal(i) + (i == 24 ? " h" : ""));
    }
    const uint32_t step = steps != 0 ? plotH / steps : 0;
    for (uint32_t j = 0; j <= steps; ++j) {
        if (steps > 20 && j % 5 != 0) continue;
        const uint32_t y = y0 + (steps != 0 ? j * plotH / steps : 0);
        dc.SelectPen(chart::Black, j == steps ? 2 : 1);
        line(dc, x0 - 4, y, x0 + plotW, y);
        // Labels count down from steps at the top to 0 at the bold bottom line: every second row
        // when a row is more than 12 pixels high, otherwise every fifth row.
        if ((j % 2 == 0 && step > 12) || (j % 5 == 0 && step <= 12))
            dc.TextOut(px(x0 - 12), px(y - 7), decimal(steps - j));
    }
    dc.SetTextAlign(TextAlign::Left);
    if (step > 12) {
        const uint32_t y = y0 + plotH + 30;
        dc.SelectPen(chart::Blue, 2);
        line(dc, x0, y, x0 + plotW / 24, y);
        dc.TextOut(px(x0 + plotW / 24 + 6), px(y0 + plotH + 22), "Average");
        dc.SelectPen(chart::Red, 1);
        line(dc, x0 + plotW * 5 / 24, y, x0 + plotW * 6 / 24, y);
        dc.TextOut(px(x0 + plotW * 6 / 24 + 6), px(y0 + plotH + 22), "+/- Standart deviation");
    }
    dc.TextOut(px(x0), px(titleY), title);
}

void DrawDiurnalCourse(ORVI_DetailDC& dc, uint32_t width, uint32_t height, DiurnalCourse course) {
    frame(dc, width, height);
    dc.SetTextAlign(TextAlign::Center);
    const PlotBox b = plotBox(width, height);

    uint32_t highest = 0;
    // course holds 24 hourly means followed by 24 deviations, and the scale must fit the highest
    // mean plus its deviation.
    for (unsigned i = 0; i < 24; ++i) highest = std::max<uint32_t>(highest, course[i] + course[24 + i]);
    const uint32_t v = DiurnalScale(highest);
    DrawMeanAndDeviation(dc, b.x0, b.y0, b.plotW, b.plotH, b.titleY, v / 10, "Mean diurnal course (m/s)");

    // Signed: a mean minus a larger deviation lies below the zero line.
    auto y = [&](int64_t value) {
        // Example: a scale v of 150, plotH 240 and a value of 75 give y0 + 120.
        return static_cast<int>(int64_t(b.y0) + b.plotH - int64_t(b.plotH) * value / int64_t(v));
    };
    auto staircase = [&](auto valueAt) {
        // Each hour is a flat step from its start to its end, then a vertical jump to the next
        // hour's value; the last hour ends without a jump.
        dc.MoveTo(px(b.x0), y(valueAt(0)));
        for (unsigned i = 0; i < 24; ++i) {
            const int x = px(b.x0 + (i + 1) * b.plotW / 24);
            dc.LineTo(x, y(valueAt(i)));
            if (i != 23) dc.LineTo(x, y(valueAt(i + 1)));
        }
    };
    dc.SelectPen(chart::Blue, 2);
    staircase([&](unsigned i) { return int64_t(course[i]); });
    dc.SelectPen(chart::Red, 1);
    staircase([&](unsigned i) { return int64_t(course[i]) + course[24 + i]; });
    staircase([&](unsigned i) { return int64_t(course[i]) - course[24 + i]; });
}

// ---- calm duration -------------------------------------------------------------------------

void DrawCalmDurationClasses(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                             uint32_t titleY, uint8_t wsl1, uint8_t wsl2, const std::string& title) {
    // The thresholds are stored in tenths of m/s, as the speeds are.
    const std::string second = "Frq < " + metresPerSecond(wsl2) + " m/s";
    const std::string first = "Frq < " + metresPerSecond(wsl1) + " m/s";
    calmGrid(dc, x0, y0, plotW, plotH, titleY, &second, &first, title);
}

void DrawCalmDuration(ORVI_DetailDC& dc, uint32_t width, uint32_t height, CalmClasses calm) {
    frame(dc, width, height);
    dc.SetTextAlign(TextAlign::Center);
    const PlotBox b = plotBox(width, height);
    DrawCalmDurationClasses(dc, b.x0, b.y0, b.plotW, b.plotH, b.titleY, calm.wsl1(), calm.wsl2(),
                            "CalmDuration (min)");
    dc.SelectPen(chart::Black, 1);
    for (uint32_t k = 0; k < CalmClassCount; ++k) {
        const uint32_t yk = b.y0 + b.plotH - k * b.plotH / 14;
        dc.SelectBrush(chart::BarBlue);
        dc.Rectangle(px(b.x0), px(yk), px(b.x0 + calm.belowWsl2(k) * b.plotW / 100), px(yk - b.plotH / 20));
        dc.SelectBrush(chart::Magenta);
        upperBar(dc, b, k, calm.belowWsl1(k));
    }
}

void DrawCalmDurationPanelClasses(ORVI_DetailDC& dc, uint32_t x0, uint32_t y0, uint32_t plotW, uint32_t plotH,
                                  uint32_t titleY, const std::string& title) {
    calmGrid(dc, x0, y0, plotW, plotH, titleY, nullptr, nullptr, title);
}

void DrawCalmDurationPanel(ORVI_DetailDC& dc, uint32_t width, uint32_t height, CalmSeries series) {
    frame(dc, width, height);
    dc.SetTextAlign(TextAlign::Center);
    const PlotBox b = plotBox(width, height);
    DrawCalmDurationPanelClasses(dc, b.x0, b.y0, b.plotW, b.plotH, b.titleY, "CalmDuration (min)");
    dc.SelectPen(chart::Magenta, 1);
    // Segment i joins values i and i+1, so 500 segments read all 501 entries; each value is
    // measured downward from the top edge, and 40 reaches the bottom line.
    for (uint32_t i = 0; i < 500; ++i)
        line(dc, b.x0 + i * b.plotW / 500, b.y0 + series[i] * b.plotH / 40, b.x0 + (i + 1) * b.plotW / 500,
             b.y0 + series[i + 1] * b.plotH / 40);
    dc.SelectBrush(chart::Magenta);
    for (uint32_t k = 0; k < CalmClassCount; ++k) upperBar(dc, b, k, series[k]);
}

void PaintChart(ORVI_DetailDC& dc, uint32_t width, uint32_t height, const ChartRequest& request) {
    // Dispatches on the alternative the variant holds; any alternative not matched above goes to
    // the panel painter as its data.
    std::visit(
        [&](const auto& data) {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, SpeedClasses>)
                DrawFrequencyDistribution(dc, width, height, data);
            else if constexpr (std::is_same_v<T, SectorTable>)
                DrawDirectionStatistics(dc, width, height, data);
            else if constexpr (std::is_same_v<T, DiurnalCourse>)
                DrawDiurnalCourse(dc, width, height, data);
            else if constexpr (std::is_same_v<T, CalmClasses>)
                DrawCalmDuration(dc, width, height, data);
            else
                DrawCalmDurationPanel(dc, width, height, data);
        },
        request);
}

}  // namespace tavrel
