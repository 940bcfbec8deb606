/*
 * Defines the Region dialog template, a single name edit with OK and Cancel, returned as one
 * shared table by RegionDialogResource.
 */
#include "resources/RecordDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

constexpr ControlResource RegionControls[] = {
    {102, K::GroupBox, "Region Name", 6, 4, 188, 30},
    {101, K::Edit, "", 14, 15, 172, 12},
    {1, K::PushButton, "OK", 40, 40, 50, 14, ctl::DefaultButton},
    {2, K::PushButton, "Cancel", 110, 40, 50, 14},
};

constexpr DialogResource Region = {RegionDialogId, "Region", 200, 60, RegionControls};

}  // namespace

const DialogResource& RegionDialogResource() {
    return Region;
}

}  // namespace tavrel
