/*
 * Defines the site record template: a type combo, site name, numeric serial number, Winfile and
 * Logfile paths each with a Browse button, and OK, Cancel, ORVI-RC and Alarmmask buttons.
 */
#include "resources/RecordDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// Logfile edit 112 is writable while Winfile edit 111 is read-only, so only the log path can be
// typed in. Both paths are right-aligned.
constexpr ControlResource SiteControls[] = {
    {101, K::GroupBox, "General Information", 6, 4, 288, 122},
    {110, K::Static, "&Type", 14, 19, 60, 10},
    {109, K::ComboBox, "", 80, 17, 90, 60},
    {NoControlId, K::Static, "&Sitename", 14, 37, 60, 10},
    {102, K::Edit, "", 80, 35, 204, 12},
    {105, K::Static, "S&erial Number", 14, 55, 60, 10},
    {104, K::Edit, "", 80, 53, 50, 12, ctl::Number},
    {113, K::Static, "&Winfile", 14, 79, 60, 10},
    {111, K::Edit, "", 80, 77, 158, 12, ctl::ReadOnly | ctl::AlignRight},  // changed through Browse; legible
    {106, K::PushButton, "&Browse", 244, 77, 40, 12},
    {114, K::Static, "&Logfile", 14, 99, 60, 10},
    {112, K::Edit, "", 80, 97, 158, 12, ctl::AlignRight},
    {107, K::PushButton, "B&rowse", 244, 97, 40, 12},
    {1, K::PushButton, "&OK", 6, 136, 50, 14, ctl::DefaultButton},
    {2, K::PushButton, "&Cancel", 62, 136, 50, 14},
    {103, K::PushButton, "OR&VI-RC", 178, 136, 54, 14},
    // Opens the alarm mask of the site.
    {108, K::PushButton, "&Alarmmask", 240, 136, 54, 14},
};

// The buttons at y 136 end at 150 inside the 160-high dialog; the last button ends at 240 + 54 =
// 294.
constexpr DialogResource Site = {SiteDialogId, "SITE", 300, 160, SiteControls};

}  // namespace

const DialogResource& SiteDialogResource() {
    return Site;
}

}  // namespace tavrel
