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
class QKeyEvent;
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
// and, with SetBuddyInt, show it in the buddy edit. An arrow held down steps at
// once, then repeats, by more the longer it is held (HeldSteps). The Up and Down
// keys step by one and Page Up and Page Down by PageStep while the control or its
// buddy has the focus; a click on an arrow gives the buddy the focus.
class UpDownControl : public QWidget {
    Q_OBJECT
  public:
    struct HeldStep {
        int64_t afterMs;  // held at least this long
        int step;
    };
    static constexpr HeldStep HeldSteps[] = {{0, 1}, {2000, 5}, {5000, 20}};
    static constexpr int PageStep = 20;
    static constexpr int RepeatDelayMs = 300;
    static constexpr int RepeatIntervalMs = 100;
    // The step of a repeat after the arrow has been held that long.
    static int heldStep(int64_t heldMs);

    explicit UpDownControl(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    // Clamped to the range.
    void setPosition(int position);
    int position() const { return position_; }
    // The position as it stands shows a stored value (which may lie beyond the
    // range): moved() is false until the position changes, by a step or a setting,
    // so that a value the operator left alone is kept as stored.
    void markStored() { moved_ = false; }
    bool moved() const { return moved_; }
    void setBuddy(QLineEdit* buddy, bool showPosition);
    QLineEdit* buddy() const { return buddy_; }
    // One step up (positive) or down (negative) by that many, as the arrows and keys step.
    void step(int delta);
    // Asked before a step moves the position, with the change it proposes
    // (along the position); true refuses the move, and the handler may
    // have placed the position itself. Setting the position directly asks nothing.
    using DeltaPosHandler = std::function<bool(int delta)>;
    void setDeltaPosHandler(DeltaPosHandler handler) { deltaPos_ = std::move(handler); }

    // The arrow buttons: up (towards the upper end) and down.
    QToolButton* upArrow() const { return up_; }
    QToolButton* downArrow() const { return down_; }
    // One repeat of the arrow held down, as the arrow's own auto-repeat makes it:
    // its step by how long it has been held (the application clock). Nothing
    // when none is held.
    void repeatHeldArrow();

  signals:
    void positionChanged(int position);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showInBuddy();
    void pressArrow(int direction);
    // The step of a key, 0 for a key that is not the control's.
    static int keyStep(const QKeyEvent* event);

    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
    QLineEdit* buddy_ = nullptr;
    bool showPosition_ = false;
    DeltaPosHandler deltaPos_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    bool moved_ = false;
    int heldDirection_ = 0;  // +1 up, -1 down, 0 none
    int64_t heldSinceMs_ = 0;
};

}  // namespace tavrel
