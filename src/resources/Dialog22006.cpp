/*
 * Defines the Site Properties template: groups for dial mode, SMS, firmware update and output file
 * types, then OK and Cancel. SitePropertiesDialogResource serves it as one shared constexpr table.
 */
#include "resources/RecordDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// Entries are positional, in the order id, kind, text, x, y, w, h and an optional style. The
// groups stack downwards with a 4-unit gap each time: 4 + 84 = 88 then 92, 92 + 30 = 122 then 126,
// and 126 + 68 = 194 then 198. Firmware version edit 116 is read-only, but the firmware path edit
// 118 can be typed in.
constexpr ControlResource SitePropertiesControls[] = {
    {102, K::GroupBox, "Dial Mode", 6, 4, 288, 84},
    {123, K::CheckBox, "Automatic &Call", 14, 16, 120, 10},
    {104, K::Static, "D&ate", 14, 33, 50, 10},
    {105, K::Edit, "", 70, 31, 70, 12},
    {106, K::Static, "Ti&me", 156, 33, 36, 10},
    {107, K::Edit, "", 196, 31, 50, 12},
    {108, K::Static, "&Update Cycle", 14, 51, 54, 10},
    {109, K::ComboBox, "", 70, 49, 100, 70},
    {117, K::Static, "Standb&y Time", 14, 69, 54, 10},
    {120, K::ComboBox, "", 70, 67, 100, 90},

    {121, K::GroupBox, "SMS", 6, 92, 288, 30},
    {122, K::CheckBox, "A&larming", 14, 105, 110, 10},
    {124, K::CheckBox, "Message &Responding", 150, 105, 130, 10},

    {101, K::GroupBox, "Firmware Update", 6, 126, 288, 68},
    {115, K::CheckBox, "Automatic &Firmware Update On Next Call", 14, 138, 220, 10},
    {118, K::Edit, "", 14, 153, 220, 12, ctl::AlignRight},
    {119, K::PushButton, "&Browse", 240, 153, 46, 12},
    {103, K::Static, "Firmware Version", 14, 175, 70, 10},
    {116, K::Edit, "", 90, 173, 196, 12, ctl::ReadOnly},

    // Shares its id with the firmware group box, as the frames are never looked up.
    {101, K::GroupBox, "Output File", 6, 198, 288, 34},
    {110, K::Static, "File Type", 14, 213, 50, 10},
    {111, K::CheckBox, ".&TVD", 70, 213, 40, 10},
    {112, K::CheckBox, ".&STA", 120, 213, 40, 10},
    {113, K::CheckBox, ".&TXT", 170, 213, 40, 10},
    {114, K::CheckBox, ".HE&X", 220, 213, 40, 10},

    {1, K::PushButton, "OK", 70, 242, 60, 14, ctl::DefaultButton},
    {2, K::PushButton, "Cancel", 170, 242, 60, 14},
};

// A height of 266 clears the button row, which ends at 242 + 14 = 256.
constexpr DialogResource SiteProperties = {SitePropertiesDialogId, "Site Properties", 300, 266,
                                           SitePropertiesControls};

}  // namespace

const DialogResource& SitePropertiesDialogResource() {
    return SiteProperties;
}

}  // namespace tavrel
