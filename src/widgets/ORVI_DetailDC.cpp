/*
 * Draws charts into an off-screen RGB32 image through a QPainter it owns. Drawing state (pen,
 * brush, colours, font, alignment, current position) is kept in members and applied on each
 * operation. When a recorder is set, each operation first records a DrawOp stamped with that
 * state, and it paints only while the painter exists. image() and BitBlt end the painter; after
 * that, operations are still recorded but draw nothing. Rectangle, LineTo and the arc helpers
 * adjust coordinates so the pixels follow the header's rules rather than Qt's defaults.
 */
#include "widgets/ORVI_DetailDC.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Qt's angle of a point seen from the box's centre: degrees counter-clockwise from
// three o'clock, with the screen's y pointing down.
double qtAngle(double cx, double cy, QPoint p) {
    const double dx = p.x() - cx;
    // Screen y grows downward, so it is flipped to get counter-clockwise angles. A point at the
    // centre counts as 0 degrees.
    const double dy = cy - p.y();
    if (dx == 0 && dy == 0) return 0;
    return std::atan2(dy, dx) * 180.0 / M_PI;
}

// Start and span in sixteenths of a degree, counter-clockwise from start to end.
void arcAngles(int l, int t, int r, int b, QPoint start, QPoint end, int& a16, int& span16) {
    const double cx = (l + r) / 2.0;
    const double cy = (t + b) / 2.0;
    const double a = qtAngle(cx, cy, start);
    // Example: box (0,0,100,100) has centre (50,50). Start (100,50) is 0 degrees and end (50,0) is
    // 90, so a16 is 0 and span16 is 1440. Swapping the two points gives -90, which wraps to 270.
    double span = qtAngle(cx, cy, end) - a;
    while (span <= 0) span += 360;
    while (span > 360) span -= 360;
    // The same ray twice is the whole ellipse.
    if (start == end) span = 360;
    a16 = static_cast<int>(std::lround(a * 16));
    span16 = static_cast<int>(std::lround(span * 16));
}

QRectF ellipseBox(int l, int t, int r, int b) {
    return QRectF(std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t));
}

}  // namespace

QColor ChartMenuColour() {
    return QApplication::palette().color(QPalette::Active, QPalette::Window);
}

// A width or height below 1 is raised to 1, so the image always has at least one pixel to paint
// on.
ORVI_DetailDC::ORVI_DetailDC(int width, int height, const QFont& font, const QColor& menuColour)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32),
      menu_(menuColour),
      brush_(menuColour),
      background_(menuColour),
      font_(font) {
    image_.fill(menu_);
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    painter_->setFont(font_);
}

ORVI_DetailDC::~ORVI_DetailDC() = default;

const QImage& ORVI_DetailDC::image() {
    if (painter_) painter_->end();
    painter_.reset();
    return image_;
}

void ORVI_DetailDC::record(DrawOp op) {
    if (!record_) return;
    // The op's state fields are overwritten with the current state, so callers fill in only
    // geometry and text.
    op.pen = penColour_;
    op.penWidth = penWidth_;
    op.penStyle = penStyle_;
    op.brush = brush_;
    op.align = align_;
    record_->push_back(std::move(op));
}

