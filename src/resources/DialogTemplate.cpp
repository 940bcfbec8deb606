/*
 * Turns DialogResource tables into Qt widgets on a host. DialogUnits converts units to pixels from
 * the host font, and makeControl creates one widget per entry. buildDialog places each widget and
 * tags its id as object name and property, which findControl and controlId read back. It then
 * links label and up-down buddies and lowers group boxes. UpDownControl is a pair of
 * auto-repeating arrows whose step grows while held, moving a clamped position that it can write
 * into its buddy edit.
 */
#include "resources/DialogTemplate.h"

#include <QApplication>
#include <QBasicTimer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Clock.h"
#include "resources/Bitmaps.h"

namespace tavrel {

namespace {

// Dynamic property holding a control's numeric id; setControlId writes it and controlId reads it,
// while findControl matches the object name instead.
const char* const ControlIdProperty = "tavrelControlId";

// Multiplies in 64 bits so the product cannot overflow int, then divides rounding half away from
// zero: mulDiv(5, 7, 4) is (35 + 2) / 4 = 9 and mulDiv(-5, 7, 4) is (-35 - 2) / 4 = -9.
int mulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

Qt::Alignment textAlignment(uint32_t style) {
    if (style & ctl::AlignCenter) return Qt::AlignHCenter;
    if (style & ctl::AlignRight) return Qt::AlignRight;
    return Qt::AlignLeft;
}

// MultiLine picks a QPlainTextEdit, which ignores Password, Number and the alignment flags; there
// HScroll also turns wrapping off, so long lines scroll instead.
QWidget* makeEdit(const ControlResource& c, QWidget* host) {
    if (c.style & ctl::MultiLine) {
        auto* edit = new QPlainTextEdit(host);
        edit->setPlainText(QString::fromUtf8(c.text));
        edit->setReadOnly(c.style & ctl::ReadOnly);
        edit->setVerticalScrollBarPolicy((c.style & ctl::VScroll) ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy((c.style & ctl::HScroll) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
        edit->setLineWrapMode((c.style & ctl::HScroll) ? QPlainTextEdit::NoWrap
                                                       : QPlainTextEdit::WidgetWidth);
        return edit;
    }
    auto* edit = new QLineEdit(QString::fromUtf8(c.text), host);
    edit->setReadOnly(c.style & ctl::ReadOnly);
    edit->setAlignment(textAlignment(c.style) | Qt::AlignVCenter);
    if (c.style & ctl::Password) setMasked(edit, true);
    // The pattern accepts an empty field but refuses any sign, point or space.
    if (c.style & ctl::Number) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    return edit;
}

// Builds a single-column tree without a header. Root items get expand decorations with TreeButtons
// or TreeLinesAtRoot. With TreeEditLabels, a click on the selected item or the edit key starts
// renaming.
QWidget* makeTree(const ControlResource& c, QWidget* host) {
    const bool editable = c.style & ctl::TreeEditLabels;
    auto* tree = new QTreeWidget(host);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(c.style & (ctl::TreeButtons | ctl::TreeLinesAtRoot));
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(editable ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                                   : QAbstractItemView::NoEditTriggers);
    return tree;
}

// Every widget is created with host as parent, so host owns and deletes it; an enum value outside
// the switch gets a plain QWidget.
QWidget* makeControl(const ControlResource& c, QWidget* host, const DialogUnits& units) {
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
        case ControlKind::Static: {
            auto* label = new QLabel(text, host);
            label->setAlignment(textAlignment(c.style) | Qt::AlignVCenter);
            label->setWordWrap(c.style & ctl::TwoLines);
            return label;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(host);
            const int side = std::min(units.toPixelsX(c.w), units.toPixelsY(c.h));
            // The icon is 32 pixels when the smaller placed side exceeds 24, else 16: a 20 by 20
            // unit icon at baseX 8 and baseY 16 is 40 by 40 pixels and gets 32.
            label->setPixmap(resourceIcon(c.resource).pixmap(side > 24 ? 32 : 16));
            label->setAlignment(Qt::AlignCenter);
            return label;
        }
        case ControlKind::Frame: {
            auto* frame = new QFrame(host);
            frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
            return frame;
        }
        case ControlKind::Edit:
            return makeEdit(c, host);
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(host);
            combo->setEditable(c.style & ctl::DropDown);
            return combo;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, host);
        case ControlKind::RadioButton:
            return new QRadioButton(text, host);
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, host);
            button->setDefault(c.style & ctl::DefaultButton);
            // Only the flagged button is auto-default, so focusing another button in a dialog does
            // not make Enter press it.
            button->setAutoDefault(c.style & ctl::DefaultButton);
            return button;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(text, host);
        case ControlKind::TreeView:
            return makeTree(c, host);
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(host);
            setUpGauge(bar);
            return bar;
        }
        case ControlKind::UpDown:
            return new UpDownControl((c.style & ctl::Horizontal) ? Qt::Horizontal : Qt::Vertical, host);
        case ControlKind::Slider:
            return new QSlider((c.style & ctl::Vertical) ? Qt::Vertical : Qt::Horizontal, host);
        case ControlKind::TabControl: {
            auto* tabs = new QTabBar(host);
            tabs->setExpanding(false);
            return tabs;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(host);
            list->setSortingEnabled(c.style & ctl::Sorted);
            return list;
        }
    }
    return new QWidget(host);
}

