/*
 * Holds the Actual OGSM Data dialog as constant data. A four-column grid shows wind speed and
 * direction with their averages, followed by temperature and pressure with their averages. A
 * general section shows battery voltages, frequency, error and reset status and time. A single OK
 * button closes it, and every value field is read-only. ActualDataDialogResource returns the table
 * for buildDialog.
 */
#include "resources/ServiceDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// Every value edit uses this flag, so the user can select and copy the figures but cannot type
// into them.
constexpr uint32_t Shown = ctl::ReadOnly;

// Ids run by row, then by column 1 to 4: wind speed is 110 to 113, average wind speed 114 to 117,
// direction 118 to 121 and average direction 122 to 125. The escaped bytes in the labels are
// UTF-8, which makeControl decodes with QString::fromUtf8, so they must stay a valid UTF-8
// sequence.
constexpr ControlResource ActualDataControls[] = {
    {107, K::GroupBox, "Actual Winddata", 7, 4, 293, 138},
    {NoControlId, K::Static, "1", 110, 15, 40, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "2", 155, 15, 40, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "3", 200, 15, 40, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "4", 245, 15, 40, 10, ctl::AlignCenter},
    {NoControlId, K::Static, "Windspeed (m/s)", 14, 28, 94, 10},
    {110, K::Edit, "", 110, 26, 40, 12, Shown},
    {111, K::Edit, "", 155, 26, 40, 12, Shown},
    {112, K::Edit, "", 200, 26, 40, 12, Shown},
    {113, K::Edit, "", 245, 26, 40, 12, Shown},
    {NoControlId, K::Static, "Average Windspeed (m/s)", 14, 46, 94, 10},
    {114, K::Edit, "", 110, 44, 40, 12, Shown},
    {115, K::Edit, "", 155, 44, 40, 12, Shown},
    {116, K::Edit, "", 200, 44, 40, 12, Shown},
    {117, K::Edit, "", 245, 44, 40, 12, Shown},
    {NoControlId, K::Static, "Winddirection (\xC2\xB0)", 14, 64, 94, 10},
    {118, K::Edit, "", 110, 62, 40, 12, Shown},
    {119, K::Edit, "", 155, 62, 40, 12, Shown},
    {120, K::Edit, "", 200, 62, 40, 12, Shown},
    {121, K::Edit, "", 245, 62, 40, 12, Shown},
    {NoControlId, K::Static, "Average Winddirection (\xC2\xB0)", 14, 82, 94, 10},
    {122, K::Edit, "", 110, 80, 40, 12, Shown},
    {123, K::Edit, "", 155, 80, 40, 12, Shown},
    {124, K::Edit, "", 200, 80, 40, 12, Shown},
    {125, K::Edit, "", 245, 80, 40, 12, Shown},
    {NoControlId, K::Static, "Temperature (\xC2\xB0 C)", 14, 104, 94, 10},
    {160, K::Edit, "", 110, 102, 38, 12, Shown},
    {NoControlId, K::Static, "Average Temperature (\xC2\xB0 C)", 154, 104, 98, 10},
    {161, K::Edit, "", 254, 102, 38, 12, Shown},
    {NoControlId, K::Static, "Pressure (mbar)", 14, 122, 94, 10},
    {162, K::Edit, "", 110, 120, 38, 12, Shown},
    {NoControlId, K::Static, "Average Pressure (mbar)", 154, 122, 98, 10},
    {163, K::Edit, "", 254, 120, 38, 12, Shown},

    {130, K::GroupBox, "General Data", 7, 148, 293, 118},
    {NoControlId, K::Static, "Internal Battery Voltage (V)", 14, 162, 96, 10},
    {105, K::Edit, "", 110, 160, 38, 12, Shown},
    {NoControlId, K::Static, "External Battery Voltage (V)", 154, 162, 98, 10},
    {106, K::Edit, "", 254, 160, 38, 12, Shown},
    {NoControlId, K::Static, "Frequency (MHz)", 14, 180, 94, 10},
    {101, K::Edit, "", 110, 178, 85, 12, Shown},
    {NoControlId, K::Static, "Error Status", 14, 198, 94, 10},
    {102, K::Edit, "", 110, 196, 182, 12, Shown},
    {NoControlId, K::Static, "Reset Status", 14, 216, 94, 10},
    {103, K::Edit, "", 110, 214, 182, 12, Shown},
    {NoControlId, K::Static, "Actual Time", 14, 234, 94, 10},
    {104, K::Edit, "", 110, 232, 85, 12, Shown},

    {1, K::PushButton, "OK", 125, 272, 56, 16, ctl::DefaultButton},
};

// buildDialog resizes the host to the 307 by 294 unit size, converted to pixels.
constexpr DialogResource ActualData{ActualDataDialogId, "Actual OGSM Data", 307, 294, ActualDataControls};

}  // namespace

const DialogResource& ActualDataDialogResource() {
    return ActualData;
}

}  // namespace tavrel
