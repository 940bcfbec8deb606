#include "monitor/ui/SiteViewClient.h"

#include "monitor/ui/PlaceholderClient.h"

namespace tavrel {

QWidget* CreateSiteViewClient() {
    // Until the site view exists, its template stands in without any commands.
    return new PlaceholderClient();
}

}  // namespace tavrel