// Labels and group boxes never become buddies, whatever their focus policy, so a label's access
// key skips other labels and frames.
bool takesFocus(const QWidget* w) {
    return w->focusPolicy() != Qt::NoFocus && !qobject_cast<const QLabel*>(w) &&
           !qobject_cast<const QGroupBox*>(w);
}

}  // namespace

DialogUnits DialogUnits::fromFont(const QFont& font) {
    const QFontMetrics metrics(font);
    DialogUnits units;
    // One more than the average width, as the platform's dialog units come out
    // and as the gauges placed over template controls reckon.
    units.baseX = std::max(1, metrics.averageCharWidth() + 1);
    // The font height is the vertical base; the max with 1 keeps both bases positive for a
    // degenerate font.
    units.baseY = std::max(1, metrics.height());
    return units;
}

// Four horizontal units per base width: with baseX 7, 10 units are (70 + 2) / 4 = 18 pixels.
int DialogUnits::toPixelsX(int du) const {
    return mulDiv(du, baseX, 4);
}
// Eight vertical units per font height: with baseY 13, 12 units are (156 + 4) / 8 = 20 pixels.
int DialogUnits::toPixelsY(int du) const {
    return mulDiv(du, baseY, 8);
}

QRect DialogUnits::toPixels(int x, int y, int w, int h) const {
    return QRect(toPixelsX(x), toPixelsY(y), toPixelsX(w), toPixelsY(h));
}

QSize DialogUnits::toPixels(QSize du) const {
    return QSize(toPixelsX(du.width()), toPixelsY(du.height()));
}

// The name is c followed by the id, such as c101; two controls with one id share a name, and
// findControl returns only one of them.
QString controlName(int id) {
    return QStringLiteral("c%1").arg(id);
}

// Searches direct children only, so controls must sit directly on host, as buildDialog places
// them.
QWidget* findControl(const QWidget* host, int id) {
    if (!host || id == NoControlId) return nullptr;
    return host->findChild<QWidget*>(controlName(id), Qt::FindDirectChildrenOnly);
}

int controlId(const QWidget* widget) {
    if (!widget) return NoControlId;
    const QVariant v = widget->property(ControlIdProperty);
    return v.isValid() ? v.toInt() : NoControlId;
}

void setControlId(QWidget* widget, int id) {
    widget->setObjectName(controlName(id));
    widget->setProperty(ControlIdProperty, id);
}

void setUpGauge(QProgressBar* gauge) {
    gauge->setRange(0, 100);
    gauge->setValue(0);
    // The percentage in the middle of the bar, in every style.
    gauge->setAlignment(Qt::AlignCenter);
    // Some styles write the percentage in the highlighted-text colour over the filled part,
    // others over the whole bar once it is half full, so also over the part not filled yet
    // (white on white). In the text colour it reads on the fill and on the empty part alike.
    QPalette palette = gauge->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    gauge->setPalette(palette);
}

