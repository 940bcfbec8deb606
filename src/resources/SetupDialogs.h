#pragma once
// Templates of the serial-line and modem dialogs.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int ComDialogId = 22004;
inline constexpr int FifoDialogId = 22005;
inline constexpr int ModemDialogId = 22007;
inline constexpr int ModemTestDialogId = 22022;

// 22004 "COM Properties".
const DialogResource& ComDialogResource();
// 22005 "Extended COM Properties".
const DialogResource& FifoDialogResource();
// 22007 "Modem Properties".
const DialogResource& ModemDialogResource();
// 22022 "Modem Test".
const DialogResource& ModemTestDialogResource();

}  // namespace tavrel
