// The chart surface and the painters: pixel rules of the surface probed on a
// fixed size, the painters' geometry, scales and texts read from the recorded
// operations (independent of the font), colours probed away from text.

#include <gtest/gtest.h>

#include <QFont>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/test_shell_app.h"
#include "widgets/ChartPainters.h"
#include "widgets/ChartWidget.h"
#include "widgets/ORVI_DetailDC.h"

namespace tavrel::test {
namespace {

// The background most tests paint on; text pixels are probed for black against it.
const QColor Menu(212, 208, 200);

// Each test builds the application first, then a fixed font, then the list of recorded drawing
// operations, in the order the members are declared.
class ChartTest : public ::testing::Test {
  protected:
    // Declared before the font, so the QApplication exists before the QFont member is constructed.
    ApplicationFirst application;
    QFont font{QStringLiteral("DejaVu Sans"), 8};
    std::vector<DrawOp> ops;

    // Paints the request on a fresh w by h surface and appends every operation to ops. ops is
    // never cleared here, so a test that draws twice clears it in between.
    QImage draw(int w, int h, const ChartRequest& request) {
        ORVI_DetailDC dc(w, h, font, Menu);
        dc.setRecorder(&ops);
        PaintChart(dc, static_cast<uint32_t>(w), static_cast<uint32_t>(h), request);
        return dc.image();
    }

