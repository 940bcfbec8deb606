/*
 * Defines the Extended ORVI-RC Setup template. It has access user IDs with masked passwords, and a
 * modem group with phone number, SMS centre and command strings. A GSM group holds windrun and
 * offset counters in three columns, each with an up-down beside it, followed by vane-type and
 * average-time combos. ExtendedSetupDialogResource returns the shared table.
 */
#include "resources/RecordDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// Counter edits are read-only and numeric, so the user steps them with the up-downs instead of
// typing.
constexpr uint32_t Counter = ctl::ReadOnly | ctl::Number;
// Shared style for every up-down in this table.
constexpr uint32_t Buddy = ctl::AutoBuddy | ctl::SetBuddyInt;

// The three GSM columns start at x 100, 160 and 220, 60 apart, under the headings 1, 2 and 3. Each
// edit is 40 wide, and its up-down sits flush against it and is listed right after it: the edit at
// 100 has its up-down at 100 + 40 = 140. The third vane-type combo, 109, starts disabled.
constexpr ControlResource ExtendedControls[] = {
    {119, K::GroupBox, "Access", 6, 4, 295, 50},
    {120, K::Static, "&UserID 1", 14, 18, 50, 10},
    {124, K::Edit, "", 66, 16, 76, 12},
    {122, K::Static, "P&assword 1", 156, 18, 50, 10},
    {126, K::Edit, "", 210, 16, 80, 12, ctl::Password},
    {121, K::Static, "U&serID 2", 14, 36, 50, 10},
    {125, K::Edit, "", 66, 34, 76, 12},
    {123, K::Static, "Pass&word 2", 156, 36, 50, 10},
    {127, K::Edit, "", 210, 34, 80, 12, ctl::Password},

    {110, K::GroupBox, "Modem Configuration", 6, 58, 295, 112},
    {117, K::Static, "&Phonenumber", 14, 72, 82, 10},
    {118, K::Edit, "", 100, 70, 190, 12},
    {138, K::Static, "S&MS Center Address", 14, 88, 82, 10},
    {139, K::Edit, "", 100, 86, 190, 12},
    {137, K::Static, "Initstring1 (PI&N)", 14, 104, 82, 10},
    {136, K::Edit, "", 100, 102, 190, 12, ctl::Password},
    {111, K::Static, "&Initstring2", 14, 120, 82, 10},
    {112, K::Edit, "", 100, 118, 190, 12},
    {113, K::Static, "&Dialstring", 14, 136, 82, 10},
    {114, K::Edit, "", 100, 134, 190, 12},
    {115, K::Static, "&Hangupstring", 14, 152, 82, 10},
    {116, K::Edit, "", 100, 150, 190, 12},

    {107, K::GroupBox, "Extended GSM Settings", 6, 174, 295, 104},
    {NoControlId, K::Static, "1", 100, 186, 50, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "2", 160, 186, 50, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "3", 220, 186, 50, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "Wind&run", 14, 200, 82, 10},
    {104, K::Edit, "", 100, 198, 40, 12, Counter},
    {101, K::UpDown, "", 140, 198, 10, 12, Buddy},
    {128, K::Edit, "", 160, 198, 40, 12, Counter},
    {132, K::UpDown, "", 200, 198, 10, 12, Buddy},
    {130, K::Edit, "", 220, 198, 40, 12, Counter},
    {134, K::UpDown, "", 260, 198, 10, 12, Buddy},
    {NoControlId, K::Static, "&Offset", 14, 218, 82, 10},
    {103, K::Edit, "", 100, 216, 40, 12, Counter},
    {102, K::UpDown, "", 140, 216, 10, 12, Buddy},
    {129, K::Edit, "", 160, 216, 40, 12, Counter},
    {133, K::UpDown, "", 200, 216, 10, 12, Buddy},
    {131, K::Edit, "", 220, 216, 40, 12, Counter},
    {135, K::UpDown, "", 260, 216, 10, 12, Buddy},
    {NoControlId, K::Static, "Wind&vane type", 14, 237, 82, 10},
    {106, K::ComboBox, "", 100, 235, 50, 60},
    {108, K::ComboBox, "", 160, 235, 50, 60},
    {109, K::ComboBox, "", 220, 235, 50, 60, ctl::Disabled},
    {NoControlId, K::Static, "Average &time", 14, 256, 82, 10},
    {105, K::ComboBox, "", 100, 254, 50, 90},

    {1, K::PushButton, "OK", 70, 300, 60, 14, ctl::DefaultButton},
    {2, K::PushButton, "Cancel", 176, 300, 60, 14},
};

// The 307 x 324 size holds the OK/Cancel row, which ends at 300 + 14 = 314, and the groups, which
// end at 6 + 295 = 301.
constexpr DialogResource Extended = {ExtendedSetupDialogId, "Extended ORVI-RC Setup", 307, 324,
                                     ExtendedControls};

}  // namespace

const DialogResource& ExtendedSetupDialogResource() {
    return Extended;
}

}  // namespace tavrel
