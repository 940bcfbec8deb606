/*
 * Holds the Modem Test dialog as constant data. It has a site combo, an editable phone number and
 * read-only init, dial and hang-up strings, then signal-quality readouts with offline and online
 * test buttons, a status edit and OK. ModemTestDialogResource returns the table for buildDialog.
 */
#include "resources/SetupDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// Only the phone number edit stays writable; the other string and readout edits are read-only.
constexpr uint32_t Shown = ctl::ReadOnly;

// Entries without .id keep NoControlId from the ControlResource default, so findControl cannot
// reach them; labels 108, 111, 112 and 115 carry ids so they can be found. Edit 107 adds Password,
// so setMasked shows each character as an asterisk even though the field is read-only.
constexpr ControlResource TestControls[] = {
    {.id = 101, .kind = K::GroupBox, .text = "Modem Configuration", .x = 6, .y = 4, .w = 288, .h = 122},
    {.kind = K::Static, .text = "&Select Site", .x = 14, .y = 20, .w = 80, .h = 10},
    {.id = 120, .kind = K::ComboBox, .x = 100, .y = 18, .w = 186, .h = 80},
    {.kind = K::Static, .text = "&Phonenumber", .x = 14, .y = 38, .w = 80, .h = 10},
    {.id = 103, .kind = K::Edit, .x = 100, .y = 36, .w = 186, .h = 12},
    {.id = 108, .kind = K::Static, .text = "Initstring1 (PI&N)", .x = 14, .y = 56, .w = 80, .h = 10},
    {.id = 107, .kind = K::Edit, .x = 100, .y = 54, .w = 186, .h = 12, .style = Shown | ctl::Password},
    {.kind = K::Static, .text = "&Initstring2", .x = 14, .y = 74, .w = 80, .h = 10},
    {.id = 102, .kind = K::Edit, .x = 100, .y = 72, .w = 186, .h = 12, .style = Shown},
    {.kind = K::Static, .text = "&Dialstring", .x = 14, .y = 92, .w = 80, .h = 10},
    {.id = 104, .kind = K::Edit, .x = 100, .y = 90, .w = 186, .h = 12, .style = Shown},
    {.kind = K::Static, .text = "&Hangupstring", .x = 14, .y = 110, .w = 80, .h = 10},
    {.id = 105, .kind = K::Edit, .x = 100, .y = 108, .w = 186, .h = 12, .style = Shown},
    {.id = 106, .kind = K::GroupBox, .text = "Signal Quality", .x = 6, .y = 132, .w = 288, .h = 88},
    {.id = 111, .kind = K::Static, .text = "RSSI", .x = 14, .y = 150, .w = 60, .h = 10},
    {.id = 109, .kind = K::Edit, .x = 80, .y = 148, .w = 130, .h = 12, .style = Shown},
    {.id = 114, .kind = K::PushButton, .text = "&Test Offline", .x = 220, .y = 147, .w = 66, .h = 14},
    {.id = 112, .kind = K::Static, .text = "Rx Quality", .x = 14, .y = 170, .w = 60, .h = 10},
    {.id = 110, .kind = K::Edit, .x = 80, .y = 168, .w = 130, .h = 12, .style = Shown},
    {.id = 113, .kind = K::PushButton, .text = "Test &Online", .x = 220, .y = 167, .w = 66, .h = 14},
    {.id = 115, .kind = K::Static, .text = "Status", .x = 14, .y = 190, .w = 60, .h = 10},
    {.id = 116, .kind = K::Edit, .x = 14, .y = 202, .w = 272, .h = 12, .style = Shown},
    {.id = 1,
     .kind = K::PushButton,
     .text = "OK",
     .x = 125,
     .y = 228,
     .w = 50,
     .h = 14,
     .style = ctl::DefaultButton},
};

// buildDialog turns the 300 by 250 unit size into the host's pixel size.
constexpr DialogResource Test = {ModemTestDialogId, "Modem Test", 300, 250, TestControls};

}  // namespace

const DialogResource& ModemTestDialogResource() {
    return Test;
}

}  // namespace tavrel
