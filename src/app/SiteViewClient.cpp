#include "monitor/ui/SiteViewClient.h"

#include "monitor/ui/ORVI_SiteView.h"

namespace tavrel {

QWidget* CreateSiteViewClient() {
    return new ORVI_SiteView();
}

}  // namespace tavrel
