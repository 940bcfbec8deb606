/*
 * Defines the Modem Properties template: a modem group with a phone number and four command-string
 * edits, the PIN init string masked as a password, then a serial group with a connect-via combo,
 * and OK and Cancel.
 */
#include "resources/SetupDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// Rows step 18 apart from y 18 to 90, each edit 2 above its label. Only the Initstring1 label
// carries its own id (108); the other labels take the default id.
constexpr ControlResource ModemControls[] = {
    {.id = 101, .kind = K::GroupBox, .text = "Modem Configuration", .x = 6, .y = 4, .w = 288, .h = 104},
    {.kind = K::Static, .text = "&Phonenumber", .x = 14, .y = 20, .w = 80, .h = 10},
    {.id = 103, .kind = K::Edit, .x = 100, .y = 18, .w = 186, .h = 12},
    {.id = 108, .kind = K::Static, .text = "Initstring1 (PI&N)", .x = 14, .y = 38, .w = 80, .h = 10},
    {.id = 107, .kind = K::Edit, .x = 100, .y = 36, .w = 186, .h = 12, .style = ctl::Password},
    {.kind = K::Static, .text = "&Initstring2", .x = 14, .y = 56, .w = 80, .h = 10},
    {.id = 102, .kind = K::Edit, .x = 100, .y = 54, .w = 186, .h = 12},
    {.kind = K::Static, .text = "&Dialstring", .x = 14, .y = 74, .w = 80, .h = 10},
    {.id = 104, .kind = K::Edit, .x = 100, .y = 72, .w = 186, .h = 12},
    {.kind = K::Static, .text = "&Hangupstring", .x = 14, .y = 92, .w = 80, .h = 10},
    {.id = 105, .kind = K::Edit, .x = 100, .y = 90, .w = 186, .h = 12},
    {.id = 106, .kind = K::GroupBox, .text = "Serial Configuration", .x = 6, .y = 114, .w = 288, .h = 42},
    {.kind = K::Static, .text = "&Connect via", .x = 14, .y = 134, .w = 80, .h = 10},
    {.id = 120, .kind = K::ComboBox, .x = 100, .y = 132, .w = 100, .h = 80},
    {.id = 1,
     .kind = K::PushButton,
     .text = "OK",
     .x = 186,
     .y = 168,
     .w = 50,
     .h = 14,
     .style = ctl::DefaultButton},
    {.id = 2, .kind = K::PushButton, .text = "Cancel", .x = 242, .y = 168, .w = 50, .h = 14},
};

// The 300 x 190 size holds the buttons, whose bottom edge is at 168 + 14 = 182, and the groups,
// which end at 6 + 288 = 294.
constexpr DialogResource Modem = {ModemDialogId, "Modem Properties", 300, 190, ModemControls};

}  // namespace

const DialogResource& ModemDialogResource() {
    return Modem;
}

}  // namespace tavrel
