/*
 * Places a chart widget by dialog units of its parent's font. It paints the stored request by
 * rendering it into an ORVI_DetailDC image, then copying that image in one draw. A font or parent
 * change recomputes the geometry.
 */
#include "widgets/ChartWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "widgets/ChartPainters.h"

namespace tavrel {

QRect ChartPixelRect(const QFont& font, const QRect& du) {
    const QFontMetrics metrics(font);
    // Example: an average width of 7 and a height of 16 give a=8; x 10 and y 8 dialog units then
    // map to 20 and 16 pixels.
    const int a = metrics.averageCharWidth() + 1;
    const int h = metrics.height();
    return QRect(a * du.x() / 4, h * du.y() / 8, a * du.width() / 4, h * du.height() / 8);
}

ChartWidget::ChartWidget(QWidget* parent, const QRect& dialogUnits)
    : QWidget(parent), placement_(dialogUnits) {
    // Every pixel comes from the chart's image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    place();
}

void ChartWidget::place() {
    const QWidget* window = parentWidget() ? parentWidget() : this;
    setGeometry(ChartPixelRect(window->font(), placement_));
}

void ChartWidget::setRequest(const ChartRequest& request) {
    request_ = request;
    update();
}

void ChartWidget::clearRequest() {
    request_.reset();
    update();
}

QImage ChartWidget::render(std::vector<DrawOp>* ops) const {
    const QFont font = parentWidget() ? parentWidget()->font() : this->font();
    ORVI_DetailDC dc(width(), height(), font, ChartMenuColour());
    dc.setRecorder(ops);
    // Without a request, the surface is returned as created.
    if (request_) PaintChart(dc, static_cast<uint32_t>(width()), static_cast<uint32_t>(height()), *request_);
    return dc.image();
}

void ChartWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), render());
}

void ChartWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) place();
}

}  // namespace tavrel
