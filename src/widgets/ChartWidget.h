#pragma once
// A chart on a window: placed by dialog units of the window's font, it keeps
// the last request (the painter and a copy of its data) and paints it in its
// own paint event, off screen first and then in one copy. Setting a request
// changes no pixels by itself; the widget repaints when the platform asks.

#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

#include "datafiles/ChartData.h"
#include "widgets/ORVI_DetailDC.h"

namespace tavrel {

// The pixel rectangle of a placement in dialog units for a font: a unit is
// (average character width + 1) / 4 across and character height / 8 down,
// each conversion dividing last and truncating.
QRect ChartPixelRect(const QFont& font, const QRect& dialogUnits);

class ChartWidget : public QWidget {
    Q_OBJECT
  public:
    ChartWidget(QWidget* parent, const QRect& dialogUnits);

    void setRequest(const ChartRequest& request);
    void clearRequest();
    const std::optional<ChartRequest>& request() const { return request_; }
    const QRect& placement() const { return placement_; }

    // The chart as the next paint draws it; the operations go to ops as well.
    QImage render(std::vector<DrawOp>* ops = nullptr) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void place();

    QRect placement_;
    std::optional<ChartRequest> request_;
};

}  // namespace tavrel
