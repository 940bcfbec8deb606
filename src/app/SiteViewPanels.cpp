// The panel display of the site view: what the boxes, the history and the
// chart show comes from monitor/SitePanel; this puts it into the controls.

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

#include "app/ORVI_SiteView.h"
#include "dialogs/ORVI_DetailedSiteData.h"
#include "monitor/SitePanel.h"
#include "resources/DialogTemplate.h"
#include "resources/MenuResources.h"

namespace tavrel {

namespace {

constexpr int HistoryControlId = 163;
constexpr int ChartGroupId = 274;

// The multi-line box breaks lines at "\n".
QString historyText(const std::string& text) {
    QString shown = latin1Text(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    return shown;
}

}  // namespace

void ORVI_SiteView::setUpPanels() {
    chart_ = new ChartWidget(this, ChartPlacement);
    chart_->setObjectName(QStringLiteral("chart"));
    chart_->hide();
    // Over the inside of its group box, which is built before it.
    chart_->raise();
    commands_.add(CmdDetailedSiteData, this, &ORVI_SiteView::CmDetailedSiteData,
                  &ORVI_SiteView::CeSiteSelected);
}

void ORVI_SiteView::CmDetailedSiteData() {
    GetSelectedRecord();
    const uint32_t slot = table_.selectedIndex();
    if (table_.kindAt(slot) != static_cast<uint8_t>(RecordKind::Site)) return;
    ORVI_DetailedSiteData dialog(this, SiteStatistics::fromBytes(table_.record(slot).statisticsBytes()));
    RunDialog(dialog);
}

std::string ORVI_SiteView::panelPath(const std::string& path) const {
    std::filesystem::path p(path);
    if (p.is_relative() && !directory_.empty()) p = std::filesystem::path(directory_) / p;
    return p.string();
}

void ORVI_SiteView::setPanelText(int id, const std::string& text) {
    auto* edit = control<QLineEdit>(this, id);
    if (!edit) return;
    const QString shown = latin1Text(text);
    if (edit->text() != shown) edit->setText(shown);
}

void ORVI_SiteView::UpdateSiteDisplay() {
    GetSelectedRecord();
    const SitePanel panel = PanelOf(settings_.MainWindow);
    for (int id : PanelControlIds()) {
        if (QWidget* w = findControl(this, id)) w->setVisible(PanelShows(panel, id));
    }
    chart_->setVisible(panel == SitePanel::Chart);

    const SiteTableHeader header = table_.header();
    const std::optional<ConstSiteRecordRef> record = PanelRecord(table_);

    std::string history;
    if (panel == SitePanel::AlarmHistory && ShowsHistory(header, record)) history = AlarmHistoryText(*record);
    if (panel == SitePanel::LogHistory && ShowsHistory(header, record))
        history = LogHistoryText(ReadLogHistory(panelPath(record->logFile()), record->serial()));
    if (auto* box = control<QPlainTextEdit>(this, HistoryControlId)) {
        // The same text again keeps where the operator scrolled to.
        const QString shown = historyText(history);
        if (box->toPlainText() != shown) box->setPlainText(shown);
    }

    if (panel == SitePanel::Chart) {
        // A region's statistics are all zero and give empty charts.
        SiteStatistics statistics;
        if (record) statistics = SiteStatistics::fromBytes(record->statisticsBytes());
        chart_->setRequest(SiteChartRequest(settings_.Detailed, statistics));
        // The group's title says when the newest period is drawn in place of the default one.
        if (auto* group = control<QGroupBox>(this, ChartGroupId)) {
            const QString title = QString::fromLatin1(SiteChartTitle(statistics).c_str());
            if (group->title() != title) group->setTitle(title);
        }
    }

    const SitePanelTexts t = BuildPanelTexts(header, record);
    setPanelText(108, t.type);
    setPanelText(116, t.firmware);
    setPanelText(128, t.serial);
    setPanelText(107, t.status);
    setPanelText(106, t.winFile);
    setPanelText(105, t.logFile);
    setPanelText(103, t.lastCall);
    setPanelText(104, t.nextCall);
    for (int i = 0; i < 4; ++i) {
        setPanelText(154 + i, t.windrun[i]);
        setPanelText(150 + i, t.offset[i]);
        setPanelText(158 + i, t.windvaneType[i]);
    }
    setPanelText(162, t.averageTime);
}

}  // namespace tavrel
