/*
 * Holds the PIC Test dialog as constant data in dialog units: a framed command combo, a data edit
 * and a read-only error-code edit above Send, OK and Cancel buttons. PicTestDialogResource returns
 * this one table for buildDialog.
 */
#include "resources/DialogsService.h"

namespace tavrel {

namespace {

using K = ControlKind;

// Send carries DefaultButton rather than OK, so Enter sends.
constexpr ControlResource PicTestControls[] = {
    {106, K::GroupBox, "PIC Test", 7, 4, 246, 70},
    {NoControlId, K::Static, "Command:", 14, 19, 44, 10},
    {101, K::ComboBox, "", 60, 17, 186, 120, ctl::VScroll},
    {NoControlId, K::Static, "Data", 14, 37, 44, 10},
    {103, K::Edit, "", 60, 35, 186, 12, ctl::HScroll},
    {NoControlId, K::Static, "Error Code:", 14, 55, 44, 10},
    {104, K::Edit, "", 60, 53, 186, 12, ctl::ReadOnly},
    {3, K::PushButton, "Send", 7, 80, 50, 14, ctl::DefaultButton},
    {1, K::PushButton, "OK", 145, 80, 50, 14},
    {2, K::PushButton, "Cancel", 203, 80, 50, 14},
};

constexpr DialogResource PicTest = {PicTestDialogId, "PIC Test", 260, 100, PicTestControls};

}  // namespace

const DialogResource& PicTestDialogResource() {
    return PicTest;
}

}  // namespace tavrel
