/*
 * Holds the Firmware dialog as constant data in dialog units. It has a file section with a path
 * edit, a Browse button and a read-only version, and a bank section with a bank combo, a Select
 * Bank button and its version. Below come four action buttons, an error-status edit and a progress
 * bar, then OK and Cancel.
 */
#include "resources/DialogsService.h"

namespace tavrel {

namespace {

using K = ControlKind;

// The ampersands in the button texts set Qt mnemonics, so Alt+U presses Upload and Alt+R presses
// CRC.
constexpr ControlResource FirmwareControls[] = {
    {103, K::GroupBox, "&File Selection", 7, 6, 293, 60},
    {NoControlId, K::Static, "Firmware File", 14, 21, 60, 10},
    {107, K::Edit, "", 76, 19, 164, 12, ctl::HScroll},
    {108, K::PushButton, "&Browse", 246, 18, 48, 14},
    {NoControlId, K::Static, "Firmware Version", 14, 43, 60, 10},
    {111, K::Edit, "", 76, 41, 164, 12, ctl::ReadOnly},

    {102, K::GroupBox, "&Bank Selection", 7, 72, 293, 60},
    {NoControlId, K::Static, "Selected Bank", 14, 87, 60, 10},
    {101, K::ComboBox, "", 76, 85, 80, 60},
    {104, K::PushButton, "&Select Bank", 164, 84, 60, 14},
    {NoControlId, K::Static, "Firmware Version", 14, 109, 60, 10},
    {113, K::Edit, "", 76, 107, 218, 12, ctl::ReadOnly},

    {105, K::PushButton, "&Upload", 14, 142, 60, 14},
    {106, K::PushButton, "&Download", 88, 142, 60, 14},
    {119, K::PushButton, "&Verify", 162, 142, 60, 14},
    {120, K::PushButton, "C&RC", 234, 142, 60, 14},

    {NoControlId, K::Static, "Error Status", 14, 174, 60, 10},
    {118, K::Edit, "", 76, 172, 218, 12, ctl::ReadOnly},
    {NoControlId, K::Static, "Upload Status", 14, 202, 60, 10},
    {109, K::ProgressBar, "", 96, 200, 180, 12},

    {1, K::PushButton, "OK", 180, 224, 55, 14, ctl::DefaultButton},
    {2, K::PushButton, "Cancel", 245, 224, 55, 14},
};

// buildDialog gives the progress bar 109 a 0 to 100 range through setUpGauge.
constexpr DialogResource Firmware = {FirmwareDialogId, "Firmware", 307, 246, FirmwareControls};

}  // namespace

const DialogResource& FirmwareDialogResource() {
    return Firmware;
}

}  // namespace tavrel
