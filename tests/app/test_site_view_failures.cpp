// Failures the operator is told about, on a disk that takes no more: a call
// through the emulated network whose read cannot be written and whose table
// cannot be saved, in the main frame with its status bar.

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <QLabel>
#include <QStatusBar>
#include <csignal>
#include <cstring>

#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "comm/DeviceCommand.h"
#include "sim/SimWeather.h"
#include "test_site_view.h"

namespace tavrel::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using SiteViewFailures = SiteViewTest;

// Files past this size cannot grow, as on a disk that is full: the site logs
// and the error journal fit, the hex dump (245 KB) and a table record do not.
// The program's own disposition of SIGXFSZ (the application object's) makes
// such writes fail instead of ending it.
class FullDisk {
  public:
    explicit FullDisk(rlim_t room) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit small = old_;
        small.rlim_cur = room;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() { end(); }
    void end() {
        if (ended_) return;
        ended_ = true;
        ::setrlimit(RLIMIT_FSIZE, &old_);
    }

  private:
    struct rlimit old_ {};
    bool ended_ = false;
};

TEST_F(SiteViewFailures, ACallOnAFullDiskSaysWhatWasNotWrittenAndKeepsTryingToSave) {
    SimLoggerConfig config;
    config.serialNumber = 1001;
    SimLogger& logger = network.addSite("0301111", config, 2000);
    SimWeather weather(3);
    FillLoggerHistory(logger, weather, 9, 7);
    const uint32_t north = region("north");
    const uint32_t sylt = site(north, "Sylt", 1001, 5, "0301111");
    builder.reset();

    TTestApp app;
    ORVI_SiteView* client = setUpInFrame(app);
    QLabel* note = client->tableSaveStatus();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->parentWidget(), app.mainWindow()->statusBar()) << "in the frame's status bar";
    EXPECT_TRUE(note->isHidden());
    std::vector<std::string> statusTexts;
    QObject::connect(control<QLineEdit>(client, 113), &QLineEdit::textChanged,
                     [&](const QString& t) { statusTexts.push_back(t.toStdString()); });
    auto step = [&] {
        client->EvTimer();
        clock.advance(ORVI_SiteView::TimerPeriodMs);
    };
    for (int i = 0; i < 3; ++i) step();

    FullDisk disk(40'000);
    client->tree()->setCurrentItem(client->siteTree().itemOf([&] {
        TreeItemId node = NoTreeItem;
        client->FindTreeItemByRecord(sylt, node);
        return node;
    }()));
    client->CmConnectSite();
    for (int i = 0; i < 20000 && client->sequencer().link.LinkState != LinkIdle; ++i) step();
    ASSERT_EQ(client->sequencer().link.LinkState, LinkIdle);
    EXPECT_GE(logger.counters().count(DeviceCommand::Bye), 1u);

    // The read: not called a success; the first file not written (the data
    // directory's hex dump, then the site's own, the next starting image) named
    // in the status field and the site log; the position kept.
    const std::string told = std::string("MXR_Data.hex and 1 other file: ") + std::strerror(EFBIG) + "!!!";
    EXPECT_THAT(statusTexts, Contains(AllOf(StartsWith("Can not write SIMSITE_1001/"), EndsWith(told))));
    EXPECT_THAT(statusTexts, Not(Contains("Data successfully read")));
    std::ifstream siteLog(path("Sylt.log"));
    const std::string logText((std::istreambuf_iterator<char>(siteLog)), {});
    EXPECT_THAT(logText, HasSubstr(" Sylt_01001 : Can not write SIMSITE_1001/"));
    EXPECT_THAT(logText, HasSubstr(told));
    EXPECT_FALSE(std::filesystem::exists(path("Sylt.hex")));
    EXPECT_EQ(client->table().record(sylt).ringPosition(), 0u);

    // The table: a note in the status bar that stays, one box for all the failed saves.
    EXPECT_FALSE(note->isHidden());
    EXPECT_THAT(note->text().toStdString(),
                AllOf(StartsWith("Site table not saved: " + path(SiteTableFileName)),
                      EndsWith(std::strerror(EFBIG))));
    EXPECT_TRUE(messages.empty()) << "no box inside the call";
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, WarningCaption);
    EXPECT_THAT(messages[0].second,
                StartsWith("The site table can not be saved:\n" + path(SiteTableFileName)));

    // Room again: the next save writes what the failed ones could not, and the note goes.
    disk.end();
    step();
    client->table().record(sylt).setState(client->table().record(sylt).state());
    client->table().SaveSiteTable();
    EXPECT_TRUE(note->isHidden());
    SiteTable reread(dir.string());
    ASSERT_EQ(reread.readFile(), TableLoadResult::Loaded);
    EXPECT_NE(reread.record(sylt).lastCallTime(), 0u) << "the call reached the disk after all";
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), 1u);
}

// A table copied over the running program's (a backup put back with cp): the
// next save keeps it aside and the operator is told in a box, as at the load.
TEST_F(SiteViewFailures, ATableReplacedWhileTheProgramRunsIsToldInABox) {
    const uint32_t north = region("north");
    const uint32_t sylt = site(north, "Sylt", 1001);
    builder.reset();
    setUpView();
    ASSERT_TRUE(messages.empty());
    const std::string backup = fileBytes() + std::string(SiteTable::RecordSize, '\0');  // another length
    std::ofstream(path(SiteTableFileName), std::ios::binary | std::ios::trunc) << backup;

    view->table().record(sylt).setName("Sylt2");
    EXPECT_EQ(view->table().SaveSiteTable(), TableSaveResult::Saved);
    QCoreApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, WarningCaption);
    EXPECT_THAT(messages[0].second, HasSubstr("was changed or replaced outside the program"));
    EXPECT_EQ(fileText(path(SiteTableFileName) + ".replaced"), backup);
}

}  // namespace
}  // namespace tavrel::test
