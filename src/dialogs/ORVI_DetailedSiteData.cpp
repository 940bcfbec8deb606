/*
 * Shows one statistic record of a copied set of site statistics as a chart with three header
 * texts, the record and the chart type chosen in two combo lists. SetupWindow builds the chart and
 * two notes, wires the lists, then reads the stored choice, fills the record list, fills the chart
 * list for that record and draws. That order matters: the fills select Statistic and ViewType,
 * which ReadDetailedIni sets, and ReadDetailedIni may show replacedNote_, which must exist by
 * then. Picking a record refills the chart list, because the record's configuration word decides
 * which chart types are offered; picking a chart only redraws.
 */
#include "dialogs/ORVI_DetailedSiteData.h"

#include <QComboBox>
#include <QLabel>

#include "dialogs/SettingsDialog.h"
#include "monitor/Settings.h"
#include "resources/DataDialogs.h"
#include "resources/HelpTopics.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

// Control ids in the dialog resource: the two combo lists and the three header labels that
// DrawSelectedChart fills.
constexpr int StatisticList = 101;
constexpr int ChartList = 108;
constexpr int SiteNameText = 102;
constexpr int StartText = 103;
constexpr int ValuesText = 104;

constexpr THelpContext Help[] = {
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
};

}  // namespace

ORVI_DetailedSiteData::ORVI_DetailedSiteData(QWidget* parent, const SiteStatistics& statistics)
    : TavrelDialog(parent, DetailedSiteDataDialogResource()), statistics_(statistics) {}

void ORVI_DetailedSiteData::SetupWindow() {
    TavrelDialog::SetupWindow();
    registerHelpContexts(Help);
    chart_ = new ChartWidget(this, ChartPlacement);
    chart_->setObjectName(QStringLiteral("chart"));
    // The temperature-and-pressure chart draws a fixed series, not the logger's data.
    note_ = new QLabel(QStringLiteral("Demonstration series, not measured data"), this);
    note_->setObjectName(QStringLiteral("demonstrationNote"));
    note_->setGeometry(ChartPixelRect(font(), QRect(280, 279, 199, 10)));
    note_->hide();
    // Shown while the dialog shows another record than the stored one, which holds no period.
    replacedNote_ = new QLabel(this);
    replacedNote_->setObjectName(QStringLiteral("replacedNote"));
    replacedNote_->setGeometry(ChartPixelRect(font(), QRect(15, 279, 200, 10)));
    replacedNote_->hide();
    // activated is emitted only for the operator's choice, not for setCurrentIndex, so the fills
    // below do not re-enter these handlers.
    if (auto* list = control<QComboBox>(StatisticList))
        connect(list, &QComboBox::activated, this, [this] { EvStatisticSelChange(); });
    if (auto* list = control<QComboBox>(ChartList))
        connect(list, &QComboBox::activated, this, [this] { EvChartSelChange(); });

    ReadDetailedIni();
    FillStatisticCombo();
    FillChartCombo();
    DrawSelectedChart();
}

void ORVI_DetailedSiteData::ReadDetailedIni() {
    const IniSection detailed = TavrelIniSection("Detailed");
    // The stored integer is cut to 8 bits by the cast.
    ViewType = static_cast<uint8_t>(detailed.getInt("ViewType", 0));
    // A stored record that holds no period (or that no table has) would open on an
    // empty chart with an empty chart list: the newest period is shown instead, and said so.
    const auto stored = static_cast<uint8_t>(detailed.getInt("Statistic", 0));
    // OpeningStatistic decides whether the stored record can be shown; if it cannot, shown.record
    // holds the record used instead and shown.replaced is set.
    const ShownStatistic shown = OpeningStatistic(stored, statistics_);
    Statistic = static_cast<uint8_t>(shown.record);
    if (shown.replaced) {
        replacedNote_->setText(QString::fromLatin1(ReplacedRecordNote(stored, shown.record).c_str()));
        replacedNote_->show();
    }
}

