/*
 * Builds the About box template as a compile-time table: the program icon, a centred title and
 * version line, two text fields that have ids but empty text, and an OK button.
 * AboutDialogResource hands out the one shared instance.
 */
#include "resources/Bitmaps.h"
#include "resources/Dialogs.h"

namespace tavrel {

namespace {

// The icon control draws ProgramIconId, the id that resourceIcon serves in 16 and 32 pixel sizes.
constexpr ControlResource AboutControls[] = {
    {.id = NoControlId,
     .kind = ControlKind::Icon,
     .x = 8,
     .y = 8,
     .w = 21,
     .h = 20,
     .resource = ProgramIconId},
    {.id = NoControlId,
     .kind = ControlKind::Static,
     .text = "Tavrel",
     .x = 36,
     .y = 6,
     .w = 120,
     .h = 9,
     .style = ctl::AlignCenter},
    {.id = 22001,
     .kind = ControlKind::Static,
     .text = "Version",
     .x = 36,
     .y = 16,
     .w = 120,
     .h = 9,
     .style = ctl::AlignCenter},
    {.id = 22002,
     .kind = ControlKind::Static,
     .text = "",
     .x = 36,
     .y = 27,
     .w = 120,
     .h = 18,
     .style = ctl::AlignCenter | ctl::TwoLines},
    {.id = 22003,
     .kind = ControlKind::Static,
     .text = "",
     .x = 36,
     .y = 48,
     .w = 120,
     .h = 9,
     .style = ctl::AlignRight},
    {.id = 1,
     .kind = ControlKind::PushButton,
     .text = "OK",
     .x = 162,
     .y = 8,
     .w = 36,
     .h = 14,
     .style = ctl::DefaultButton},
};

// The width of 204 takes the OK button's right edge at 162 + 36 = 198.
constexpr DialogResource About = {AboutDialogId, "About Tavrel", 204, 65, AboutControls};

}  // namespace

// Returns a reference to a namespace-scope constexpr object, so every caller sees the same
// template.
const DialogResource& AboutDialogResource() {
    return About;
}

}  // namespace tavrel
