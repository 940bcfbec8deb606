/*
 * Holds the two serial-port setup templates. The COM page puts a tab strip over a frame, with
 * combo boxes for speed, data bits, parity, stop bits and flow control, plus Extended and Restore
 * Defaults buttons. The extended page has a FIFO check box and receive and transmit sliders. Both
 * are constexpr tables returned by reference from ComDialogResource and FifoDialogResource. Id 9
 * is used for Restore Defaults on the first page and for Defaults on the second.
 */
#include "resources/SetupDialogs.h"

namespace tavrel {

namespace {

using K = ControlKind;

// Entries without an id take the member's default from its designated initializer. The combo rows
// step 24 apart (30, 54, 78, 102, 126), each 2 above its label so the text lines up. Tab strip 105
// and the frame both span x 4 to 4 + 216 = 220 inside the 224-wide dialog.
constexpr ControlResource ComControls[] = {
    {.id = 105, .kind = K::TabControl, .x = 4, .y = 4, .w = 216, .h = 14},
    {.kind = K::Frame, .x = 4, .y = 18, .w = 216, .h = 178},
    {.kind = K::Static, .text = "&Bits per second:", .x = 16, .y = 32, .w = 80, .h = 10},
    {.id = 111, .kind = K::ComboBox, .x = 110, .y = 30, .w = 96, .h = 13},
    {.kind = K::Static, .text = "&Data bits:", .x = 16, .y = 56, .w = 80, .h = 10},
    {.id = 101, .kind = K::ComboBox, .x = 110, .y = 54, .w = 96, .h = 13},
    {.kind = K::Static, .text = "&Parity:", .x = 16, .y = 80, .w = 80, .h = 10},
    {.id = 102, .kind = K::ComboBox, .x = 110, .y = 78, .w = 96, .h = 13},
    {.kind = K::Static, .text = "&Stop bits:", .x = 16, .y = 104, .w = 80, .h = 10},
    {.id = 103, .kind = K::ComboBox, .x = 110, .y = 102, .w = 96, .h = 13},
    {.kind = K::Static, .text = "&Flow Control:", .x = 16, .y = 128, .w = 80, .h = 10},
    {.id = 104, .kind = K::ComboBox, .x = 110, .y = 126, .w = 96, .h = 13},
    {.id = 109, .kind = K::PushButton, .text = "&Extended", .x = 16, .y = 172, .w = 64, .h = 14},
    {.id = 9, .kind = K::PushButton, .text = "&Restore Defaults", .x = 130, .y = 172, .w = 76, .h = 14},
    {.id = 1,
     .kind = K::PushButton,
     .text = "OK",
     .x = 52,
     .y = 205,
     .w = 50,
     .h = 14,
     .style = ctl::DefaultButton},
    {.id = 2, .kind = K::PushButton, .text = "Cancel", .x = 108, .y = 205, .w = 50, .h = 14},
    {.id = 106, .kind = K::PushButton, .text = "A&ssume", .x = 164, .y = 205, .w = 50, .h = 14},
};

// The button column at x 280 clears the frame, which ends at 6 + 266 = 272. Every label here
// shares id 65535, so no label can be found by id; only check box 101 and sliders 103 (receive)
// and 102 (transmit) are distinct. The Low and High range labels are plain text, because no entry
// in this table sets a slider's range.
constexpr ControlResource FifoControls[] = {
    {.id = 1,
     .kind = K::PushButton,
     .text = "&OK",
     .x = 280,
     .y = 8,
     .w = 52,
     .h = 14,
     .style = ctl::DefaultButton},
    {.id = 2, .kind = K::PushButton, .text = "&Cancel", .x = 280, .y = 26, .w = 52, .h = 14},
    {.id = 9, .kind = K::PushButton, .text = "&Defaults", .x = 280, .y = 44, .w = 52, .h = 14},
    {.kind = K::Frame, .x = 6, .y = 6, .w = 266, .h = 102},
    {.id = 101,
     .kind = K::CheckBox,
     .text = "&Use FIFO-buffers (requires 16550 compatible UART)",
     .x = 12,
     .y = 10,
     .w = 250,
     .h = 12},
    {.id = 65535,
     .kind = K::Static,
     .text = "Select lower settings to correct connection problems.",
     .x = 12,
     .y = 24,
     .w = 250,
     .h = 9},
    {.id = 65535,
     .kind = K::Static,
     .text = "Select higher settings for faster performance.",
     .x = 12,
     .y = 34,
     .w = 250,
     .h = 9},
    {.id = 65535, .kind = K::Static, .text = "&Receive Buffer:", .x = 12, .y = 52, .w = 66, .h = 9},
    {.id = 65535, .kind = K::Static, .text = "Low(1)", .x = 80, .y = 46, .w = 40, .h = 9},
    {.id = 65535,
     .kind = K::Static,
     .text = "High(14)",
     .x = 224,
     .y = 46,
     .w = 40,
     .h = 9,
     .style = ctl::AlignRight},
    {.id = 103, .kind = K::Slider, .x = 80, .y = 55, .w = 184, .h = 18},
    {.id = 65535, .kind = K::Static, .text = "&Transmit Buffer:", .x = 12, .y = 83, .w = 66, .h = 9},
    {.id = 65535, .kind = K::Static, .text = "Low(1)", .x = 80, .y = 76, .w = 40, .h = 9},
    {.id = 65535,
     .kind = K::Static,
     .text = "High(16)",
     .x = 224,
     .y = 76,
     .w = 40,
     .h = 9,
     .style = ctl::AlignRight},
    {.id = 102, .kind = K::Slider, .x = 80, .y = 85, .w = 184, .h = 18},
};

// A height of 225 leaves room below the OK/Cancel/Assume row, which ends at 205 + 14 = 219.
constexpr DialogResource Com = {ComDialogId, "COM Properties", 224, 225, ComControls};
// A width of 340 takes the button column, which ends at 280 + 52 = 332.
constexpr DialogResource Fifo = {FifoDialogId, "Extended COM Properties", 340, 114, FifoControls};

}  // namespace

const DialogResource& ComDialogResource() {
    return Com;
}

const DialogResource& FifoDialogResource() {
    return Fifo;
}

}  // namespace tavrel