    // Keeps the operations of one kind in the order they were drawn.
    std::vector<DrawOp> of(DrawOp::Kind kind) const {
        std::vector<DrawOp> out;
        for (const DrawOp& op : ops)
            if (op.kind == kind) out.push_back(op);
        return out;
    }
    std::vector<DrawOp> texts(TextAlign align) const {
        std::vector<DrawOp> out;
        for (const DrawOp& op : of(DrawOp::Kind::Text))
            if (op.align == align) out.push_back(op);
        return out;
    }
    std::vector<std::string> textsOf(const std::vector<DrawOp>& list) const {
        std::vector<std::string> out;
        for (const DrawOp& op : list) out.push_back(op.text);
        return out;
    }
    // The first text operation with exactly this string, or nullptr when no such text was drawn.
    const DrawOp* text(const std::string& t) const {
        for (const DrawOp& op : ops)
            if (op.kind == DrawOp::Kind::Text && op.text == t) return &op;
        return nullptr;
    }
    // Horizontal lines drawn from x in a colour and width.
    std::vector<int> horizontalsFrom(int x, int width, const QColor& colour = Qt::black) const {
        std::vector<int> ys;
        for (const DrawOp& op : of(DrawOp::Kind::Line))
            if (op.x1 == x && op.y1 == op.y2 && op.penWidth == width && op.pen == colour) ys.push_back(op.y1);
        return ys;
    }
};

// Scans every pixel row by row and stops at the first match.
bool anyPixel(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

// ---- the surface ------------------------------------------------------------------------

TEST_F(ChartTest, RectangleCoversLeftTopUpToButExcludingRightBottom) {
    ORVI_DetailDC dc(20, 20, font, Qt::white);
    dc.SelectBrush(Qt::red);
    // Corners given the other way round, as the bars give them.
    dc.Rectangle(12, 14, 4, 6);
    const QImage& img = dc.image();
    // The probes show that Rectangle(12, 14, 4, 6) has a black outline from x 4 to 11 and y 6 to
    // 13, with a red fill inside. The right column 12 and bottom row 14 stay white, as does
    // everything outside.
    struct Probe {
        int x, y;
        QColor colour;
    } probes[] = {
        {4, 6, Qt::black},   {11, 6, Qt::black}, {4, 13, Qt::black}, {11, 13, Qt::black},
        {8, 6, Qt::black},   {8, 13, Qt::black}, {5, 7, Qt::red},    {10, 12, Qt::red},
        {12, 10, Qt::white}, {8, 14, Qt::white}, {3, 10, Qt::white}, {8, 5, Qt::white},
    };
    for (const Probe& p : probes) EXPECT_EQ(img.pixelColor(p.x, p.y), p.colour) << p.x << "," << p.y;
}

// Top and bottom are both 10, so the height is zero and not even an outline pixel is set.
TEST_F(ChartTest, EmptyRectangleDrawsNothing) {
    ORVI_DetailDC dc(20, 20, font, Qt::white);
    dc.SelectBrush(Qt::red);
    dc.Rectangle(5, 10, 15, 10);
    EXPECT_FALSE(anyPixel(dc.image(), Qt::black));
}

// In each case the start pixel and the last pixel before the end are black, while the end pixel
// stays white. In the third case the line runs right to left, so its last drawn pixel is (3, 5).
TEST_F(ChartTest, LineToLeavesOutItsEndPixelAndMovesThePosition) {
    struct Case {
        QPoint from, to, lastDrawn;
    } cases[] = {
        {{2, 5}, {9, 5}, {8, 5}},
        {{5, 2}, {5, 9}, {5, 8}},
        {{9, 5}, {2, 5}, {3, 5}},
        {{2, 2}, {9, 9}, {8, 8}},
    };
    for (const Case& c : cases) {
        ORVI_DetailDC dc(12, 12, font, Qt::white);
        dc.MoveTo(c.from.x(), c.from.y());
        dc.LineTo(c.to.x(), c.to.y());
        EXPECT_EQ(dc.currentPosition(), c.to);
        const QImage& img = dc.image();
        EXPECT_EQ(img.pixelColor(c.from), QColor(Qt::black)) << c.from.x() << "," << c.from.y();
        EXPECT_EQ(img.pixelColor(c.lastDrawn), QColor(Qt::black)) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(img.pixelColor(c.to), QColor(Qt::white)) << c.to.x() << "," << c.to.y();
    }
}

// The text is placed at y 20, and no black pixel may lie above that row in any alignment. Left
// keeps all ink at x 100 or beyond, Right keeps it all left of 100, and Center has ink on both
// sides.
TEST_F(ChartTest, TextIsPlacedByItsTopEdgeAndAlignment) {
    struct Case {
        TextAlign align;
        bool leftOfX, rightOfX;
    } cases[] = {
        {TextAlign::Left, false, true},
        {TextAlign::Center, true, true},
        {TextAlign::Right, true, false},
    };
    for (const Case& c : cases) {
        ORVI_DetailDC dc(200, 60, font, Menu);
        dc.SetTextAlign(c.align);
        dc.TextOut(100, 20, "WWWW");
        const QImage& img = dc.image();
        bool above = false, left = false, right = false, inRows = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (img.pixelColor(x, y) != QColor(Qt::black)) continue;
                above |= y < 20;
                inRows |= y >= 20;
                left |= x < 100;
                right |= x >= 100;
            }
        EXPECT_FALSE(above);
        EXPECT_TRUE(inRows);
        EXPECT_EQ(left, c.leftOfX);
        EXPECT_EQ(right, c.rightOfX);
    }
}

TEST_F(ChartTest, ChordRunsCounterClockwiseFromStartToEnd) {
    // Sector 0 of a 12-sector rose: 525 to 555 degrees, around north.
    ORVI_DetailDC dc(100, 100, font, Qt::white);
    DrawSectorWedge(dc, 50, 50, 40, 525, 555, Qt::red);
    const QImage& img = dc.image();
    // 525 and 555 are 165 and 195 degrees plus a full turn, 15 degrees either side of 180. In the
    // RosePoint convention 180 is up, so the wedge is centred on north.
    EXPECT_EQ(img.pixelColor(50, 20), QColor(Qt::red));     // north, inside
    EXPECT_EQ(img.pixelColor(50, 80), QColor(Qt::white));   // south
    EXPECT_EQ(img.pixelColor(80, 50), QColor(Qt::white));   // east
    EXPECT_EQ(img.pixelColor(35, 25), QColor(Qt::white));   // beyond 15 degrees west of north
    EXPECT_EQ(RosePoint(50, 50, 40, 180), QPoint(50, 10));  // 180 is up
    EXPECT_EQ(RosePoint(50, 50, 40, 90), QPoint(90, 50));   // 90 is right
    EXPECT_EQ(RosePoint(50, 50, 40, 0), QPoint(50, 90));    // 0 is down
}

// ---- frequency distribution -------------------------------------------------------------------

TEST_F(ChartTest, FrequencyBarsFollowTheGeometry) {
    // All counts sum to 100, so each count is also its percentage. The largest, 70, sets the
    // scale. All 25 classes get a bar, including those with a zero count.
    SpeedClasses c{};
    c[3] = 30;
    c[4] = 70;
    const QImage img = draw(405, 146, c);
    std::vector<DrawOp> bars;
    for (const DrawOp& op : of(DrawOp::Kind::Rectangle))
        if (op.brush == chart::BarBlue) bars.push_back(op);
    ASSERT_EQ(bars.size(), 25u);
    // x0 30, slots of 14, bars 11 wide, base line 124, scale height 99 for P = 70.
    EXPECT_EQ(bars[4].x1, 86);
    EXPECT_EQ(bars[4].y1, 124);
    EXPECT_EQ(bars[4].x2, 97);
    EXPECT_EQ(bars[4].y2, 25);
    EXPECT_EQ(bars[3].x1, 72);
    // Bar 3's top is 124 - 2970 / 70, which is 124 - 42 = 82 in integer division.
    EXPECT_EQ(bars[3].y2, 124 - 99 * 30 / 70);
    // A class with a zero count still gets a bar, whose top lies on the base line.
    EXPECT_EQ(bars[0].y2, 124);
    // The bar's inside is blue, the slot beside it is not.
    EXPECT_EQ(img.pixelColor(90, 100), QColor(chart::BarBlue));
    EXPECT_NE(img.pixelColor(99, 100), QColor(chart::BarBlue));
    // Title left-aligned at (x0, 7), class labels under every other tick.
    ASSERT_NE(text("Frequency distribution (%)"), nullptr);
    EXPECT_EQ(text("Frequency distribution (%)")->x1, 30);
    EXPECT_EQ(text("Frequency distribution (%)")->y1, 7);
    // Classes 0, 2, ..., 24 get centred labels, 13 in all. The last sits at x 30 + 336 = 366, with
    // its top at 128, just under the base line at 124.
    const std::vector<DrawOp> classLabels = texts(TextAlign::Center);
    ASSERT_EQ(classLabels.size(), 13u);
    EXPECT_EQ(classLabels[12].text, "24");
    EXPECT_EQ(classLabels[12].x1, 30 + 24 * 14);
    EXPECT_EQ(classLabels[12].y1, 128);
    // Scale 70 on a low chart: only every other label.
    EXPECT_EQ(textsOf(texts(TextAlign::Right)), (std::vector<std::string>{"0", "20", "40", "60"}));
}

// With no count at all there is no bar, and the scale is only the label "0", its top 7 pixels
// above the base line.
TEST_F(ChartTest, AllZeroClassesDrawNoBarAndOneLabel) {
    const QImage img = draw(405, 146, SpeedClasses{});
    EXPECT_FALSE(anyPixel(img, chart::BarBlue));
    const std::vector<DrawOp> labels = texts(TextAlign::Right);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "0");
    EXPECT_EQ(labels[0].y1, 124 - 7);
}

TEST_F(ChartTest, PercentScaleRules) {
    struct Case {
        uint32_t largest, sum, scale;
    } cases[] = {{30, 100, 30}, {31, 100, 40}, {4, 100, 10}, {100, 100, 100}, {0, 0, 0}, {7, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PercentScale(c.largest, c.sum), c.scale) << c.largest << "/" << c.sum;

    // All 25 classes equal: 4 % each, a scale of 10 with the labels 0 and 10.
    SpeedClasses equal{};
    // 25 classes of 8 sum to 200, so each holds 4 %. That yields a scale of 10.
    for (unsigned i = 0; i <= 24; ++i) equal[i] = 8;
    draw(405, 146, equal);
    EXPECT_EQ(textsOf(texts(TextAlign::Right)), (std::vector<std::string>{"0", "10"}));
}

// The same scale of 60 is labelled every 20 at height 200 but every 10 at height 201, so the step
// changes between those two heights.
TEST_F(ChartTest, LabelsOfAScaleOf60DependOnTheHeight) {
    SpeedClasses c{};
    c[0] = 60;
    c[1] = 40;
    draw(405, 200, c);
    EXPECT_EQ(textsOf(texts(TextAlign::Right)), (std::vector<std::string>{"0", "20", "40", "60"}));
    ops.clear();
    draw(405, 201, c);
    EXPECT_EQ(textsOf(texts(TextAlign::Right)),
              (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60"}));
}

// Classes 25 to 27 get large counts, yet the operations match in number, position and text. They
// neither join the sum, which would change every bar height, nor draw a bar.
TEST_F(ChartTest, ClassesAbove24NeitherCountNorShow) {
    SpeedClasses c{};
    c[2] = 10;
    c[5] = 30;
    draw(405, 146, c);
    const std::vector<DrawOp> without = ops;
    c[25] = 500;
    c[26] = 700;
    c[27] = 900;
    ops.clear();
    draw(405, 146, c);
    ASSERT_EQ(ops.size(), without.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].x1, without[i].x1);
        EXPECT_EQ(ops[i].y2, without[i].y2);
        EXPECT_EQ(ops[i].text, without[i].text);
    }
}

// ---- wind roses ---------------------------------------------------------------------------------

SectorTable sectors(unsigned n, std::vector<uint16_t> counts, std::vector<uint16_t> maxima = {},
                    std::vector<uint16_t> means = {}) {
    // Only the first counts.size(), maxima.size() and means.size() entries are set. The rest keep
    // the SectorTable's default.
    SectorTable t;
    t.setSectorCount(static_cast<uint8_t>(n));
    for (unsigned i = 0; i < counts.size(); ++i) t.setCount(i, counts[i]);
    for (unsigned i = 0; i < maxima.size(); ++i) t.setMaximum(i, maxima[i]);
    for (unsigned i = 0; i < means.size(); ++i) t.setMean(i, means[i]);
    return t;
}

TEST_F(ChartTest, SectorZeroIsCentredOnNorthInBothRoses) {
    struct Case {
        unsigned n;
        int a, b;
    } cases[] = {{12, 525, 555}, {36, 535, 545}};
    // With 12 sectors, sector 0 spans 30 degrees (525 to 555); with 36, it spans 10 (535 to 545).
    // Both are centred on 540, which is up.
    for (const Case& c : cases) {
        ops.clear();
        draw(400, 150,
             sectors(c.n, std::vector<uint16_t>(c.n, 5), std::vector<uint16_t>(c.n, 80),
                     std::vector<uint16_t>(c.n, 40)));
        // The count rose draws the first n chords. The second rose follows with a maximum and a
        // mean per sector, so chord n is sector 0's maximum and chord n + 1 its mean.
        const std::vector<DrawOp> chords = of(DrawOp::Kind::Chord);
        // One wedge per sector in the first rose, two per sector in the second.
        ASSERT_EQ(chords.size(), 3u * c.n);
        for (size_t w : {size_t(0), size_t(c.n), size_t(c.n + 1)}) {
            // Centre and radius are recovered from the chord's bounding box.
            const QPoint centre((chords[w].x1 + chords[w].x2) / 2, (chords[w].y1 + chords[w].y2) / 2);
            const uint32_t r = static_cast<uint32_t>((chords[w].x2 - chords[w].x1) / 2);
            EXPECT_EQ(chords[w].start, RosePoint(centre.x(), centre.y(), r, c.a)) << c.n << " wedge " << w;
            EXPECT_EQ(chords[w].end, RosePoint(centre.x(), centre.y(), r, c.b)) << c.n << " wedge " << w;
        }
        EXPECT_EQ(chords[0].brush, chart::Navy);
        EXPECT_EQ(chords[1].brush, chart::Blue);
        EXPECT_EQ(chords[c.n].brush, chart::Blue);      // maximum
        EXPECT_EQ(chords[c.n + 1].brush, chart::Grey);  // mean over it
    }
}

// For a height of 150 the outer circle's radius is 150 / 3 = 50. Sector 3 holds 50 %, the full
// scale, and reaches it. Sector 0's 30 % gives a radius of 30.
TEST_F(ChartTest, FullScaleReachesTheOuterCircle) {
    // Counts 30, 10, 10, 50 of 100: scale 50 %, the largest sector reaches height / 3.
    draw(400, 150, sectors(4, {30, 10, 10, 50}, {120, 0, 60, 30}, {60, 0, 30, 15}));
    const std::vector<DrawOp> chords = of(DrawOp::Kind::Chord);
    ASSERT_EQ(chords.size(), 12u);
    auto radius = [](const DrawOp& op) { return (op.x2 - op.x1) / 2; };
    EXPECT_EQ(radius(chords[3]), 50);
    EXPECT_EQ(radius(chords[0]), 30 * 150 / 150);
    // The largest maximum, 120, sets the speed scale, shown as "12 m/s". A maximum of 120 reaches
    // radius 50, and its mean of 60 reaches 25.
    EXPECT_EQ(radius(chords[4]), 50);  // maximum 120 of scale 120
    EXPECT_EQ(radius(chords[5]), 25);  // its mean, 60
    EXPECT_EQ(radius(chords[6]), 0);   // a maximum of 0
    ASSERT_NE(text("50 %"), nullptr);
    ASSERT_NE(text("12 m/s"), nullptr);
}

TEST_F(ChartTest, SpeedScaleText) {
    struct Case {
        uint16_t largest;
        const char* scale;
    } cases[] = {{120, "12 m/s"}, {125, "20 m/s"}, {0, "0 m/s"}, {250, "25 m/s"}, {251, "30 m/s"}};
    for (const Case& c : cases) {
        ops.clear();
        draw(400, 150, sectors(12, {1}, {c.largest}));
        EXPECT_NE(text(c.scale), nullptr) << c.largest;
    }
    EXPECT_EQ(SpeedRoseScale(120), 120u);
    EXPECT_EQ(SpeedRoseScale(125), 200u);
}

TEST_F(ChartTest, SectorCountsOutsideTheTable) {
    struct Case {
        unsigned stored, drawn;
    } cases[] = {{0, 0}, {1, 1}, {36, 36}, {37, 12}, {255, 12}};
    for (const Case& c : cases) {
        ops.clear();
        // Counts in every sector a table holds; only the drawn ones may be read.
        draw(400, 150, sectors(c.stored, std::vector<uint16_t>(36, 3), std::vector<uint16_t>(36, 50)));
        EXPECT_EQ(of(DrawOp::Kind::Chord).size(), 3u * c.drawn) << c.stored;
        EXPECT_EQ(DrawnSectors(sectors(c.stored, {})), c.drawn);
    }
}

// Without counts every chord has zero width and no navy pixel appears. The frame letters, titles
// and the "0 %" scale are still drawn.
TEST_F(ChartTest, EmptyRosesHaveZeroWedgesAndTheirFrames) {
    const QImage img = draw(400, 150, sectors(12, {}));
    for (const DrawOp& op : of(DrawOp::Kind::Chord)) EXPECT_EQ(op.x2 - op.x1, 0);
    EXPECT_FALSE(anyPixel(img, chart::Navy));
    for (const char* t :
         {"O", "S", "W", "N", "Statistic of winddirection", "Average and maximum speed", "0 %"})
        EXPECT_NE(text(t), nullptr) << t;
    // The letters of the first rose around (100, 75) with radius 50.
    EXPECT_EQ(text("O")->x1, 160);
    EXPECT_EQ(text("N")->y1, 5);
}

// ---- diurnal course --------------------------------------------------------------------------------

DiurnalCourse course(uint16_t mean, uint16_t deviation) {
    // The first 24 entries are the hourly means and the next 24 the deviations, each filled with
    // one value.
    DiurnalCourse c{};
    for (unsigned i = 0; i < 24; ++i) {
        c[i] = mean;
        c[24 + i] = deviation;
    }
    return c;
}

TEST_F(ChartTest, DiurnalScaleAndItsLines) {
    struct Case {
        uint16_t mean, deviation;
        uint32_t scale;
        std::vector<std::string> labels;
    } cases[] = {
        // 101: 15 m/s, 15 steps; plotH 400 / 15 = 26 > 12, so every even line is labelled.
        {91, 10, 150, {"15", "13", "11", "9", "7", "5", "3", "1"}},
        // 230: 25 m/s, only every fifth line drawn, the even ones of them labelled.
        {200, 30, 250, {"25", "15", "5"}},
        {50, 20, 100, {"10", "8", "6", "4", "2", "0"}},
    };
    for (const Case& c : cases) {
        ops.clear();
        EXPECT_EQ(DiurnalScale(c.mean + c.deviation), c.scale);
        draw(500, 600, course(c.mean, c.deviation));
        // x0 50: the speed lines start at x0 - 4.
        const size_t thin = horizontalsFrom(46, 1).size(), thick = horizontalsFrom(46, 2).size();
        const size_t steps = c.scale / 10;
        // A scale has scale / 10 steps. Up to 20 steps every line is drawn, for example 16 lines
        // for 15 steps; beyond that only every fifth, so 25 steps give 25 / 5 + 1 = 6 lines.
        // Exactly one line of the set is drawn 2 wide.
        EXPECT_EQ(thin + thick, steps > 20 ? steps / 5 + 1 : steps + 1) << c.scale;
        EXPECT_EQ(thick, 1u);
        std::vector<std::string> labels;
        // The speed labels sit at x 38, which is x0 - 12.
        for (const DrawOp& op : of(DrawOp::Kind::Text))
            if (op.x1 == 50 - 12) labels.push_back(op.text);
        EXPECT_EQ(labels, c.labels) << c.scale;
    }
}

// Hour 5 has a mean of 20 and a deviation of 50. Its lower curve reaches -30 of a scale of 100,
// and over plotH 400 that is 120 pixels below the zero line at 500, which puts the lowest red
// point at 620.
TEST_F(ChartTest, DeviationAboveTheMeanDipsBelowTheZeroLine) {
    DiurnalCourse c = course(40, 10);
    c[5] = 20;
    c[24 + 5] = 50;
    draw(500, 600, c);
    // y0 100, plotH 400: the zero line at 500; 20 - 50 = -30 of a scale of 100 lies 120 below it.
    int lowest = 0;
    for (const DrawOp& op : of(DrawOp::Kind::Line))
        if (op.pen == chart::Red) lowest = std::max({lowest, op.y1, op.y2});
    EXPECT_EQ(lowest, 500 + 120);
}

// Height 600 leaves room for the legend.
TEST_F(ChartTest, DiurnalLegendOnlyWithRoomForIt) {
    draw(500, 600, course(40, 10));
    EXPECT_NE(text("Average"), nullptr);
    EXPECT_NE(text("+/- Standart deviation"), nullptr);
    EXPECT_NE(text("24 h"), nullptr);
    EXPECT_NE(text("Mean diurnal course (m/s)"), nullptr);
    ops.clear();
    // plotH 120 / 10 steps = 12: no legend.
    draw(500, 180, course(40, 10));
    // At height 180 the legend is left out, but the title stays.
    EXPECT_EQ(text("Average"), nullptr);
    EXPECT_NE(text("Mean diurnal course (m/s)"), nullptr);
}

// ---- calm duration --------------------------------------------------------------------------------

CalmClasses calm(uint8_t wsl1, uint8_t wsl2) {
    // Below the first threshold the classes fall 60, 55, ..., 5; below the second, 100, 95, ...,
    // 45.
    CalmClasses c;
    c.setWsl1(wsl1);
    c.setWsl2(wsl2);
    for (unsigned k = 0; k < 12; ++k) {
        c.setBelowWsl1(k, static_cast<uint16_t>(60 - 5 * k));
        c.setBelowWsl2(k, static_cast<uint16_t>(100 - 5 * k));
    }
    return c;
}

TEST_F(ChartTest, CalmLabelsAndLegend) {
    struct Case {
        int height;
        std::vector<std::string> durations;
    } cases[] = {
        // plotH above 200: every line but the top one.
        {400, {"4096", "2048", "1024", "512", "256", "128", "64", "32", "16", "8", "4", "2", "1", "0"}},
        {150, {"2048", "512", "128", "32", "8", "2", "0"}},
    };
    for (const Case& c : cases) {
        ops.clear();
        draw(500, c.height, calm(30, 40));
        // The duration labels sit at x 30, which is x0 - 20.
        std::vector<std::string> durations;
        for (const DrawOp& op : of(DrawOp::Kind::Text))
            if (op.x1 == 50 - 20) durations.push_back(op.text);
        EXPECT_EQ(durations, c.durations) << c.height;
        std::vector<std::string> shares;
        // The row of share labels lies at h * 2 / 12 + h * 8 / 12 + 4. That is 66 + 266 + 4 = 336
        // for height 400, and 25 + 100 + 4 = 129 for 150.
        for (const DrawOp& op : of(DrawOp::Kind::Text))
            if (op.y1 == static_cast<int>(c.height * 2 / 12 + c.height * 8 / 12 + 4))
                shares.push_back(op.text);
        EXPECT_EQ(shares, (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60", "70", "80", "90",
                                                    "%t/T"}));
    }
    // The legend (only on the taller chart): the blue box names the second threshold,
    // both in m/s with one decimal (the thresholds are stored in tenths).
    const struct {
        uint8_t wsl1, wsl2;
        const char *magenta, *blue;
    } legends[] = {
        {30, 40, "Frq < 3.0 m/s", "Frq < 4.0 m/s"},
        {5, 255, "Frq < 0.5 m/s", "Frq < 25.5 m/s"},
        {0, 123, "Frq < 0.0 m/s", "Frq < 12.3 m/s"},
    };
    // The thresholds are stored in tenths, so 255 reads "25.5 m/s". The blue box stands left of
    // the magenta one, on the same row.
    for (const auto& l : legends) {
        ops.clear();
        draw(500, 400, calm(l.wsl1, l.wsl2));
        const DrawOp* blue = text(l.blue);
        const DrawOp* magenta = text(l.magenta);
        ASSERT_NE(blue, nullptr) << l.blue;
        ASSERT_NE(magenta, nullptr) << l.magenta;
        EXPECT_LT(blue->x1, magenta->x1);
        EXPECT_EQ(blue->y1, magenta->y1);
    }
    EXPECT_NE(text("CalmDuration (min)"), nullptr);
    ops.clear();
    // At height 150 there is no legend, so no threshold text appears.
    draw(500, 150, calm(30, 40));
    EXPECT_EQ(text("Frq < 4.0 m/s"), nullptr);
}

TEST_F(ChartTest, CalmBarsOfBothThresholds) {
    draw(500, 420, calm(30, 40));
    // x0 50, y0 70, plotW 400, plotH 280.
    std::vector<DrawOp> blue, magenta;
    // Each class has a blue bar 14 high and a magenta bar 7 higher, and class k's bottom lies 20 *
    // k above 350. A value of 100 spans plotW, ending at 450, while magenta's 60 ends at 50 + 240
    // = 290.
    for (const DrawOp& op : of(DrawOp::Kind::Rectangle)) {
        // Rectangles below 70 + 280 + 25 = 375 are the legend boxes, not bars.
        if (op.y1 >= 70 + 280 + 25) continue;  // legend boxes
        if (op.brush == chart::BarBlue) blue.push_back(op);
        if (op.brush == chart::Magenta) magenta.push_back(op);
    }
    ASSERT_EQ(blue.size(), 12u);
    ASSERT_EQ(magenta.size(), 12u);
    // Class 0 on the bottom line; a value of 100 reaches the right end of the plot.
    EXPECT_EQ(blue[0].y1, 350);
    EXPECT_EQ(blue[0].x2, 450);
    EXPECT_EQ(blue[0].y2, 350 - 14);
    EXPECT_EQ(magenta[0].y1, 350 - 7);
    EXPECT_EQ(magenta[0].x2, 50 + 60 * 400 / 100);
    EXPECT_EQ(magenta[0].y2, 350 - 14 - 7);
    EXPECT_EQ(blue[11].y1, 350 - 11 * 280 / 14);
}

TEST_F(ChartTest, CalmPanelHasBoxesWithoutTextsAndAMagentaLine) {
    // A series has no thresholds, so neither legend text is drawn, but the title is. It draws
    // exactly 500 magenta lines.
    CalmSeries series{};
    for (unsigned i = 0; i < series.size(); ++i) series[i] = static_cast<uint16_t>(i % 40);
    const QImage img = draw(500, 420, series);
    EXPECT_EQ(text("Frq < 4.0 m/s"), nullptr);
    EXPECT_EQ(text("Frq < 0.0 m/s"), nullptr);
    EXPECT_NE(text("CalmDuration (min)"), nullptr);
    size_t magentaLines = 0;
    for (const DrawOp& op : of(DrawOp::Kind::Line))
        if (op.pen == chart::Magenta) ++magentaLines;
    EXPECT_EQ(magentaLines, 500u);
    EXPECT_TRUE(anyPixel(img, chart::Magenta));
}

// ---- the chart widget ---------------------------------------------------------------------------------

TEST_F(ChartTest, WidgetIsPlacedByDialogUnitsAndKeepsItsRequest) {
    QWidget window;
    window.setFont(font);
    ChartWidget widget(&window, QRect(220, 90, 270, 90));
    const QFontMetrics m(font);
    // Dialog units are converted through the font: x by (average character width + 1) / 4 and y by
    // the line height / 8. The left edge 220, for example, becomes a * 220 / 4.
    const int a = m.averageCharWidth() + 1, h = m.height();
    EXPECT_EQ(widget.geometry(), QRect(a * 220 / 4, h * 90 / 8, a * 270 / 4, h * 90 / 8));

    EXPECT_FALSE(widget.request().has_value());
    SpeedClasses c{};
    c[4] = 10;
    widget.setRequest(c);
    // The widget still paints blue bars after c[4] is cleared, which shows it keeps its own copy
    // of the request.
    c[4] = 0;  // the widget drew from its own copy
    ASSERT_TRUE(widget.request().has_value());
    EXPECT_EQ(PainterOf(*widget.request()), ChartPainter::FrequencyDistribution);
    EXPECT_TRUE(anyPixel(widget.render(), chart::BarBlue));
    // A new request replaces the old one and selects the calm-duration painter.
    widget.setRequest(CalmClasses{});
    EXPECT_EQ(PainterOf(*widget.request()), ChartPainter::CalmDuration);
}

}  // namespace
}  // namespace tavrel::test
