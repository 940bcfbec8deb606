#pragma once
// Dialog templates of the shell and the site view. Each later dialog keeps
// its own template beside it, built by the same builder.

#include "resources/DialogResource.h"

namespace tavrel {

inline constexpr int AboutDialogId = 22000;
inline constexpr int SiteViewDialogId = 22008;

// 22000 "About Tavrel".
const DialogResource& AboutDialogResource();
// 22008: the site view, the client of the main frame (tree and panels).
const DialogResource& SiteViewDialogResource();

}  // namespace tavrel
