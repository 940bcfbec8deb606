/*
 * Builds the main frame's client, a site view made with no parent, so nothing deletes it but the
 * caller.
 */
#include "app/SiteViewClient.h"

#include "app/ORVI_SiteView.h"

namespace tavrel {

QWidget* CreateSiteViewClient() {
    return new ORVI_SiteView();
}

}  // namespace tavrel
