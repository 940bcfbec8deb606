#pragma once
// Which command opens each dialog, for `scripts/screenshot DIR OUT.png --dialog ID`.
// One row per dialog; a dialog reached from another dialog names the buttons
// clicked on the way, in the order the dialogs open.

#include <array>
#include <span>

namespace tavrel::screenshot {

struct DialogRoute {
    int dialog;                    // resource id of the dialog to picture
    int command;                   // site view command that starts the way to it
    std::array<int, 3> buttons{};  // then these buttons, one per dialog on the way (0 ends)
};

std::span<const DialogRoute> DialogRoutes();
// nullptr for a dialog without a row.
const DialogRoute* FindDialogRoute(int dialog);

}  // namespace tavrel::screenshot
