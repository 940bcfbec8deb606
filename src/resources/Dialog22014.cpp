/*
 * Defines the Upload progress template: four read-only fields for address, block number, errors
 * and MXR address inside a group box, then File and Cancel buttons.
 */
#include "resources/DataDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// File (105) is the default button. The band from the group's bottom at 4 + 82 = 86 down to the
// buttons at 124 holds no control from this table.
constexpr ControlResource UploadControls[] = {
    {.id = 106, .kind = K::GroupBox, .text = "Reading 64k data from MXR", .x = 6, .y = 4, .w = 168, .h = 82},
    {.kind = K::Static, .text = "Address:", .x = 14, .y = 18, .w = 70, .h = 10},
    {.id = 101, .kind = K::Edit, .x = 90, .y = 16, .w = 76, .h = 12, .style = ctl::ReadOnly},
    {.kind = K::Static, .text = "Block Number:", .x = 14, .y = 34, .w = 70, .h = 10},
    {.id = 102, .kind = K::Edit, .x = 90, .y = 32, .w = 76, .h = 12, .style = ctl::ReadOnly},
    {.kind = K::Static, .text = "Errors:", .x = 14, .y = 50, .w = 70, .h = 10},
    {.id = 103, .kind = K::Edit, .x = 90, .y = 48, .w = 76, .h = 12, .style = ctl::ReadOnly},
    {.kind = K::Static, .text = "MXR Address:", .x = 14, .y = 66, .w = 70, .h = 10},
    {.id = 104, .kind = K::Edit, .x = 90, .y = 64, .w = 76, .h = 12, .style = ctl::ReadOnly},
    // The gauge (114) is the dialog's own, placed in pixels between the group box and the buttons.
    {.id = 105,
     .kind = K::PushButton,
     .text = "File",
     .x = 34,
     .y = 124,
     .w = 50,
     .h = 14,
     .style = ctl::DefaultButton},
    {.id = 2, .kind = K::PushButton, .text = "Cancel", .x = 96, .y = 124, .w = 50, .h = 14},
};

// A width of 180 takes the group, which ends at 6 + 168 = 174. A height of 144 takes the buttons,
// which end at 124 + 14 = 138.
constexpr DialogResource Upload = {UploadDialogId, "Upload", 180, 144, UploadControls};

}  // namespace

// Every call returns the same constexpr table.
const DialogResource& UploadDialogResource() {
    return Upload;
}

}  // namespace tavrel
