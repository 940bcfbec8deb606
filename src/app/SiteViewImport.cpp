// The site view's launchers of the view settings and the hex import.
#include "app/ORVI_SiteView.h"
#include "datafiles/HexImport.h"
#include "datafiles/Statistics.h"
#include "dialogs/MXR_Read.h"
#include "dialogs/ViewProperties.h"
#include "resources/MenuResources.h"

namespace tavrel {

void ORVI_SiteView::registerImportCommands() {
    commands_.add(CmdViewData, this, &ORVI_SiteView::CmViewData);
    commands_.add(CmdUpload, this, &ORVI_SiteView::CmUpload);
}

void ORVI_SiteView::CmViewData() {
    int result = IDCANCEL;
    {
        ViewProperties dialog(this);
        result = RunDialog(dialog);
    }
    if (result != IDOK) return;
    ReadIniSettings(settings_, clock_);
    UpdateSiteDisplay();
}

void ORVI_SiteView::CmUpload() {
    MXR_Read dialog(this, engine_, directory_);
    RunDialog(dialog);
    // Only a file read while the dialog was open gives statistics, and only the
    // last good one: a failed read after it must not wipe them.
    if (!dialog.fileRead()) return;
    GetSelectedRecord();
    const uint32_t selected = table_.selectedIndex();
    const bool site = selected < table_.count() && table_.record(selected).isSite();
    // Another logger's dump stays out of the selected site: its files went to its own directory.
    const DumpOwner owner = OwnerOfDump(*dialog.lastImage());
    const std::string refusal = site ? StatisticsRefusal(owner, true, table_.record(selected).name(),
                                                         table_.record(selected).serial())
                                     : StatisticsRefusal(owner, false, {}, 0);
    if (!refusal.empty()) {
        showMessage(refusal, "WARNING");
        return;
    }
    BuildStatistics(*dialog.lastImage(), table_.record(selected).statisticsBytes(),
                    dialog.lastImageMxrLayout());
    table_.SaveSiteTable();
    UpdateSiteDisplay();
}

}  // namespace tavrel
