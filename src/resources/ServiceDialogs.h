#pragma once
// Templates of the dialogs that service a connected logger: parameter block
// set-up, windvane and actual data.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int ActualDataDialogId = 22017;
inline constexpr int WindvaneDialogId = 22018;
inline constexpr int SetupHebDialogId = 22020;

// 22020 "ORVI-RC Setup".
const DialogResource& SetupHebDialogResource();
// 22018 "Detailed Windvane Data".
const DialogResource& WindvaneDialogResource();
// 22017 "Actual OGSM Data".
const DialogResource& ActualDataDialogResource();

}  // namespace tavrel
