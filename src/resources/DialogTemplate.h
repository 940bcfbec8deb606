#pragma once
// Dialog templates as data and the one builder that turns them into widgets.
// Places are in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width + 1, a vertical unit an eighth of its height.
// Every control with an id is named "c<id>", so code and tests find it by id.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "resources/DialogResource.h"

class QFont;
class QLineEdit;
class QProgressBar;
class QToolButton;

namespace tavrel {

// The base units of a font, in pixels.
struct DialogUnits {
    int baseX = 4;  // average character width + 1
    int baseY = 8;  // character height

    static DialogUnits fromFont(const QFont& font);
    // Rounded like the platform's MulDiv.
    int toPixelsX(int du) const;
    int toPixelsY(int du) const;
    QRect toPixels(int x, int y, int w, int h) const;
    QSize toPixels(QSize du) const;
};

// Builds every control of the template as a child of host, placed by the
// units of host's font. Host is resized to the template's size. Returns the
// size in pixels.
QSize buildDialog(QWidget* host, const DialogResource& resource);
// The same with given units (tests, and windows with their own font).
QSize buildDialog(QWidget* host, const DialogResource& resource, const DialogUnits& units);

// The object name of a control.
QString controlName(int id);
// The child of host with that control id, or nullptr.
QWidget* findControl(const QWidget* host, int id);
template <class T>
T* control(const QWidget* host, int id) {
    return qobject_cast<T*>(findControl(host, id));
}
// The control id of a widget built from a template, or NoControlId.
int controlId(const QWidget* widget);
// Gives a control made outside the template its id (and so its name).
void setControlId(QWidget* widget, int id);
// A gauge: range 0 to 100 at 0, its percentage legible at every value.
void setUpGauge(QProgressBar* gauge);
// Masked edits show an asterisk for every character (the style's own mask
// character is often a bullet); masked switches the echo mode.
void setMasked(QLineEdit* edit, bool masked);

// The up-down control: two arrow buttons that step a position within a range
// and, with SetBuddyInt, show it in the buddy edit.
class UpDownControl : public QWidget {
    Q_OBJECT
  public:
    explicit UpDownControl(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    // Clamped to the range.
    void setPosition(int position);
    int position() const { return position_; }
    void setBuddy(QLineEdit* buddy, bool showPosition);
    QLineEdit* buddy() const { return buddy_; }
    // One step up (+1) or down (-1), as a click on an arrow.
    void step(int delta);
    // Asked before a step moves the position, with the change it proposes
    // (+1 or -1 along the position); true refuses the move, and the handler may
    // have placed the position itself. Setting the position directly asks nothing.
    using DeltaPosHandler = std::function<bool(int delta)>;
    void setDeltaPosHandler(DeltaPosHandler handler) { deltaPos_ = std::move(handler); }

  signals:
    void positionChanged(int position);

  private:
    void showInBuddy();

    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
    QLineEdit* buddy_ = nullptr;
    bool showPosition_ = false;
    DeltaPosHandler deltaPos_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

}  // namespace tavrel
