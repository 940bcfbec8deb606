/*
 * Holds the ORVI-RC Setup dialog as constant data. It has a block-number combo, general fields
 * with digit-only edits and ConfigByte check boxes, and a three-column section of anemometer and
 * windvane type combos. Each column's windrun and offset values are driven by an up-down. Below
 * come an average-time combo, connection status with a progress bar, and Read HEB, Write HEB,
 * Write, OK and Cancel buttons.
 */
#include "resources/ServiceDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
constexpr uint32_t Digits = ctl::Number;
// The user cannot type into the windrun and offset edits; their text is set by the up-down that
// follows each one.
constexpr uint32_t Shown = ctl::ReadOnly | ctl::Number;
// AutoBuddy binds an up-down to the control just before it when that control is a line edit, and
// SetBuddyInt writes the position there. Each UpDown must therefore directly follow its Edit: 136
// goes with 135, 137 with 133, 138 with 131, 139 with 134, 140 with 132 and 141 with 130.
constexpr uint32_t Buddy = ctl::AutoBuddy | ctl::SetBuddyInt;

// The ConfigByte label's access key Alt+B moves the focus to check box A1, the next control that
// takes focus. Combo 148, the third windvane type, starts disabled through its Disabled flag.
constexpr ControlResource SetupHebControls[] = {
    {102, K::GroupBox, "Block Number", 7, 4, 293, 30},
    {149, K::ComboBox, "", 80, 15, 120, 120},

    {107, K::GroupBox, "General Data", 7, 38, 293, 94},
    {NoControlId, K::Static, "&Sitename", 14, 52, 62, 10},
    {121, K::Edit, "", 80, 50, 70, 12},
    {NoControlId, K::Static, "Serial &Number", 160, 52, 70, 10},
    {120, K::Edit, "", 234, 50, 58, 12, Digits},
    {NoControlId, K::Static, "Ca&lm Threshold 1", 14, 68, 62, 10},
    {151, K::Edit, "", 80, 66, 40, 12, Digits},
    {NoControlId, K::Static, "Calm &Threshold 2", 160, 68, 70, 10},
    {152, K::Edit, "", 234, 66, 58, 12, Digits},
    {NoControlId, K::Static, "&ZTime", 14, 84, 62, 10},
    {150, K::Edit, "", 80, 82, 40, 12, Digits},
    {NoControlId, K::Static, "Config&Byte", 14, 101, 62, 10},
    {115, K::CheckBox, "A1", 80, 100, 28, 10},
    {113, K::CheckBox, "A2", 110, 100, 28, 10},
    {111, K::CheckBox, "A3", 140, 100, 28, 10},
    {117, K::CheckBox, "V1", 170, 100, 28, 10},
    {116, K::CheckBox, "V2", 200, 100, 28, 10},
    {118, K::CheckBox, "P1", 230, 100, 28, 10},
    {119, K::CheckBox, "T1", 260, 100, 28, 10},
    {123, K::CheckBox, "ST1", 80, 114, 28, 10},
    {112, K::CheckBox, "ST2", 110, 114, 28, 10},
    {110, K::CheckBox, "ST3", 140, 114, 28, 10},

    {104, K::GroupBox, "Extended ORVI-RC Configuration", 7, 136, 293, 120},
    {NoControlId, K::Static, "1", 80, 147, 60, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "2", 150, 147, 60, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "3", 220, 147, 60, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "Anemometer Type", 14, 161, 62, 10},
    {143, K::ComboBox, "", 80, 159, 60, 60},
    {144, K::ComboBox, "", 150, 159, 60, 60},
    {145, K::ComboBox, "", 220, 159, 60, 60},
    {NoControlId, K::Static, "&Windrun", 14, 179, 62, 10},
    {136, K::Edit, "", 80, 177, 50, 12, Shown},
    {135, K::UpDown, "", 130, 177, 10, 12, Buddy},
    {137, K::Edit, "", 150, 177, 50, 12, Shown},
    {133, K::UpDown, "", 200, 177, 10, 12, Buddy},
    {138, K::Edit, "", 220, 177, 50, 12, Shown},
    {131, K::UpDown, "", 270, 177, 10, 12, Buddy},
    {NoControlId, K::Static, "&Offset", 14, 197, 62, 10},
    {139, K::Edit, "", 80, 195, 50, 12, Shown},
    {134, K::UpDown, "", 130, 195, 10, 12, Buddy},
    {140, K::Edit, "", 150, 195, 50, 12, Shown},
    {132, K::UpDown, "", 200, 195, 10, 12, Buddy},
    {141, K::Edit, "", 220, 195, 50, 12, Shown},
    {130, K::UpDown, "", 270, 195, 10, 12, Buddy},
    {NoControlId, K::Static, "Wind&vane Type", 14, 215, 62, 10},
    {146, K::ComboBox, "", 80, 213, 60, 60},
    {147, K::ComboBox, "", 150, 213, 60, 60},
    {148, K::ComboBox, "", 220, 213, 60, 60, ctl::Disabled},
    {NoControlId, K::Static, "&Average Time", 14, 235, 62, 10},
    {142, K::ComboBox, "", 80, 233, 60, 80},

    // The group box's own id 130 is the last offset up-down's; it needs none.
    {NoControlId, K::GroupBox, "Connection Status", 7, 262, 293, 58},
    {NoControlId, K::Static, "Error Status", 14, 279, 60, 10},
    {122, K::Edit, "", 76, 277, 216, 12, ctl::ReadOnly},
    {NoControlId, K::Static, "Upload Status", 14, 305, 60, 10},
    {106, K::ProgressBar, "", 76, 303, 200, 12},

    {164, K::PushButton, "&Read HEB", 7, 328, 56, 16},
    {161, K::PushButton, "Write &HEB", 67, 328, 56, 16},
    {162, K::PushButton, "Wr&ite", 127, 328, 56, 16},
    {1, K::PushButton, "&OK", 192, 328, 52, 16, ctl::DefaultButton},
    {2, K::PushButton, "&Cancel", 248, 328, 52, 16},
};

constexpr DialogResource SetupHeb{SetupHebDialogId, "ORVI-RC Setup", 307, 352, SetupHebControls};

}  // namespace

const DialogResource& SetupHebDialogResource() {
    return SetupHeb;
}

}  // namespace tavrel