bool ORVI_DetailedSiteData::WriteDetailedIni() {
    const IniKeyValue keys[] = {{"Statistic", std::to_string(Statistic)},
                                {"ViewType", std::to_string(ViewType)}};
    // A false result keeps the dialog open in CmOk.
    return WriteSettingsKeys(this, "Detailed", {}, keys);
}

void ORVI_DetailedSiteData::FillStatisticCombo() {
    auto* list = control<QComboBox>(StatisticList);
    if (!list) return;
    list->clear();
    list->setFocus();
    // entries_ keeps the entries the list shows; each item carries its record number as item data,
    // which ReadSelection reads back.
    entries_ = StatisticEntries(statistics_);
    int selected = 0;
    for (const StatisticEntry& e : entries_) {
        // The index the matching item is about to get, i.e. the count before adding it; with
        // Statistic 5 as the third entry, selected becomes 2. With no match the first item stays
        // selected.
        if (e.record == Statistic) selected = list->count();
        list->addItem(latin1Text(e.text), e.record);
    }
    // With no entries, index -1 leaves the list with nothing selected.
    list->setCurrentIndex(entries_.empty() ? -1 : selected);
}

void ORVI_DetailedSiteData::FillChartCombo() {
    auto* list = control<QComboBox>(ChartList);
    if (!list) return;
    list->clear();
    int selected = 0;
    // The chart types offered depend on the configuration word of the current record; each item
    // carries its chart code.
    for (uint8_t code : OfferedChartCodes(statistics_.record(Statistic).configWord())) {
        if (code == ViewType) selected = list->count();
        list->addItem(QString::fromLatin1(ChartTypeTable[code].name), code);
    }
    // Same rule as for the record list: the matching code, else the first item, else -1 when
    // nothing is offered.
    list->setCurrentIndex(list->count() == 0 ? -1 : selected);
}

void ORVI_DetailedSiteData::ReadSelection() {
    // A list with nothing selected (index -1) leaves the previous value in place.
    if (auto* list = control<QComboBox>(StatisticList); list && list->currentIndex() >= 0)
        Statistic = static_cast<uint8_t>(list->currentData().toUInt());
    if (auto* list = control<QComboBox>(ChartList); list && list->currentIndex() >= 0)
        ViewType = static_cast<uint8_t>(list->currentData().toUInt());
}

void ORVI_DetailedSiteData::DrawSelectedChart() {
    // The header texts and the chart request come from the same record.
    const StatisticRecord r = statistics_.record(Statistic);
    const DetailedHeader h = DetailedHeaderTexts(r);
    if (auto* t = control<QLabel>(SiteNameText)) t->setText(latin1Text(h.siteName));
    if (auto* t = control<QLabel>(StartText)) t->setText(latin1Text(h.started));
    if (auto* t = control<QLabel>(ValuesText)) t->setText(latin1Text(h.values));
    chart_->setRequest(DetailedChartRequest(ViewType, r));
    // The note belongs only to the chart code that draws a fixed series.
    note_->setVisible(ViewType == TempPressureChartCode);
}

void ORVI_DetailedSiteData::EvStatisticSelChange() {
    ReadSelection();
    replacedNote_->hide();  // the operator's own choice
    // The new record may allow other chart types.
    FillChartCombo();
    DrawSelectedChart();
}

void ORVI_DetailedSiteData::EvChartSelChange() {
    // The chart list stays as it is; only the drawing follows the new type.
    ReadSelection();
    DrawSelectedChart();
}

void ORVI_DetailedSiteData::CmOk() {
    // The lists are read once more so that what is written is exactly what is shown.
    ReadSelection();
    // If the settings cannot be written, the dialog stays open; TavrelDialog::CmOk is reached only
    // after a successful write.
    if (!WriteDetailedIni()) return;
    TavrelDialog::CmOk();
}

}  // namespace tavrel
