#pragma once
// Templates of the firmware dialog and the command test.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int PicTestDialogId = 22015;
inline constexpr int FirmwareDialogId = 22016;

// 22015 "PIC Test".
const DialogResource& PicTestDialogResource();
// 22016 "Firmware".
const DialogResource& FirmwareDialogResource();

}  // namespace tavrel
