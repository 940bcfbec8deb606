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

class QFont;
class QLineEdit;
class QToolButton;

namespace tavrel {

// Controls without an identifier (labels, frames).
inline constexpr int NoControlId = -1;

enum class ControlKind : uint8_t {
    Static,       // QLabel
    Icon,         // QLabel with the icon given by `resource`
    Frame,        // etched frame (QFrame)
    Edit,         // QLineEdit, QPlainTextEdit with MultiLine
    ComboBox,     // QComboBox
    CheckBox,     // QCheckBox
    RadioButton,  // QRadioButton, grouped with its neighbours
    PushButton,   // QPushButton
    GroupBox,     // QGroupBox, a sibling drawn behind the controls it frames
    TreeView,     // QTreeWidget
    ProgressBar,  // QProgressBar
    UpDown,       // UpDownControl
    Slider,       // QSlider
    TabControl,   // QTabBar
    ListBox,      // QListWidget
};

// Style flags of a control.
namespace ctl {
inline constexpr uint32_t Hidden = 1u << 0;
inline constexpr uint32_t Disabled = 1u << 1;
inline constexpr uint32_t ReadOnly = 1u << 2;
inline constexpr uint32_t Password = 1u << 3;  // every character shown as an asterisk
inline constexpr uint32_t Number = 1u << 4;    // digits only
inline constexpr uint32_t MultiLine = 1u << 5;
inline constexpr uint32_t VScroll = 1u << 6;
inline constexpr uint32_t HScroll = 1u << 7;
inline constexpr uint32_t AlignCenter = 1u << 8;
inline constexpr uint32_t AlignRight = 1u << 9;
inline constexpr uint32_t DefaultButton = 1u << 10;
inline constexpr uint32_t DropDown = 1u << 11;  // combo with an editable field (default: list only)
inline constexpr uint32_t Sorted = 1u << 12;
inline constexpr uint32_t TreeButtons = 1u << 13;
inline constexpr uint32_t TreeLines = 1u << 14;
inline constexpr uint32_t TreeLinesAtRoot = 1u << 15;
inline constexpr uint32_t TreeEditLabels = 1u << 16;
inline constexpr uint32_t Vertical = 1u << 17;     // sliders; up-downs are vertical unless Horizontal
inline constexpr uint32_t Horizontal = 1u << 18;   // up-downs
inline constexpr uint32_t AutoBuddy = 1u << 19;    // up-down: the control before it is its buddy
inline constexpr uint32_t SetBuddyInt = 1u << 20;  // up-down: shows its position in the buddy
inline constexpr uint32_t Group = 1u << 21;        // starts a new group of radio buttons
inline constexpr uint32_t TwoLines = 1u << 22;     // static text that wraps
}  // namespace ctl

struct ControlResource {
    int id = NoControlId;
    ControlKind kind = ControlKind::Static;
    const char* text = "";
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    uint32_t style = 0;
    int resource = 0;  // icon id of an Icon control
};

struct DialogResource {
    int id = 0;
    const char* caption = "";
    int width = 0, height = 0;  // dialog units
    std::span<const ControlResource> controls;
};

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
