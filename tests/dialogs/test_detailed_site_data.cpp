// The "Detailed Site Data" dialog, shown off screen: the lists, the stored
// choice, OK and Escape, and its launcher in the site view.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "SetupDialogFixture.h"
#include "dialogs/ORVI_DetailedSiteData.h"

namespace tavrel::test {
namespace {

class DetailedDialog : public SetupDialogTest {
  protected:
    SiteStatistics stats;

    void SetUp() override {
        SetupDialogTest::SetUp();
        StatisticRecord r;
        r.setStartTime(1'800'000'000);
        r.setEndTime(1'800'600'000);
        r.setRecordCount(1000);
        r.setIntervalMinutes(10);
        r.setSiteName("SYLT");
        r.setConfigWord(0x19);
        CalmClasses calm;
        calm.setBelowWsl1(0, 33);
        r.setCalmClasses(Anemometer::A1, calm);
        stats.setRecord(2, r);
        r.setConfigWord(0x31D);
        r.setSiteName("SYLT2");
        stats.setRecord(7, r);
        // Record 5 holds no period, but values.
        StatisticRecord empty;
        calm.setBelowWsl1(0, 55);
        empty.setCalmClasses(Anemometer::A1, calm);
        stats.setRecord(5, empty);
    }
    std::vector<std::string> items(const ORVI_DetailedSiteData& d, int id) {
        std::vector<std::string> out;
        auto* list = d.control<QComboBox>(id);
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
        return out;
    }
    std::string label(const ORVI_DetailedSiteData& d, int id) {
        return d.control<QLabel>(id)->text().toStdString();
    }
    uint16_t calmMark(const ORVI_DetailedSiteData& d) {
        return std::get<CalmClasses>(*d.chart()->request()).belowWsl1(0);
    }
};

TEST_F(DetailedDialog, OpensWithTheStoredChoiceAsItIs) {
    // ViewType 3 is never offered: the list shows its first entry, the chart is the
    // calm chart of A1 all the same.
    writeIni("[Detailed]\nViewType=3\nStatistic=2\n");
    ORVI_DetailedSiteData d(nullptr, stats);
    d.Create();
    EXPECT_EQ(items(d, 101).size(), 2u);
    EXPECT_EQ(d.control<QComboBox>(101)->currentIndex(), 0);
    EXPECT_EQ(d.control<QComboBox>(108)->currentIndex(), 0);
    EXPECT_EQ(label(d, 102), "SYLT");
    EXPECT_EQ(calmMark(d), 33);
    EXPECT_FALSE(d.demonstrationNote()->isVisibleTo(&d));
    EXPECT_FALSE(d.replacedNote()->isVisibleTo(&d));
}

// A stored record that holds no period would open on an empty chart with an empty
// chart list: the newest period is shown instead (record 7 before record 2, going
// back from the current period), and the dialog says so until a record is chosen.
TEST_F(DetailedDialog, AStoredRecordWithoutAPeriodOpensOnTheNewest) {
    for (const char* stored : {"5", "0", "200"}) {
        SCOPED_TRACE(stored);
        writeIni(std::string("[Detailed]\nViewType=0\nStatistic=") + stored + "\n");
        ORVI_DetailedSiteData d(nullptr, stats);
        d.Create();
        EXPECT_EQ(d.statistic(), 7);
        EXPECT_EQ(d.control<QComboBox>(101)->currentIndex(), 1);
        EXPECT_EQ(label(d, 102), "SYLT2");
        EXPECT_EQ(label(d, 104), "1000 a 10 minutes");
        EXPECT_EQ(items(d, 108).size(), 8u);
        EXPECT_EQ(PainterOf(*d.chart()->request()), ChartPainter::FrequencyDistribution);
        EXPECT_TRUE(d.replacedNote()->isVisibleTo(&d));
        EXPECT_EQ(d.replacedNote()->text().toStdString(),
                  std::string("Record ") + stored + " holds no period: record 7, the newest, is shown");
        d.control<QComboBox>(101)->setCurrentIndex(0);
        d.EvStatisticSelChange();
        EXPECT_EQ(d.statistic(), 2);
        EXPECT_FALSE(d.replacedNote()->isVisibleTo(&d));
    }
}

TEST_F(DetailedDialog, ListsFollowTheChosenRecord) {
    writeIni("[Detailed]\nViewType=17\nStatistic=2\n");
    ORVI_DetailedSiteData d(nullptr, stats);
    d.Create();
    EXPECT_EQ(items(d, 108), (std::vector<std::string>{
                                 "Frequency distribution of anemometer 1 (A1)",
                                 "Frequency distribution of anemometer 2 (A2)",
                                 "Statistic of winddirection (A1 versus V1)",
                                 "Statistic of winddirection (A2 versus V1)",
                                 "Calm duration of anemometer 1 (A1)",
                                 "Calm duration of anemometer 2 (A2)",
                             }));
    EXPECT_EQ(d.control<QComboBox>(108)->currentText().toStdString(), "Calm duration of anemometer 2 (A2)");
    EXPECT_EQ(label(d, 102), "SYLT");
    EXPECT_EQ(label(d, 104), "1000 a 10 minutes");

    // Record 7 allows more, the temperature chart among them.
    d.control<QComboBox>(101)->setCurrentIndex(1);
    d.EvStatisticSelChange();
    EXPECT_EQ(d.statistic(), 7);
    EXPECT_EQ(label(d, 102), "SYLT2");
    EXPECT_EQ(items(d, 108).size(), 8u);
    d.control<QComboBox>(108)->setCurrentIndex(7);
    d.EvChartSelChange();
    EXPECT_EQ(d.viewType(), 20);
    EXPECT_EQ(PainterOf(*d.chart()->request()), ChartPainter::CalmDurationPanel);
    EXPECT_TRUE(d.demonstrationNote()->isVisibleTo(&d));
}

TEST_F(DetailedDialog, OkWritesTheChoiceAndEscapeNothing) {
    const std::string before = "[Detailed]\nViewType=16\nStatistic=200\n";
    for (bool ok : {false, true}) {
        writeIni(before);
        ORVI_DetailedSiteData d(nullptr, stats);
        d.Create();
        // A stored record no table has: the newest record.
        EXPECT_EQ(d.statistic(), 7);
        d.control<QComboBox>(101)->setCurrentIndex(0);
        d.EvStatisticSelChange();
        EXPECT_EQ(calmMark(d), 33);
        if (ok) {
            d.control<QPushButton>(IDOK)->click();
            EXPECT_EQ(iniInt("Detailed", "Statistic"), 2u);
            EXPECT_EQ(iniInt("Detailed", "ViewType"), 16u);
        } else {
            static_cast<QDialog&>(d).reject();
            EXPECT_EQ(ini(), before);
        }
    }
}

}  // namespace
}  // namespace tavrel::test