// The asterisk style sheet is added only when the edit has none, so an existing sheet is kept;
// unmasking leaves the sheet and only restores normal echo.
void setMasked(QLineEdit* edit, bool masked) {
    if (edit->styleSheet().isEmpty())
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

// Units come from the host's font at call time, so any font change must come before building.
QSize buildDialog(QWidget* host, const DialogResource& resource) {
    return buildDialog(host, resource, DialogUnits::fromFont(host->font()));
}

// An empty or null caption leaves the title as it is. Buddies are linked only after every widget
// exists, since a label's buddy comes after it in the table.
QSize buildDialog(QWidget* host, const DialogResource& resource, const DialogUnits& units) {
    if (resource.caption && *resource.caption) host->setWindowTitle(QString::fromUtf8(resource.caption));

    std::vector<QWidget*> built;
    std::vector<QGroupBox*> groupBoxes;
    QButtonGroup* radioGroup = nullptr;
    ControlKind previousKind = ControlKind::Static;
    for (size_t i = 0; i < resource.controls.size(); ++i) {
        const ControlResource& c = resource.controls[i];
        QWidget* w = makeControl(c, host, units);
        if (c.id != NoControlId) setControlId(w, c.id);
        QRect place = units.toPixels(c.x, c.y, c.w, c.h);
        if (c.kind == ControlKind::ComboBox) {
            // A combo's template height includes its drop-down list.
            place.setHeight(std::min(place.height(), std::max(units.toPixelsY(12), w->sizeHint().height())));
        }
        w->setGeometry(place);
        if (c.style & ctl::Disabled) w->setEnabled(false);
        if (c.style & ctl::Hidden) w->setVisible(false);

        if (c.kind == ControlKind::RadioButton) {
            // Automatic radio buttons are exclusive within their group, which
            // starts at a Group flag or after any other kind of control.
            if (!radioGroup || (c.style & ctl::Group) || previousKind != ControlKind::RadioButton) {
                radioGroup = new QButtonGroup(host);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(static_cast<QRadioButton*>(w));
        }
        if (auto* box = qobject_cast<QGroupBox*>(w)) groupBoxes.push_back(box);
        previousKind = c.kind;
        built.push_back(w);
    }

    // built and resource.controls share one order, so index i names the same control in both.
    for (size_t i = 0; i < built.size(); ++i) {
        const ControlResource& c = resource.controls[i];
        // A label's access key moves the focus to the next control that takes it.
        if (auto* label = qobject_cast<QLabel*>(built[i]); label && c.kind == ControlKind::Static) {
            for (size_t j = i + 1; j < built.size(); ++j) {
                if (takesFocus(built[j])) {
                    label->setBuddy(built[j]);
                    break;
                }
            }
        }
        // Only the entry directly before an up-down can be its buddy, and only when that entry
        // built a QLineEdit; i > 0 keeps the first entry from looking before the table.
        if (c.kind == ControlKind::UpDown && (c.style & ctl::AutoBuddy) && i > 0) {
            if (auto* edit = qobject_cast<QLineEdit*>(built[i - 1])) {
                static_cast<UpDownControl*>(built[i])->setBuddy(edit, c.style & ctl::SetBuddyInt);
            }
        }
    }
    // Frames go behind the controls they frame.
    for (QGroupBox* box : groupBoxes) box->lower();

    const QSize size = units.toPixels(QSize(resource.width, resource.height));
    host->resize(size);
    return size;
}

// Starts from the first entry's step and takes the step of every entry whose afterMs the hold has
// reached, so the last such entry in table order wins.
int UpDownControl::heldStep(int64_t heldMs) {
    int step = HeldSteps[0].step;
    for (const HeldStep& h : HeldSteps)
        if (heldMs >= h.afterMs) step = h.step;
    return step;
}

UpDownControl::UpDownControl(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    // Vertical arrows point up and down. Horizontal ones point right for up and left for down,
    // with down added first so it sits on the left.
    up_->setArrowType(orientation == Qt::Vertical ? Qt::UpArrow : Qt::RightArrow);
    down_->setArrowType(orientation == Qt::Vertical ? Qt::DownArrow : Qt::LeftArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // A click on an arrow focuses the control, and so its buddy, which takes the keys.
    setFocusPolicy(Qt::ClickFocus);
    QBoxLayout* layout = orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                     : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (orientation == Qt::Vertical) {
        layout->addWidget(up_);
        layout->addWidget(down_);
    } else {
        layout->addWidget(down_);
        layout->addWidget(up_);
    }
    for (QToolButton* b : {up_, down_}) {
        // The button's own auto-repeat presses it again while held.
        b->setAutoRepeat(true);
        // Once held past RepeatDelayMs, the button repeats every RepeatIntervalMs, and each repeat
        // emits pressed and so calls pressArrow.
        b->setAutoRepeatDelay(RepeatDelayMs);
        b->setAutoRepeatInterval(RepeatIntervalMs);
        // A repeat is released and pressed again with the button still down; the hold ends when it is up.
        connect(b, &QToolButton::released, this, [this, b] {
            if (!b->isDown()) heldDirection_ = 0;
        });
    }
    connect(up_, &QToolButton::pressed, this, [this] { pressArrow(1); });
    connect(down_, &QToolButton::pressed, this, [this] { pressArrow(-1); });
}

// A press in a new direction restarts the hold clock, while repeats in the same direction keep it,
// so heldStep sees a growing hold time.
void UpDownControl::pressArrow(int direction) {
    const int64_t now = appClock().nowMs();
    if (heldDirection_ != direction) {
        heldDirection_ = direction;
        heldSinceMs_ = now;
    }
    step(direction * heldStep(now - heldSinceMs_));
}

void UpDownControl::repeatHeldArrow() {
    if (heldDirection_ != 0) pressArrow(heldDirection_);
}

// Clears the hold and the buttons' pressed look, so a hold cut short by hiding does not carry on
// when the control is shown again.
void UpDownControl::hideEvent(QHideEvent* event) {
    heldDirection_ = 0;
    up_->setDown(false);
    down_->setDown(false);
    QWidget::hideEvent(event);
}

int UpDownControl::keyStep(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            return 1;
        case Qt::Key_Down:
            return -1;
        case Qt::Key_PageUp:
            return PageStep;
        case Qt::Key_PageDown:
            return -PageStep;
        default:
            return 0;
    }
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
    const int delta = keyStep(event);
    // Keys with any modifier, keys that map to no step, and any key while the control is disabled
    // all go to the base handler unchanged.
    if (delta == 0 || event->modifiers() != Qt::NoModifier || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    step(delta);
    event->accept();
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
    // The same keys typed in the buddy step the control and are consumed before the edit sees
    // them; every other key reaches the edit.
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (const int delta = keyStep(key); delta != 0 && key->modifiers() == Qt::NoModifier) {
            step(delta);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownControl::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // Re-clamps the current position into the new range, which may emit positionChanged.
    setPosition(position_);
}

// Accepts the bounds in either order: with range 10 to 0, position 15 becomes 10. The buddy is
// rewritten even when nothing changed; only a change sets moved_ and emits positionChanged.
void UpDownControl::setPosition(int position) {
    const int lo = std::min(lower_, upper_);
    const int hi = std::max(lower_, upper_);
    const int clamped = std::clamp(position, lo, hi);
    const bool changed = clamped != position_;
    position_ = clamped;
    showInBuddy();
    if (!changed) return;
    moved_ = true;
    emit positionChanged(position_);
}

void UpDownControl::step(int delta) {
    // The up arrow moves towards the upper end of the range, whichever way round it is.
    const int change = upper_ >= lower_ ? delta : -delta;
    // With range 100 to 0, the up arrow's delta 1 becomes a change of -1. A set deltaPos_ callback
    // sees the change first and, by returning true, takes the step over.
    if (deltaPos_ && deltaPos_(change)) return;
    const int target = std::clamp(position_ + change, std::min(lower_, upper_), std::max(lower_, upper_));
    // A step refused at the end of the range changes nothing, also not the buddy:
    // it may show a stored value beyond the range, which OK then keeps.
    if (target == position_) return;
    setPosition(target);
}

// The key filter moves from the old buddy to the new one, and the focus proxy passes focus to the
// buddy; null detaches both.
void UpDownControl::setBuddy(QLineEdit* buddy, bool showPosition) {
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_) buddy_->installEventFilter(this);
    setFocusProxy(buddy_);
    showPosition_ = showPosition;
    showInBuddy();
}

// Writes the position only when a buddy exists and SetBuddyInt asked for it.
void UpDownControl::showInBuddy() {
    if (buddy_ && showPosition_) buddy_->setText(QString::number(position_));
}

}  // namespace tavrel
