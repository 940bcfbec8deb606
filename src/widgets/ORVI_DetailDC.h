#pragma once
// The off-screen surface every chart is painted on before it reaches a window
// in one copy: an RGB32 image with a painter, antialiasing off, keeping the
// drawing state the painters rely on (pen, brush, text alignment and colours,
// current position). Its operations follow the pixel rules the chart geometry
// was laid out for:
//   Rectangle(l, t, r, b)  outline with the pen, inside with the brush, covering
//                          columns l..r-1 and rows t..b-1 (corners in any order)
//   MoveTo / LineTo        a line from the current position, its end pixel left out
//   Arc / Chord            of the ellipse in the box, counter-clockwise from the
//                          ray through the start point to the ray through the end
//                          point; equal points give the whole ellipse
//   TextOut(x, y, text)    top edge at y, x by the alignment, opaque background
// Every operation can also be recorded, for checks that must not depend on a font.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

enum class TextAlign : uint8_t { Left, Center, Right };

// One operation as the painter asked for it, with the state it was drawn in.
struct DrawOp {
    enum class Kind : uint8_t { Rectangle, Line, Arc, Chord, Polygon, Text };
    Kind kind = Kind::Line;
    // Rectangle, Arc and Chord: the box; Line: from (x1, y1) to (x2, y2).
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Arc and Chord: start and end points.
    QPoint start, end;
    std::vector<QPoint> points;  // Polygon
    std::string text;            // Text at (x1, y1)
    TextAlign align = TextAlign::Left;
    QColor pen;
    int penWidth = 1;
    Qt::PenStyle penStyle = Qt::SolidLine;
    QColor brush;
};

class ORVI_DetailDC {
  public:
    // A surface of width x height pixels, filled with the menu colour, with a black
    // 1-pixel pen, a brush of the menu colour, black text on an opaque background of
    // the menu colour and the given font.
    ORVI_DetailDC(int width, int height, const QFont& font, const QColor& menuColour);
    ~ORVI_DetailDC();
    ORVI_DetailDC(const ORVI_DetailDC&) = delete;
    ORVI_DetailDC& operator=(const ORVI_DetailDC&) = delete;

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QColor menuColour() const { return menu_; }
    // The pixels; ends the painting, so no operation may follow.
    const QImage& image();

    // Operations go to ops as well (nullptr stops recording).
    void setRecorder(std::vector<DrawOp>* ops) { record_ = ops; }

    // ---- state -------------------------------------------------------------------
    void SelectPen(const QColor& colour, int width = 1, Qt::PenStyle style = Qt::SolidLine);
    void SelectBrush(const QColor& colour);
    void SetTextAlign(TextAlign align) { align_ = align; }
    void SetTextColor(const QColor& colour) { textColour_ = colour; }
    void SetBkColor(const QColor& colour) { background_ = colour; }
    void SelectFont(const QFont& font);
    QPoint currentPosition() const { return position_; }

    // ---- operations --------------------------------------------------------------
    void Rectangle(int l, int t, int r, int b);
    void MoveTo(int x, int y) { position_ = QPoint(x, y); }
    void LineTo(int x, int y);
    void Arc(int l, int t, int r, int b, QPoint start, QPoint end);
    void Chord(int l, int t, int r, int b, QPoint start, QPoint end);
    void Polygon(const std::vector<QPoint>& points);
    void TextOut(int x, int y, const std::string& text);

    // Copies the surface into a window's painter with its top-left pixel at at.
    void BitBlt(QPainter& target, QPoint at);

  private:
    void record(DrawOp op);
    QPen pen() const;

    QImage image_;
    std::unique_ptr<QPainter> painter_;
    QColor menu_;
    QColor penColour_{Qt::black};
    int penWidth_ = 1;
    Qt::PenStyle penStyle_ = Qt::SolidLine;
    QColor brush_;
    QColor textColour_{Qt::black};
    QColor background_;
    QFont font_;
    TextAlign align_ = TextAlign::Left;
    QPoint position_;
    std::vector<DrawOp>* record_ = nullptr;
};

// The platform's menu background colour, as charts use it.
QColor ChartMenuColour();

}  // namespace tavrel
