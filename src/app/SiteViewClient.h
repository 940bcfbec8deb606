#pragma once
// The client of the main frame: the site view (dialog 22008).

class QWidget;

namespace tavrel {

// A new site view, owned by the caller.
QWidget* CreateSiteViewClient();

}  // namespace tavrel
