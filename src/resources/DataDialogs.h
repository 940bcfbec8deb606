#pragma once
// Templates of the view settings and the hex import dialogs.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int UploadDialogId = 22014;
inline constexpr int DetailedSiteDataDialogId = 22019;
inline constexpr int ViewDataDialogId = 22021;

// 22014 "Upload" (the hex file import).
const DialogResource& UploadDialogResource();
// 22019 "Detailed Site Data".
const DialogResource& DetailedSiteDataDialogResource();
// 22021 "View Data".
const DialogResource& ViewDataDialogResource();

}  // namespace tavrel
