/*
 * Draws every toolbar glyph, tree bitmap and program icon at run time with QPainter into
 * transparent images, instead of loading them from files. Small helpers each paint one motif
 * (mast, page, folder, plug, gear and so on) at a given offset, and builders combine them per id.
 * loadResourceBitmaps fills a process-wide cache once, keyed by resource id. resourceBitmap,
 * resourceIcon, resourceIconImage and treeIconImage each load it first and then only look up, so
 * callers need no set-up order.
 */
#include "resources/Bitmaps.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QtMath>
#include <map>
#include <vector>

namespace tavrel {

namespace {

// The sixteen colours of the toolbar glyphs and icons.
const QColor Black(0, 0, 0);
const QColor DarkRed(128, 0, 0);
const QColor DarkGreen(0, 128, 0);
const QColor Olive(128, 128, 0);
const QColor Navy(0, 0, 128);
const QColor Teal(0, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Gray(128, 128, 128);
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);
const QColor Yellow(255, 255, 0);
const QColor Blue(0, 0, 255);
const QColor Aqua(0, 255, 255);
const QColor White(255, 255, 255);

// Premultiplied ARGB filled with transparent, so the glyphs sit on any toolbar or tree background
// and only the painted pixels show.
QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A wind mast: pole, cross-arm and two cups, in the given colour with a dark outline.
void drawMast(QPainter& p, int left, int top, int width, int height, const QColor& color) {
    // darker(220) divides the brightness by 2.2, giving an outline of the same hue that stays
    // visible against the fill.
    const QColor edge = color.darker(220);
    // For the tree icon (left 0, top 1, width 16, height 15): poleX = 7 and armY = 4. The outline
    // pole then spans x 6..9 and y 3..15, and the coloured pole spans x 7..8 and y 4..13, one
    // pixel inside on each side.
    const int poleX = left + width / 2 - 1;
    const int armY = top + height / 4;
    p.setPen(Qt::NoPen);
    // Outline first, then the coloured parts one pixel inside it.
    p.setBrush(edge);
    p.drawRect(poleX - 1, armY - 1, 4, top + height - armY);
    p.drawRect(left + 1, armY - 1, width - 2, 4);
    p.drawEllipse(left, armY - 4, 5, 5);
    p.drawEllipse(left + width - 5, armY - 4, 5, 5);
    p.setBrush(color);
    p.drawRect(poleX, armY, 2, top + height - armY - 2);
    p.drawRect(left + 2, armY, width - 4, 2);
    p.drawEllipse(left + 1, armY - 3, 3, 3);
    p.drawEllipse(left + width - 4, armY - 3, 3, 3);
    // Foot.
    p.setBrush(Black);
    // The foot is 8 wide from poleX - 3, so it is centred under the 2-pixel pole: x 4..11 for
    // poleX 7.
    p.drawRect(poleX - 3, top + height - 2, 8, 2);
}

// A small page with a folded corner and two lines of text.
void drawDocument(QPainter& p, int left, int top, int width, int height) {
    // The fold is at least 2 pixels, so a narrow page still shows its corner: width 7 gives 2 and
    // width 11 gives 3.
    const int fold = std::max(2, width / 3);
    QPolygon page;
    page << QPoint(left, top) << QPoint(left + width - fold, top) << QPoint(left + width, top + fold)
         << QPoint(left + width, top + height) << QPoint(left, top + height);
    p.setPen(QPen(Black, 1));
    p.setBrush(White);
    p.drawPolygon(page);
    p.drawLine(left + width - fold, top, left + width - fold, top + fold);
    p.drawLine(left + width - fold, top + fold, left + width, top + fold);
    p.setPen(QPen(Gray, 1));
    // Gray text lines every second row, below the fold and one pixel short of the bottom edge.
    for (int y = top + fold + 2; y < top + height - 1; y += 2) p.drawLine(left + 2, y, left + width - 2, y);
}

void drawFolder(QPainter& p, int left, int top, int width, int height) {
    p.setPen(QPen(Black, 1));
    p.setBrush(Olive);
    p.drawRect(left, top, width / 2, 3);
    p.setBrush(Yellow);
    p.drawRect(left, top + 2, width, height - 2);
    // Three small masts: a region of sites.
    p.setPen(QPen(DarkGreen, 1));
    for (int i = 0; i < 3; ++i) {
        // The integer arithmetic runs left to right (i * 9 / 2 for width 15), so with left 1 the
        // masts stand at x 4, 8 and 13.
        const int x = left + 3 + i * (width - 6) / 2;
        p.drawLine(x, top + 5, x, top + height - 2);
        p.drawLine(x - 1, top + 6, x + 1, top + 6);
    }
}

void drawPlus(QPainter& p, int cx, int cy) {
    p.setPen(Qt::NoPen);
    p.setBrush(Black);
    // A black plus 9 pixels across, and a lime plus 7 across laid on it, so the lime shape keeps a
    // one-pixel black rim.
    p.drawRect(cx - 4, cy - 2, 9, 5);
    p.drawRect(cx - 2, cy - 4, 5, 9);
    p.setBrush(Lime);
    p.drawRect(cx - 3, cy - 1, 7, 3);
    p.drawRect(cx - 1, cy - 3, 3, 7);
}

void drawCross(QPainter& p, int cx, int cy) {
    // The wide dark-red stroke is drawn first and the narrow red one over it, so the cross gets a
    // dark edge.
    p.setPen(QPen(DarkRed, 4, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(cx - 3, cy - 3, cx + 3, cy + 3);
    p.drawLine(cx - 3, cy + 3, cx + 3, cy - 3);
    p.setPen(QPen(Red, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(cx - 3, cy - 3, cx + 3, cy + 3);
    p.drawLine(cx - 3, cy + 3, cx + 3, cy - 3);
}

// The tip is at the lower left and the eraser end at the upper right. Callers pass the
// bottom-right area of the glyph (9, 17).
void drawPencil(QPainter& p, int x, int y) {
    // Drawn from the tip at (x, y) up to the right.
    QPolygon body;
    body << QPoint(x + 2, y - 1) << QPoint(x + 8, y - 7) << QPoint(x + 10, y - 5) << QPoint(x + 4, y + 1);
    p.setPen(QPen(Black, 1));
    p.setBrush(Yellow);
    p.drawPolygon(body);
    QPolygon tip;
    tip << QPoint(x, y + 2) << QPoint(x + 2, y - 1) << QPoint(x + 4, y + 1);
    p.setBrush(Silver);
    p.drawPolygon(tip);
    p.setBrush(Red);
    p.drawRect(x + 8, y - 8, 2, 2);
}

void drawCheck(QPainter& p, int x, int y) {
    p.setPen(QPen(Black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygon tick;
    tick << QPoint(x, y) << QPoint(x + 3, y + 3) << QPoint(x + 9, y - 4);
    p.drawPolyline(tick);
    p.setPen(QPen(DarkGreen, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(tick);
}

void drawBell(QPainter& p, int left, int top, int width, int height) {
    QPainterPath bell;
    bell.moveTo(left + 1, top + height - 3);
    bell.cubicTo(left + 3, top + height - 5, left + 2, top + 1, left + width / 2.0, top + 1);
    bell.cubicTo(left + width - 2, top + 1, left + width - 3, top + height - 5, left + width - 1,
                 top + height - 3);
    bell.closeSubpath();
    p.setPen(QPen(Black, 1));
    p.setBrush(Yellow);
    p.drawPath(bell);
    p.setBrush(Olive);
    p.drawEllipse(left + width / 2 - 2, top + height - 4, 4, 3);
}

void drawPlug(QPainter& p, int left, int top, bool connected) {
    // Two plug halves on a line; apart and red when disconnected.
    const QColor body = connected ? DarkGreen : DarkRed;
    // Disconnected, each half shrinks by gap / 2 and they move apart. The left body spans
    // left+1..left+5 instead of left+7, and the right body starts at left+14 instead of left+12.
    const int gap = connected ? 0 : 4;
    p.setPen(QPen(Black, 1));
    p.setBrush(body);
    p.drawRect(left + 1, top + 6, 6 - gap / 2, 8);
    p.drawRect(left + 12 + gap / 2, top + 6, 6 - gap / 2, 8);
    p.setPen(QPen(Silver, 2));
    // Connected, the prongs run from left+7 to left+11. Disconnected, they run from left+5 to
    // left+11, because the extra gap / 2 is taken back by the 2.
    p.drawLine(left + 7 - gap / 2, top + 8, left + 11 + gap / 2 - (connected ? 0 : 2), top + 8);
    p.drawLine(left + 7 - gap / 2, top + 12, left + 11 + gap / 2 - (connected ? 0 : 2), top + 12);
    p.setPen(QPen(Black, 2));
    p.drawLine(left, top + 10, left + 1, top + 10);
    p.drawLine(left + 18, top + 10, left + 19, top + 10);
    // Two short red strokes above and below the gap mark the open link.
    if (!connected) {
        p.setPen(QPen(Red, 2));
        p.drawLine(left + 8, top + 2, left + 11, top + 5);
        p.drawLine(left + 8, top + 18, left + 11, top + 15);
    }
}

void drawMeter(QPainter& p, int left, int top) {
    p.setPen(QPen(Black, 1));
    p.setBrush(White);
    p.drawRect(left + 1, top + 2, 17, 15);
    // A small curve of live values.
    p.setPen(QPen(Blue, 2));
    QPolygon curve;
    curve << QPoint(left + 3, top + 13) << QPoint(left + 6, top + 8) << QPoint(left + 9, top + 11)
          << QPoint(left + 12, top + 5) << QPoint(left + 16, top + 9);
    p.drawPolyline(curve);
    p.setPen(QPen(Red, 1));
    p.drawLine(left + 2, top + 15, left + 17, top + 15);
}

void drawSerialConnector(QPainter& p, int left, int top) {
    QPolygon shell;
    shell << QPoint(left + 1, top + 5) << QPoint(left + 18, top + 5) << QPoint(left + 16, top + 14)
          << QPoint(left + 3, top + 14);
    p.setPen(QPen(Black, 1));
    p.setBrush(Silver);
    p.drawPolygon(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(Navy);
    // Five pins over four, offset by one pixel, like the two rows of a D-sub connector.
    for (int i = 0; i < 5; ++i) p.drawRect(left + 4 + i * 3, top + 7, 2, 2);
    for (int i = 0; i < 4; ++i) p.drawRect(left + 5 + i * 3, top + 11, 2, 2);
    p.setPen(QPen(Gray, 2));
    p.drawLine(left + 9, top + 14, left + 9, top + 19);
}

void drawModem(QPainter& p, int left, int top) {
    p.setPen(QPen(Black, 1));
    p.setBrush(Silver);
    p.drawRect(left + 1, top + 8, 17, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(Lime);
    p.drawRect(left + 4, top + 13, 2, 2);
    p.setBrush(Red);
    p.drawRect(left + 8, top + 13, 2, 2);
    p.setBrush(Yellow);
    p.drawRect(left + 12, top + 13, 2, 2);
    // Aerial.
    p.setPen(QPen(Black, 1));
    p.drawLine(left + 15, top + 8, left + 15, top + 1);
    p.drawEllipse(left + 14, top, 2, 2);
}

void drawGear(QPainter& p, int cx, int cy, int radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(Gray);
    for (int i = 0; i < 8; ++i) {
        p.save();
        // The extra 0.5 rotates about the centre of pixel (cx, cy) rather than its corner, so the
        // eight 3×3 teeth sit evenly. save/restore makes each rotation start from the unrotated
        // painter.
        p.translate(cx + 0.5, cy + 0.5);
        p.rotate(i * 45.0);
        p.drawRect(-1, -radius - 1, 3, 3);
        p.restore();
    }
    p.setPen(QPen(Black, 1));
    p.setBrush(Silver);
    // The silver body, radius - 1, covers the inner part of each tooth, and only the outer part
    // shows as a cog.
    p.drawEllipse(QPoint(cx, cy), radius - 1, radius - 1);
    p.setBrush(White);
    p.drawEllipse(QPoint(cx, cy), 1, 1);
}

void drawHelp(QPainter& p, int left, int top) {
    // A book with a question mark.
    p.setPen(QPen(Black, 1));
    p.setBrush(Navy);
    p.drawRect(left + 2, top + 1, 15, 17);
    p.setBrush(White);
    p.drawRect(left + 4, top + 16, 13, 2);
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Yellow);
    // Drawn in a 15×16 box over the book, with a 14-pixel bold font, so the mark stays centred
    // whatever the default font is.
    p.drawText(QRect(left + 2, top, 15, 16), Qt::AlignCenter, QStringLiteral("?"));
}

QImage treeBitmap(int level, bool unread) {
    QImage pm = blank(TreeIconWidth, TreeIconHeight);
    QPainter p(&pm);
    // The mast takes the first 16 columns in the colour of the alarm level. The page that marks
    // unread data goes in the columns to its right.
    drawMast(p, 0, 1, 16, 15, alarmLevelColor(level));
    if (unread) drawDocument(p, 16, 2, 7, 11);
    return pm;
}

QImage glyph(int id) {
    QImage pm = blank(ToolbarGlyphSize, ToolbarGlyphSize);
    QPainter p(&pm);
    switch (id) {
        // Each case combines a base motif with a badge in the lower right: the plus, pencil and
        // cross all centre near (14, 14) or (9, 17).
        case 32049:  // Add Region
            drawFolder(p, 1, 2, 15, 12);
            drawPlus(p, 14, 14);
            break;
        case 32050:  // Edit Region
            drawFolder(p, 1, 2, 15, 12);
            drawPencil(p, 9, 17);
            break;
        case 32051:  // Delete Region
            drawFolder(p, 1, 2, 15, 12);
            drawCross(p, 14, 14);
            break;
        case 32046:  // Add Site
            drawMast(p, 1, 1, 13, 17, Teal);
            drawPlus(p, 14, 14);
            break;
        case 32047:  // Edit Site
            drawMast(p, 1, 1, 13, 17, Teal);
            drawPencil(p, 9, 17);
            break;
        case 32048:  // Delete Site
            drawMast(p, 1, 1, 13, 17, Teal);
            drawCross(p, 14, 14);
            break;
        case 32052:  // Acknowledge Unread Data
            drawDocument(p, 2, 1, 11, 15);
            drawCheck(p, 9, 14);
            break;
        case 32053:  // Acknowledge Alarms
            drawBell(p, 1, 1, 14, 14);
            drawCheck(p, 9, 14);
            break;
        case 32031:  // Connect Site
            drawPlug(p, 0, 0, true);
            break;
        case 32054:  // Actual Data
            drawMeter(p, 0, 0);
            break;
        case 32032:  // Disconnect Site
            drawPlug(p, 0, 0, false);
            break;
        case 32042:  // Setup COM
            drawSerialConnector(p, 0, 0);
            break;
        case 32043:  // Setup Modem
            drawModem(p, 0, 0);
            break;
        case 32044:  // Setup Site
            drawMast(p, 1, 1, 13, 17, Teal);
            drawGear(p, 14, 14, 5);
            break;
        case 32041:  // Help Contents
            drawHelp(p, 0, 0);
            break;
        // An id without a drawing gives a null image. loadResourceBitmaps only asks for the ids
        // listed in the cases.
        default:
            p.end();
            return QImage();
    }
    return pm;
}

QImage programIcon(int size) {
    QImage pm = blank(size, size);
    QPainter p(&pm);
    p.setPen(QPen(Navy, 1));
    p.setBrush(Aqua);
    p.drawRect(0, 0, size - 1, size - 1);
    p.setBrush(DarkGreen);
    p.setPen(Qt::NoPen);
    // For size 32, the green ground strip starts at y 26 and is 5 high; for size 16, it starts at
    // y 13 and is 2 high. The mast is inset by size / 8 on each side (24×23 at 4,4 for size 32).
    p.drawRect(1, size - size / 5, size - 2, size / 5 - 1);
    drawMast(p, size / 8, size / 8, size - size / 4, size - size / 4 - 1, Navy);
    return pm;
}

QImage documentIcon(int size) {
    QImage pm = blank(size, size);
    QPainter p(&pm);
    // For size 32, the page is 23 wide and 31 high at x 4. A 16×16 mast is laid on it at (8, 10).
    drawDocument(p, size / 8, 0, size - size / 4 - 1, size - 1);
    drawMast(p, size / 4, size / 3, size / 2, size / 2, Navy);
    return pm;
}

// Images rather than pixmaps, so that nothing here depends on the window
// system when the cache is destroyed after the application object.
struct Cache {
    std::map<int, QImage> bitmaps;
    std::map<int, std::vector<QImage>> icons;
    // Set only after every image is built, so the cache is filled by the first call and reused by
    // all later ones.
    bool loaded = false;
};

Cache& cache() {
    // A function-local static, built on first use. It holds QImage only, so its destruction at
    // exit needs no window system.
    static Cache c;
    return c;
}

}  // namespace

QColor alarmLevelColor(int level) {
    switch (level) {
        case 0:
            return QColor(0, 176, 0);  // no alarm
        case 1:
            return QColor(0, 200, 200);  // warning
        case 2:
            return QColor(255, 230, 0);  // minor
        case 3:
            return QColor(255, 140, 0);  // major
        case 5:
            return QColor(0, 0, 255);  // never connected
        default:
            // Every level not listed, including 4, gets this red.
            return QColor(255, 0, 0);  // critical, also 6 and 7
    }
}

void loadResourceBitmaps() {
    Cache& c = cache();
    if (c.loaded) return;
    for (int level = 0; level < 6; ++level) {
        // Levels 0..4 map to 32005 + level (plain) and 32012 + level (with the unread page). Level
        // 5 maps to 32010 and 32017. For example, level 2 gives 32007 and 32014.
        const int plain = level == 5 ? 32010 : 32005 + level;
        const int marked = level == 5 ? 32017 : 32012 + level;
        c.bitmaps[plain] = treeBitmap(level, false);
        c.bitmaps[marked] = treeBitmap(level, true);
    }
    for (int id : {32049, 32050, 32051, 32046, 32047, 32048, 32052, 32053, 32031, 32054, 32032, 32042, 32043,
                   32044, 32041}) {
        c.bitmaps[id] = glyph(id);
    }
    // The 32-pixel image comes before the 16-pixel one; resourceIconImage finds them by width.
    c.icons[ProgramIconId] = {programIcon(32), programIcon(16)};
    c.icons[DocumentIconId] = {documentIcon(32), documentIcon(16)};
    c.loaded = true;
}

QPixmap resourceBitmap(int id) {
    loadResourceBitmaps();
    const auto it = cache().bitmaps.find(id);
    // An unknown id gives a null pixmap. The conversion to a pixmap happens at each call, so it
    // must run once the GUI exists.
    return it == cache().bitmaps.end() ? QPixmap() : QPixmap::fromImage(it->second);
}

QIcon resourceIcon(int id) {
    loadResourceBitmaps();
    const auto it = cache().icons.find(id);
    QIcon icon;
    if (it != cache().icons.end()) {
        // Both sizes go into the icon, so the icon can take whichever fits the place it is shown.
        for (const QImage& image : it->second) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QImage resourceIconImage(int id, int size) {
    loadResourceBitmaps();
    const auto it = cache().icons.find(id);
    if (it == cache().icons.end()) return QImage();
    for (const QImage& image : it->second) {
        // Only an exact width matches: 32 or 16. Any other size, such as 24, gives a null image
        // rather than a scaled one.
        if (image.width() == size) return image;
    }
    return QImage();
}

QPixmap treeIconImage(int index) {
    // A negative index or one past the table gives a null pixmap instead of reading outside it.
    if (index < 0 || index >= static_cast<int>(TreeIconBitmapIds.size())) return QPixmap();
    return resourceBitmap(TreeIconBitmapIds[index]);
}

}  // namespace tavrel
