/*
 * Holds the Detailed Site Data dialog as constant data. It has site name, start time and
 * value-count labels whose n.a. texts carry ids 102 to 104 so findControl can reach them, plus two
 * combos and an OK button, with room left for a chart.
 */
#include "resources/DataDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// The chart fills x 15, y 50, 464 x 215 between the choices and the button.
constexpr ControlResource DetailedControls[] = {
    {.id = 105, .kind = K::Static, .text = "Sitename:", .x = 15, .y = 8, .w = 70, .h = 10},
    {.id = 102, .kind = K::Static, .text = "n.a.", .x = 90, .y = 8, .w = 120, .h = 10},
    {.id = 106, .kind = K::Static, .text = "Time started:", .x = 15, .y = 21, .w = 70, .h = 10},
    {.id = 103, .kind = K::Static, .text = "n.a.", .x = 90, .y = 21, .w = 120, .h = 10},
    {.id = 107, .kind = K::Static, .text = "Number of values:", .x = 15, .y = 34, .w = 70, .h = 10},
    {.id = 104, .kind = K::Static, .text = "n.a.", .x = 90, .y = 34, .w = 120, .h = 10},
    {.id = 101, .kind = K::ComboBox, .x = 220, .y = 6, .w = 259, .h = 100},
    {.id = 108, .kind = K::ComboBox, .x = 220, .y = 26, .w = 259, .h = 120},
    {.id = 1,
     .kind = K::PushButton,
     .text = "OK",
     .x = 220,
     .y = 276,
     .w = 50,
     .h = 14,
     .style = ctl::DefaultButton},
};

// The designated initializers leave the combos' text empty and their style 0, which are the
// ControlResource defaults.
constexpr DialogResource Detailed = {DetailedSiteDataDialogId, "Detailed Site Data", 490, 300,
                                     DetailedControls};

}  // namespace

const DialogResource& DetailedSiteDataDialogResource() {
    return Detailed;
}

}  // namespace tavrel