QPen ORVI_DetailDC::pen() const {
    QPen p(penColour_);
    // Widths 0 and 1 both give a 1-pixel pen. Flat caps stop the pen from drawing past a line's
    // end points.
    p.setWidth(penWidth_ <= 1 ? 1 : penWidth_);
    p.setStyle(penStyle_);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

void ORVI_DetailDC::SelectPen(const QColor& colour, int width, Qt::PenStyle style) {
    penColour_ = colour;
    penWidth_ = width;
    penStyle_ = style;
}

void ORVI_DetailDC::SelectBrush(const QColor& colour) {
    brush_ = colour;
}

void ORVI_DetailDC::SelectFont(const QFont& font) {
    font_ = font;
    if (painter_) painter_->setFont(font_);
}

void ORVI_DetailDC::Rectangle(int l, int t, int r, int b) {
    DrawOp op;
    op.kind = DrawOp::Kind::Rectangle;
    op.x1 = l, op.y1 = t, op.x2 = r, op.y2 = b;
    record(op);
    if (!painter_) return;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Example: (10,5,20,8) fills columns 10..19 and rows 5..7. An empty box draws nothing. A box
    // one pixel thin is filled with the pen colour, since an outline cannot fit inside it.
    if (r - l < 1 || b - t < 1) return;
    painter_->fillRect(QRect(l, t, r - l, b - t), brush_);
    painter_->setBrush(Qt::NoBrush);
    painter_->setPen(pen());
    if (r - l == 1 || b - t == 1) {
        painter_->fillRect(QRect(l, t, r - l, b - t), penColour_);
        return;
    }
    // drawRect covers one pixel more than its size on each axis.
    painter_->drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

void ORVI_DetailDC::LineTo(int x, int y) {
    DrawOp op;
    op.kind = DrawOp::Kind::Line;
    op.x1 = position_.x(), op.y1 = position_.y(), op.x2 = x, op.y2 = y;
    record(op);
    const QPoint from = position_;
    position_ = QPoint(x, y);
    // position_ moves even when nothing is drawn, so the next LineTo continues from here.
    if (!painter_ || from == position_) return;
    // A one-pixel margin around the image still counts as inside, so lines touching the edges take
    // the pixel path.
    const QRect inside = image_.rect().adjusted(-1, -1, 1, 1);
    // Wide lines, and lines reaching out of the bitmap (clipped by the painter).
    if (penWidth_ > 1 || !inside.contains(from) || !inside.contains(position_)) {
        painter_->setPen(pen());
        painter_->drawLine(from, position_);
        return;
    }
    // A thin line pixel by pixel, so the end pixel stays out whichever way it runs.
    QPolygon pixels;
    int px = from.x(), py = from.y();
    const int dx = std::abs(px - x), dy = -std::abs(py - y);
    const int sx = px < x ? 1 : -1, sy = py < y ? 1 : -1;
    // Example: (0,0) to (3,1) gives dx 3, dy -1 and error 2, and sets (0,0), (1,0) and (2,1). The
    // loop stops on reaching (3,1) without setting it.
    int error = dx + dy;
    for (int n = 0; px != x || py != y; ++n) {
        // A dotted pen sets every other pixel.
        if (penStyle_ != Qt::DotLine || n % 2 == 0) pixels << QPoint(px, py);
        const int e2 = 2 * error;
        if (e2 >= dy) error += dy, px += sx;
        if (e2 <= dx) error += dx, py += sy;
    }
    QPen p(penColour_);
    p.setWidth(1);
    painter_->setPen(p);
    painter_->drawPoints(pixels);
}

void ORVI_DetailDC::Arc(int l, int t, int r, int b, QPoint start, QPoint end) {
    DrawOp op;
    op.kind = DrawOp::Kind::Arc;
    op.x1 = l, op.y1 = t, op.x2 = r, op.y2 = b;
    op.start = start, op.end = end;
    record(op);
    if (!painter_) return;
    painter_->setPen(pen());
    painter_->setBrush(Qt::NoBrush);
    const QRectF box = ellipseBox(l, t, r, b);
    // A box of zero width or height draws nothing, but the op is still recorded.
    if (box.width() == 0 || box.height() == 0) return;
    int a16 = 0, span16 = 0;
    arcAngles(l, t, r, b, start, end, a16, span16);
    painter_->drawArc(box, a16, span16);
}

void ORVI_DetailDC::Chord(int l, int t, int r, int b, QPoint start, QPoint end) {
    DrawOp op;
    op.kind = DrawOp::Kind::Chord;
    op.x1 = l, op.y1 = t, op.x2 = r, op.y2 = b;
    op.start = start, op.end = end;
    record(op);
    if (!painter_) return;
    const QRectF box = ellipseBox(l, t, r, b);
    if (box.width() == 0 || box.height() == 0) return;
    int a16 = 0, span16 = 0;
    arcAngles(l, t, r, b, start, end, a16, span16);
    painter_->setPen(pen());
    painter_->setBrush(brush_);
    painter_->drawChord(box, a16, span16);
}

void ORVI_DetailDC::Polygon(const std::vector<QPoint>& points) {
    DrawOp op;
    op.kind = DrawOp::Kind::Polygon;
    op.points = points;
    record(op);
    // Fewer than two points draw nothing.
    if (!painter_ || points.size() < 2) return;
    painter_->setPen(pen());
    painter_->setBrush(brush_);
    painter_->drawPolygon(QPolygon(QList<QPoint>(points.begin(), points.end())));
}

void ORVI_DetailDC::TextOut(int x, int y, const std::string& text) {
    DrawOp op;
    op.kind = DrawOp::Kind::Text;
    op.x1 = x, op.y1 = y;
    op.text = text;
    record(op);
    if (!painter_ || text.empty()) return;
    // Stored texts are single bytes.
    const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics metrics(font_);
    const int w = metrics.horizontalAdvance(shown);
    int left = x;
    // Example: a text 41 pixels wide at x 100 starts at 80 when centred and at 59 when
    // right-aligned.
    if (align_ == TextAlign::Center) left = x - w / 2;
    if (align_ == TextAlign::Right) left = x - w;
    // The background is filled over the text's advance and line height, which makes the text
    // opaque. The baseline sits one ascent below y.
    painter_->fillRect(QRect(left, y, w, metrics.height()), background_);
    painter_->setPen(textColour_);
    painter_->drawText(QPoint(left, y + metrics.ascent()), shown);
}

void ORVI_DetailDC::BitBlt(QPainter& target, QPoint at) {
    // This ends the painting through image(), so it must be the surface's last drawing call.
    target.drawImage(at, image());
}

}  // namespace tavrel
