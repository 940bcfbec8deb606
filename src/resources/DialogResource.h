#pragma once
// Dialog templates as data: controls placed in dialog units, with ids and
// styles. Free of the UI toolkit, so the tables compile in no time;
// DialogTemplate.h builds widgets from them.

#include <cstdint>
#include <span>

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

}  // namespace tavrel
