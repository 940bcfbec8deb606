// The panels of the site view as the operator sees them: which controls each
// [View] MainWindow shows, the texts of a selected site or region, the alarm
// and log histories, the chart, and the main frame that never cuts the view.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "app/TSDIDecFrame.h"
#include "monitor/Connection.h"
#include "monitor/SitePanel.h"
#include "resources/MenuResources.h"
#include "test_site_view.h"
#include "widgets/ChartPainters.h"
#include "widgets/TavrelDialog.h"

namespace tavrel::test {
namespace {

// Local times of the panels in UTC for the life of the test.
struct UtcZone {
    // The TZ value in force before, restored by the destructor when had is set.
    std::string old;
    bool had = false;
    UtcZone() {
        // The comma expression records both that TZ was set and its value.
        if (const char* z = std::getenv("TZ")) had = true, old = z;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    // Puts back the earlier TZ or removes it, then calls tzset so later local times follow.
    ~UtcZone() {
        if (had)
            ::setenv("TZ", old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

class SiteViewPanels : public SiteViewTest {
  protected:
    // A member, so UTC holds from the fixture's construction, before SetUp and the view, until its
    // destruction after TearDown.
    UtcZone zone;
    uint32_t north = 0, sylt = 0, harz = 0;

    // North Sea and Sylt get state 3, Harz state 0 and type OrviPc; Sylt's last and next call
    // times lie 3600 apart, shown as 08:00:00 and 09:00:00 in the texts test. One save at the end
    // writes the changes made after the records were created.
    void build() {
        north = region("North Sea", 3);
        sylt = site(north, "Sylt", 1001, 3);
        harz = site(north, "Harz", 1007, 0);
        table().record(harz).setDeviceType(DeviceType::OrviPc);
        SiteRecordRef r = table().record(sylt);
        r.setFirmwareName("ORVI-RC");
        r.setFirmwareVersion({1, 30, 2, 0});
        r.setWindrun(0, 0x8005);
        r.setLastCallTime(1'800'000'000);
        r.setNextCallTime(1'800'003'600);
        table().SaveSiteTable();
    }
    void select(uint32_t slot) {
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        // Lets the view react to the new current item before its controls are read.
        QCoreApplication::processEvents();
    }
    void show(uint8_t mainWindow) {
        view->settings().MainWindow = mainWindow;
        // Redraws the panels so the new MainWindow takes effect.
        view->UpdateSiteDisplay();
    }
    // isHidden is the control's own flag, so this holds whether or not the view itself is on
    // screen.
    bool shown(int id) { return !findControl(view.get(), id)->isHidden(); }
    std::string history() { return control<QPlainTextEdit>(view.get(), 163)->toPlainText().toStdString(); }
};

// Besides 0 to 5 the loop tries 255; the expected controls come from PanelOf and PanelShows, and
// the chart is shown only for the Chart panel.
TEST_F(SiteViewPanels, EachMainWindowShowsItsPanel) {
    build();
    setUpView();
    showView();
    select(sylt);
    for (uint8_t mainWindow : {0, 1, 2, 3, 4, 5, 255}) {
        show(mainWindow);
        const SitePanel panel = PanelOf(mainWindow);
        for (int id : PanelControlIds())
            EXPECT_EQ(shown(id), PanelShows(panel, id)) << int(mainWindow) << " " << id;
        EXPECT_EQ(!view->chart()->isHidden(), panel == SitePanel::Chart) << int(mainWindow);
        // The identity and connection groups stay.
        for (int id : {171, 108, 116, 128, 111, 112, 113, 118})
            EXPECT_TRUE(shown(id)) << int(mainWindow) << " " << id;
    }
    // The overlapping captions are gone: one group of the panel place at a time.
    show(1);
    EXPECT_TRUE(shown(173));
    EXPECT_FALSE(shown(274));
}

TEST_F(SiteViewPanels, SiteAndRegionTexts) {
    build();
    setUpView();
    showView();
    select(sylt);
    EXPECT_EQ(editText(108), "ORVI-RC");
    EXPECT_EQ(editText(116), "ORVI-RC V1.30.2");
    EXPECT_EQ(editText(128), "1001");
    // Sylt's state 3 gives this text, and the same state on North Sea gives the region's alarm
    // text below.
    EXPECT_EQ(editText(107), "Major alarm active!!!");
    EXPECT_EQ(editText(103), "01/15/2027 08:00:00");
    EXPECT_EQ(editText(104), "01/15/2027 09:00:00");
    EXPECT_EQ(editText(154), "5");
    EXPECT_EQ(editText(162), "10 min");

    select(harz);
    EXPECT_EQ(editText(108), "ORVI-PC");
    EXPECT_EQ(editText(116), "ORVI-PC V1.2.0");
    // Harz was given no next call time, so its box is empty.
    EXPECT_EQ(editText(104), "");

    select(north);
    EXPECT_EQ(editText(108), "Region");
    EXPECT_EQ(editText(107), "At least one site has raised an alarm!!!");
    // Every box that describes a site is cleared for a region.
    for (int id : {116, 128, 106, 105, 103, 104, 150, 154, 158, 162}) EXPECT_EQ(editText(id), "") << id;

    // A selection that names no slot (the table shrank): nothing selected.
    view->tree()->clearSelection();
    view->tree()->setCurrentItem(nullptr);
    // An index three past the last slot: the view falls back to what it shows with nothing
    // selected, "Region" and "OK".
    view->table().setSelectedIndex(view->table().count() + 3);
    view->UpdateSiteDisplay();
    EXPECT_EQ(editText(108), "Region");
    EXPECT_EQ(editText(107), "OK");
}

TEST_F(SiteViewPanels, BoxesAreReadOnlyButLegible) {
    build();
    setUpView();
    // The panels' boxes and those of "Site Connection".
    for (int id : {108, 116, 128, 107, 106, 105, 103, 104, 150, 154, 158, 162, 112, 118, 113}) {
        auto* edit = control<QLineEdit>(view.get(), id);
        // Enabled rather than disabled, while editing is refused.
        EXPECT_TRUE(edit->isEnabled()) << id;
        EXPECT_TRUE(edit->isReadOnly()) << id;
    }
    EXPECT_TRUE(control<QPlainTextEdit>(view.get(), 163)->isReadOnly());
}

TEST_F(SiteViewPanels, AlarmHistoryOfTheSelectedSite) {
    build();
    SiteRecordRef r = table().record(sylt);
    AlarmEntry e;
    // Two entries, one per alarm source; the Pressure entry yields two history lines, its Warning
    // and its Clear, and North Sea shows none.
    e.bytes = {0x83, 2, 0, 0, 5, 4, 3, 2, 1, 26, 0, 0, 0, 0, 0, 0};
    r.storeAlarmEntry(static_cast<unsigned>(AlarmSource::Door), e);
    e.bytes = {0x01, 1, 0, 0, 0, 30, 12, 3, 4, 26, 0, 45, 13, 3, 4, 26};
    r.storeAlarmEntry(static_cast<unsigned>(AlarmSource::Pressure), e);
    table().SaveSiteTable();
    setUpView();
    showView();
    select(sylt);
    show(1);
    EXPECT_EQ(history(),
              "01/02/2026 03:04:05 Door ( Major ) - 2\n"
              "04/03/2026 12:30:00 Pressure ( Warning ) - 1\n"
              "04/03/2026 13:45:00 Pressure ( Clear )");
    select(north);
    EXPECT_EQ(history(), "");
}

TEST_F(SiteViewPanels, LogHistoryShowsTheHundredNewestLinesOfTheSite) {
    build();
    {
        std::ofstream log(path("Sylt.log"), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 150; ++i) {
            log << "01/15/2027 08:00:00 Sylt_01001 : line " << i << "!!!\r\n";
            log << "01/15/2027 08:00:00 Other_02002 : noise " << i << "!!!\r\n";
        }
    }
    setUpView();
    showView();
    select(sylt);
    show(4);
    const std::string text = history();
    EXPECT_EQ(text.substr(0, text.find('\n')), "01/15/2027 08:00:00: line 149!!!");
    // Of the 300 lines, 150 are Sylt's; the newest 100 of them, 149 down to 50, appear newest
    // first, which gives 99 line breaks, without the site's name and without the other site's
    // noise.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 99);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "01/15/2027 08:00:00: line 50!!!");
    EXPECT_EQ(text.find("noise"), std::string::npos);
}

TEST_F(SiteViewPanels, ChartOfTheDefaultRecordByDetailed) {
    build();
    // The statistics are edited as a decoded copy and written back into the record's bytes before
    // the save.
    SiteStatistics stats = SiteStatistics::fromBytes(table().record(sylt).statisticsBytes());
    stats.setDefaultRecordIndex(2);
    StatisticRecord rec;
    SpeedClasses classes{};
    classes[5] = 40;
    rec.setSpeedClasses(Anemometer::A2, classes);
    stats.setRecord(2, rec);
    stats.toBytes(table().record(sylt).statisticsBytes());
    table().SaveSiteTable();
    setUpView();
    showView();
    select(sylt);

    // Detailed 1 with panel 3 asks the chart for the A2 speed classes of Sylt's default record,
    // and the rendered picture must hold at least one BarBlue pixel.
    view->settings().Detailed = 1;
    show(3);
    ASSERT_TRUE(view->chart()->request().has_value());
    EXPECT_EQ(std::get<SpeedClasses>(*view->chart()->request()), classes);
    std::vector<DrawOp> ops;
    const QImage picture = view->chart()->render(&ops);
    bool blue = false;
    for (int y = 0; y < picture.height() && !blue; ++y)
        for (int x = 0; x < picture.width() && !blue; ++x) blue = picture.pixelColor(x, y) == chart::BarBlue;
    EXPECT_TRUE(blue);

    // Detailed 20 with MainWindow 255 picks the calm-duration painter.
    view->settings().Detailed = 20;
    show(255);
    EXPECT_EQ(PainterOf(*view->chart()->request()), ChartPainter::CalmDuration);

    // A region's all-zero statistics draw an empty chart.
    view->settings().Detailed = 1;
    select(north);
    EXPECT_EQ(std::get<SpeedClasses>(*view->chart()->request()), SpeedClasses{});
}

// Two weeks in weekly periods: the default record (two periods back) holds none, the
// panel draws the current period and its title says so.
TEST_F(SiteViewPanels, AnEmptyDefaultRecordGivesWayToTheNewestPeriod) {
    build();
    SiteStatistics stats = SiteStatistics::fromBytes(table().record(sylt).statisticsBytes());
    // Current period 1 and default record 0, which holds nothing; only record 2 has a start time
    // and A1 speed classes.
    stats.setCurrentPeriodIndex(1);
    stats.setDefaultRecordIndex(0);
    StatisticRecord rec;
    rec.setStartTime(1'800'000'000);
    SpeedClasses classes{};
    classes[5] = 40;
    rec.setSpeedClasses(Anemometer::A1, classes);
    stats.setRecord(2, rec);
    stats.toBytes(table().record(sylt).statisticsBytes());
    table().SaveSiteTable();
    setUpView();
    showView();
    select(sylt);
    view->settings().Detailed = 0;
    show(3);
    EXPECT_EQ(std::get<SpeedClasses>(*view->chart()->request()), classes);
    auto* group = control<QGroupBox>(view.get(), 274);
    // The title names both the record asked for and the one shown.
    EXPECT_EQ(group->title().toStdString(),
              "Detailed Site Data - record 0 holds no period: record 2, the newest, is shown");
    // The region's statistics hold no period: the plain title again.
    select(north);
    EXPECT_EQ(group->title().toStdString(), "Detailed Site Data");
}

TEST_F(SiteViewPanels, DetailedSiteDataOpensOnTheSelectedSitesStatistics) {
    build();
    // A fresh statistics block in which only record 4 is given a start time and site name.
    SiteStatistics stats;
    StatisticRecord rec;
    rec.setStartTime(1'800'000'000);
    rec.setSiteName("SYLT");
    stats.setRecord(4, rec);
    stats.toBytes(table().record(sylt).statisticsBytes());
    table().SaveSiteTable();
    setUpView();
    showView();
    std::vector<std::string> listed;
    int runs = 0;
    view->setDialogRunner([&](TavrelDialog& d) {
        ++runs;
        EXPECT_EQ(d.resource().id, 22019);
        d.Create();
        auto* list = d.control<QComboBox>(101);
        for (int i = 0; i < list->count(); ++i) listed.push_back(list->itemText(i).toStdString());
        return IDCANCEL;
    });
    select(sylt);
    view->CmDetailedSiteData();
    EXPECT_EQ(runs, 1);
    // The list holds just the one entry for record 4.
    EXPECT_EQ(listed, (std::vector<std::string>{"4_01/15/2027 08:00:00_01/01/1970 00:00:00"}));
    // Only for a site.
    select(north);
    // For a region the command is off, and calling it runs no dialog, so runs stays 1.
    EXPECT_FALSE(view->CeSiteSelected());
    view->CmDetailedSiteData();
    EXPECT_EQ(runs, 1);
}

// The connection status field: a message is read from its start, a reply
// appended to a step stays in sight, and the whole status is its tooltip. The
// Connect message of a site without a number fits the field whole.
TEST_F(SiteViewPanels, TheConnectionStatusIsReadFromItsStartAndWhole) {
    // this-> is needed because the local named region hides the fixture's function of that name.
    const uint32_t region = this->region("North Sea");
    const uint32_t noNumber = site(region, "Sylt", 1001, 5, "0");
    setUpView();
    showView();
    auto* status = control<QLineEdit>(view.get(), 113);
    auto fits = [&] {
        // The text's width plus 8 pixels of margin must fit inside the field.
        return status->fontMetrics().horizontalAdvance(status->text()) + 8 <= status->width();
    };
    select(noNumber);
    view->CmConnectSite();
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text().toStdString(), NoPhoneNumberText);
    EXPECT_TRUE(fits()) << status->fontMetrics().horizontalAdvance(status->text()) << " in "
                        << status->width();

    // A step too long for the field: the cursor at 0 keeps its start in view, the appended reply
    // moves the cursor to the end, and the tooltip holds the whole status.
    const std::string step = "Initialising ( AT&FE0S0=2&S0&D0\\Q0+CBST=7,0,1;+IPR=9600 )";
    view->clearStatus();
    view->appendStatus(step);
    EXPECT_FALSE(fits());
    EXPECT_EQ(status->cursorPosition(), 0) << "from its start";
    view->appendStatus(" --> OK");
    EXPECT_EQ(status->cursorPosition(), status->text().size()) << "the reply in sight";
    EXPECT_EQ(status->toolTip().toStdString(), step + " --> OK");
}

TEST_F(SiteViewPanels, FrameNeverCutsTheView) {
    build();
    makeView();
    // Released from view so TearDown's view.reset() does not delete it; the frame is given the raw
    // pointer.
    ORVI_SiteView* client = view.release();
    TSDIDecFrame frame(nullptr, QStringLiteral("Tavrel"), client, true);
    frame.assignMenu(MainMenu());
    frame.insertToolbar(MainToolbar(), QStringLiteral("Toolbar"));
    frame.createStatusBar();
    frame.show();
    QCoreApplication::processEvents();
    // 50 by 50 is below the view's minimum; the frame must not shrink the view under it.
    frame.resize(50, 50);
    QCoreApplication::processEvents();
    EXPECT_GE(client->width(), client->minimumWidth());
    EXPECT_GE(client->height(), client->minimumHeight());
    // The status bar lies below the whole view.
    const QRect viewRect(client->mapTo(&frame, QPoint(0, 0)), client->size());
    // Compared with bottom(), the last pixel row inside the view.
    EXPECT_GE(frame.statusBar()->geometry().top(), viewRect.bottom());
    EXPECT_GE(frame.minimumSize().width(), client->minimumWidth());
}

}  // namespace
}  // namespace tavrel::test
