/*
 * Defines the alarm mask template: one row per alarm source with a severity combo. The battery,
 * temperature, pressure and four wind-speed rows also get two threshold edits, each with an
 * up-down. Rows step 16 apart from y 24 to 296 under the Severity, Threshold A and Threshold B
 * headings. For example, the Temperature row at y 152 pairs edits 153 and 154 with up-downs 137
 * and 138. AlarmMaskDialogResource returns the shared table.
 */
#include "resources/RecordDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// Unlike the extended setup's counters, these threshold edits lack the Number flag, which leaves
// room for the volt text the battery rows hold.
constexpr uint32_t Counter = ctl::ReadOnly;
// The battery up-downs have no buddy: the dialog writes their edits as volts.
constexpr uint32_t Buddy = ctl::AutoBuddy | ctl::SetBuddyInt;

// One row per alarm source in record order: label, severity, thresholds A and B.
constexpr ControlResource AlarmMaskControls[] = {
    {NoControlId, K::GroupBox, "Alarmmask", 6, 4, 295, 310},
    {NoControlId, K::Static, "Severity", 96, 14, 70, 8},
    {NoControlId, K::Static, "Threshold A", 176, 14, 50, 8},
    {NoControlId, K::Static, "Threshold B", 236, 14, 50, 8},
    {NoControlId, K::Static, "&Heartbeat", 14, 26, 80, 10},
    {127, K::ComboBox, "", 96, 24, 70, 80},
    {NoControlId, K::Static, "&Communication", 14, 42, 80, 10},
    {126, K::ComboBox, "", 96, 40, 70, 80},
    {NoControlId, K::Static, "&Login", 14, 58, 80, 10},
    {105, K::ComboBox, "", 96, 56, 70, 80},
    {NoControlId, K::Static, "&Reboot", 14, 74, 80, 10},
    {125, K::ComboBox, "", 96, 72, 70, 80},
    {NoControlId, K::Static, "&Door", 14, 90, 80, 10},
    {106, K::ComboBox, "", 96, 88, 70, 80},
    {NoControlId, K::Static, "&I²C", 14, 106, 80, 10},
    {124, K::ComboBox, "", 96, 104, 70, 80},
    {NoControlId, K::Static, "Internal &Battery", 14, 122, 80, 10},
    {123, K::ComboBox, "", 96, 120, 70, 80},
    {167, K::Edit, "", 176, 120, 40, 12, Counter},
    {143, K::UpDown, "", 216, 120, 10, 12, 0},
    {168, K::Edit, "", 236, 120, 40, 12, Counter},
    {144, K::UpDown, "", 276, 120, 10, 12, 0},
    {NoControlId, K::Static, "&External Battery", 14, 138, 80, 10},
    {122, K::ComboBox, "", 96, 136, 70, 80},
    {165, K::Edit, "", 176, 136, 40, 12, Counter},
    {141, K::UpDown, "", 216, 136, 10, 12, 0},
    {166, K::Edit, "", 236, 136, 40, 12, Counter},
    {142, K::UpDown, "", 276, 136, 10, 12, 0},
    {NoControlId, K::Static, "&Temperature", 14, 154, 80, 10},
    {121, K::ComboBox, "", 96, 152, 70, 80},
    {153, K::Edit, "", 176, 152, 40, 12, Counter},
    {137, K::UpDown, "", 216, 152, 10, 12, Buddy},
    {154, K::Edit, "", 236, 152, 40, 12, Counter},
    {138, K::UpDown, "", 276, 152, 10, 12, Buddy},
    {NoControlId, K::Static, "&Pressure", 14, 170, 80, 10},
    {120, K::ComboBox, "", 96, 168, 70, 80},
    {155, K::Edit, "", 176, 168, 40, 12, Counter},
    {135, K::UpDown, "", 216, 168, 10, 12, Buddy},
    {156, K::Edit, "", 236, 168, 40, 12, Counter},
    {136, K::UpDown, "", 276, 168, 10, 12, Buddy},
    {NoControlId, K::Static, "&Windspeed 1", 14, 186, 80, 10},
    {131, K::ComboBox, "", 96, 184, 70, 80},
    {163, K::Edit, "", 176, 184, 40, 12, Counter},
    {145, K::UpDown, "", 216, 184, 10, 12, Buddy},
    {164, K::Edit, "", 236, 184, 40, 12, Counter},
    {146, K::UpDown, "", 276, 184, 10, 12, Buddy},
    {NoControlId, K::Static, "Wi&ndspeed 2", 14, 202, 80, 10},
    {132, K::ComboBox, "", 96, 200, 70, 80},
    {161, K::Edit, "", 176, 200, 40, 12, Counter},
    {147, K::UpDown, "", 216, 200, 10, 12, Buddy},
    {162, K::Edit, "", 236, 200, 40, 12, Counter},
    {148, K::UpDown, "", 276, 200, 10, 12, Buddy},
    {NoControlId, K::Static, "Wind&speed 3", 14, 218, 80, 10},
    {133, K::ComboBox, "", 96, 216, 70, 80},
    {159, K::Edit, "", 176, 216, 40, 12, Counter},
    {149, K::UpDown, "", 216, 216, 10, 12, Buddy},
    {160, K::Edit, "", 236, 216, 40, 12, Counter},
    {152, K::UpDown, "", 276, 216, 10, 12, Buddy},
    {NoControlId, K::Static, "Windspee&d 4", 14, 234, 80, 10},
    {134, K::ComboBox, "", 96, 232, 70, 80},
    {157, K::Edit, "", 176, 232, 40, 12, Counter},
    {150, K::UpDown, "", 216, 232, 10, 12, Buddy},
    {158, K::Edit, "", 236, 232, 40, 12, Counter},
    {151, K::UpDown, "", 276, 232, 10, 12, Buddy},
    {NoControlId, K::Static, "Wind&vane 1 Synch", 14, 250, 80, 10},
    {128, K::ComboBox, "", 96, 248, 70, 80},
    {NoControlId, K::Static, "Windvane 2 S&ynch", 14, 266, 80, 10},
    {129, K::ComboBox, "", 96, 264, 70, 80},
    {NoControlId, K::Static, "E&xternal Input 1", 14, 282, 80, 10},
    {115, K::ComboBox, "", 96, 280, 70, 80},
    {NoControlId, K::Static, "Extern&al Input 2", 14, 298, 80, 10},
    {116, K::ComboBox, "", 96, 296, 70, 80},
    {1, K::PushButton, "OK", 70, 322, 60, 14, ctl::DefaultButton},
    {2, K::PushButton, "Cancel", 176, 322, 60, 14},
};

// A height of 344 clears OK/Cancel, which ends at 322 + 14 = 336. The group box runs from 4 to
// 314, past the last row's bottom at 296 + 12 = 308.
constexpr DialogResource AlarmMask = {AlarmMaskDialogId, "Extended ORVI-RC Setup", 307, 344,
                                      AlarmMaskControls};

}  // namespace

// Every call returns the same constexpr table.
const DialogResource& AlarmMaskDialogResource() {
    return AlarmMask;
}

}  // namespace tavrel
