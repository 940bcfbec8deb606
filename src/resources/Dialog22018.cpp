/*
 * Holds the Detailed Windvane Data dialog as constant data. A read-only section shows device and
 * sensor readings, and a configuration section has digit-only edits for MIN0, MIN1, MAX0, MAX1 and
 * the serial number. Below are an error-status edit and OK, Read, Write, Sample and Assume
 * buttons. WindvaneDialogResource returns the table for buildDialog.
 */
#include "resources/ServiceDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// The readings in the upper section are read-only, so only the configuration edits accept typing.
constexpr uint32_t Shown = ctl::ReadOnly;
// Number gives the edit a validator for the pattern [0-9]*, so signs, points and spaces are
// refused, while an empty field still passes.
constexpr uint32_t Digits = ctl::Number;

// A label's access key moves the focus to the edit listed after it, so Alt+M reaches 134, Alt+I
// 136, Alt+A 135 and Alt+X 137. Each label must therefore stay directly before its edit. The
// limits being configured use ids 134 to 137, apart from the shown readings at 115, 116, 119 and
// 121.
constexpr ControlResource WindvaneControls[] = {
    {107, K::GroupBox, "Windvane Data", 7, 4, 293, 122},
    {NoControlId, K::Static, "Device Type", 14, 20, 64, 10},
    {110, K::Edit, "", 80, 18, 64, 12, Shown},
    {NoControlId, K::Static, "Windvane Type", 158, 20, 66, 10},
    {113, K::Edit, "", 226, 18, 64, 12, Shown},
    {NoControlId, K::Static, "Firmware Version", 14, 38, 64, 10},
    {111, K::Edit, "", 80, 36, 64, 12, Shown},
    {NoControlId, K::Static, "Serial Number", 158, 38, 66, 10},
    {112, K::Edit, "", 226, 36, 64, 12, Shown},
    {NoControlId, K::Static, "Winddirection", 14, 56, 64, 10},
    {114, K::Edit, "", 80, 54, 64, 12, Shown},
    {NoControlId, K::Static, "Gray Code", 158, 56, 66, 10},
    {127, K::Edit, "", 226, 54, 64, 12, Shown},
    {NoControlId, K::Static, "AN0", 14, 74, 64, 10},
    {109, K::Edit, "", 80, 72, 64, 12, Shown},
    {NoControlId, K::Static, "AN1", 158, 74, 66, 10},
    {117, K::Edit, "", 226, 72, 64, 12, Shown},
    {NoControlId, K::Static, "MIN0", 14, 92, 64, 10},
    {115, K::Edit, "", 80, 90, 64, 12, Shown},
    {NoControlId, K::Static, "MIN1", 158, 92, 66, 10},
    {119, K::Edit, "", 226, 90, 64, 12, Shown},
    {NoControlId, K::Static, "MAX0", 14, 110, 64, 10},
    {116, K::Edit, "", 80, 108, 64, 12, Shown},
    {NoControlId, K::Static, "MAX1", 158, 110, 66, 10},
    {121, K::Edit, "", 226, 108, 64, 12, Shown},

    {128, K::GroupBox, "Windvane Configuration", 7, 130, 293, 72},
    {NoControlId, K::Static, "&MIN0", 14, 146, 64, 10},
    {134, K::Edit, "", 80, 144, 64, 12, Digits},
    {NoControlId, K::Static, "M&IN1", 158, 146, 66, 10},
    {136, K::Edit, "", 226, 144, 64, 12, Digits},
    {NoControlId, K::Static, "M&AX0", 14, 164, 64, 10},
    {135, K::Edit, "", 80, 162, 64, 12, Digits},
    {NoControlId, K::Static, "MA&X1", 158, 164, 66, 10},
    {137, K::Edit, "", 226, 162, 64, 12, Digits},
    {NoControlId, K::Static, "Serial &Number", 14, 182, 64, 10},
    {138, K::Edit, "", 80, 180, 64, 12, Digits},

    {130, K::GroupBox, "General Data", 7, 206, 293, 34},
    {NoControlId, K::Static, "Error Status", 14, 222, 64, 10},
    {102, K::Edit, "", 80, 220, 210, 12, Shown},

    {1, K::PushButton, "&OK", 7, 256, 54, 16, ctl::DefaultButton},
    {142, K::PushButton, "&Read", 66, 256, 54, 16},
    {141, K::PushButton, "&Write", 125, 256, 54, 16},
    {140, K::PushButton, "&Sample", 184, 256, 54, 16},
    {139, K::PushButton, "Ass&ume", 243, 256, 57, 16},
};

constexpr DialogResource Windvane{WindvaneDialogId, "Detailed Windvane Data", 307, 290, WindvaneControls};

}  // namespace

const DialogResource& WindvaneDialogResource() {
    return Windvane;
}

}  // namespace tavrel
