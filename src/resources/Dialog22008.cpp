/*
 * Defines the site view panel: a record tree on the left and, on the right, a site information
 * group at the top and a site connection group at the bottom. Between these two groups, the
 * status, extended GSM, status history and detailed data groups all take the same rectangle at
 * 216, 77, 280 x 108. The status and GSM groups and their contents start hidden, while the history
 * and detailed-data group boxes carry no Hidden flag. Every edit is read-only, and the panel has
 * an empty title.
 */
#include "resources/Dialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;
// Read-only, not disabled: disabled text is too pale to read.
constexpr uint32_t Field = ctl::ReadOnly;
// Fields that belong to panels which start hidden carry both flags, so they can be written to
// while out of sight.
constexpr uint32_t HiddenField = Field | ctl::Hidden;

// The panels overlap in one place; the panel display decides which are shown.
constexpr ControlResource SiteViewControls[] = {
    {101, K::TreeView, "", 4, 4, 200, 274,
     ctl::TreeButtons | ctl::TreeLines | ctl::TreeLinesAtRoot | ctl::TreeEditLabels},

    {171, K::GroupBox, "Site Information", 216, 4, 280, 70},
    {109, K::Static, "ORVI Type :", 228, 17, 72, 12},
    {108, K::Edit, "", 300, 17, 180, 12, Field},
    {115, K::Static, "Firmware :", 228, 37, 72, 12},
    {116, K::Edit, "", 300, 37, 180, 12, Field},
    {119, K::Static, "Serial Number :", 228, 57, 72, 12},
    {128, K::Edit, "", 300, 57, 180, 12, Field},

    {172, K::GroupBox, "Site status", 216, 77, 280, 108, ctl::Hidden},
    {110, K::Static, "Status :", 228, 86, 72, 12, ctl::Hidden},
    {107, K::Edit, "", 300, 86, 180, 12, HiddenField},
    {133, K::Static, "WinFile :", 228, 106, 72, 12, ctl::Hidden},
    {106, K::Edit, "", 300, 106, 180, 12, HiddenField},
    {132, K::Static, "LogFile :", 228, 126, 72, 12, ctl::Hidden},
    {105, K::Edit, "", 300, 126, 180, 12, HiddenField},
    {131, K::Static, "Last call :", 228, 146, 72, 12, ctl::Hidden},
    {103, K::Edit, "", 300, 146, 180, 12, HiddenField},
    {130, K::Static, "Next expected call :", 228, 166, 72, 12, ctl::Hidden},
    {104, K::Edit, "", 300, 166, 180, 12, HiddenField},

    {170, K::GroupBox, "Extended GSM Settings", 216, 77, 280, 108, ctl::Hidden},
    // Column numbers over the four edit columns at 300, 350, 400 and 449.
    {144, K::Static,
     "                                          1                     2                     3"
     "                     4",
     228, 86, 266, 12, ctl::Hidden},
    {141, K::Static, "Windrun :", 228, 106, 72, 12, ctl::Hidden},
    {154, K::Edit, "", 300, 106, 40, 12, HiddenField},
    {155, K::Edit, "", 350, 106, 40, 12, HiddenField},
    {156, K::Edit, "", 400, 106, 40, 12, HiddenField},
    {157, K::Edit, "", 449, 106, 40, 12, HiddenField},
    {140, K::Static, "Offset :", 228, 126, 72, 12, ctl::Hidden},
    {150, K::Edit, "", 300, 126, 40, 12, HiddenField},
    {151, K::Edit, "", 350, 126, 40, 12, HiddenField},
    {152, K::Edit, "", 400, 126, 40, 12, HiddenField},
    {153, K::Edit, "", 449, 126, 40, 12, HiddenField},
    {142, K::Static, "Windvane Type :", 228, 146, 72, 12, ctl::Hidden},
    {158, K::Edit, "", 300, 146, 40, 12, HiddenField},
    {159, K::Edit, "", 350, 146, 40, 12, HiddenField},
    {160, K::Edit, "", 400, 146, 40, 12, HiddenField},
    {161, K::Edit, "", 449, 146, 40, 12, HiddenField},
    {143, K::Static, "Average Time :", 228, 166, 72, 12, ctl::Hidden},
    {162, K::Edit, "", 300, 166, 180, 12, HiddenField},

    {173, K::GroupBox, "Status History", 216, 77, 280, 108},
    {274, K::GroupBox, "Detailed Site Data", 216, 77, 280, 108},
    // Read-only but enabled, so that its history can be scrolled.
    {163, K::Edit, "", 220, 86, 272, 96,
     ctl::MultiLine | ctl::ReadOnly | ctl::VScroll | ctl::HScroll | ctl::Hidden},

    {111, K::GroupBox, "Site Connection", 216, 188, 280, 90},
    {NoControlId, K::Static, "Site Name :", 228, 201, 72, 12},
    {112, K::Edit, "", 300, 201, 180, 12, Field},
    {117, K::Static, "Serial Number :", 228, 221, 72, 12},
    {118, K::Edit, "", 300, 221, 180, 12, Field},
    {NoControlId, K::Static, "Connection Status :", 228, 241, 72, 12},
    {113, K::Edit, "", 300, 241, 180, 12, Field},
    {NoControlId, K::Static, "Upload Status :", 228, 261, 72, 12},
    // The site view puts its gauge over this place.
    {114, K::ProgressBar, "", 300, 261, 180, 12, ctl::Hidden},
};

// The 512 x 320 size takes the right column, which ends at 216 + 280 = 496, and the tree and
// connection group, which both end at y 278 (4 + 274 and 188 + 90).
constexpr DialogResource SiteView = {SiteViewDialogId, "", 512, 320, SiteViewControls};

}  // namespace

// Every call returns the same constexpr table.
const DialogResource& SiteViewDialogResource() {
    return SiteView;
}

}  // namespace tavrel
