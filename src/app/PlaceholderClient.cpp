/*
 * Builds the site view's dialog resource as this widget's children and makes the size that build
 * reports its minimum size.
 */
#include "app/PlaceholderClient.h"

#include "resources/DialogTemplate.h"
#include "resources/Dialogs.h"

namespace tavrel {

PlaceholderClient::PlaceholderClient(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("siteViewPlaceholder"));
    const QSize size = buildDialog(this, SiteViewDialogResource());
    setMinimumSize(size);
}

}  // namespace tavrel
