// What the site table tells its observer about each save: the result and, for
// a failure, which file and why, at every point where a save can fail; and
// that the next save tries again.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "monitor/SiteTable.h"
#include "monitor/TableSaveReport.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class SaveFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tavrel_save_failures_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        table = std::make_unique<SiteTable>(dir);
        table->LoadSiteTable();
        InitRegionRecord("North", table->scratch());
        uint32_t index = 0;
        ASSERT_TRUE(table->CreateRegionRecord(index));
        for (uint16_t serial : {1, 2, 3}) {
            InitSiteRecord(DeviceType::OrviRc, serial, table->scratch(), NewSiteCredentials{}, clock);
            table->scratch().setLogFile("");
            ASSERT_TRUE(table->CreateSiteRecord(0, index));
        }
        table->setSaveObserver(
            [this](TableSaveResult r, const std::string& why) { told.emplace_back(r, why); });
    }
    void TearDown() override {
        SiteTable::setJournalFailureAfterForTest(-1);
        setAtomicWriteFailureAfter(-1);
        table.reset();
        XH_SetDirectory("");
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return joinPath(dir, name); }
    // A change of one record (an in-place save) or of most of them (a whole one).
    void change(uint32_t records = 1) {
        ++stamp;
        for (uint32_t i = 1; i <= records; ++i) table->record(i).setLastCallTime(stamp);
    }

    SimClock clock{1'800'000'000};
    std::string dir;
    std::unique_ptr<SiteTable> table;
    std::vector<std::pair<TableSaveResult, std::string>> told;
    uint32_t stamp = 1000;
};

TEST_F(SaveFailures, EveryFailureSaysWhichFileAndWhyAndTheNextSaveTriesAgain) {
    struct Case {
        const char* name;
        uint32_t records;  // 1: in place behind the journal; 3: whole
        std::function<void()> fail, mend;
        TableSaveResult result;
        std::string why;
    };
    const std::string tvc = path(SiteTableFileName);
    const std::string journal = path(SiteTableJournalName);
    const Case cases[] = {
        {"journal entry not written", 1, [] { SiteTable::setJournalFailureAfterForTest(100); }, [] {},
         TableSaveResult::WriteFailed, journal + ": " + std::strerror(ENOSPC)},
        {"whole rewrite not written", 3, [] { setAtomicWriteFailureAfter(1000); }, [] {},
         TableSaveResult::WriteFailed, tvc + ": " + std::strerror(ENOSPC)},
        {"a link in the table's place", 1,
         [&] {
             fs::rename(tvc, tvc + ".real");
             fs::create_symlink(tvc + ".real", tvc);
         },
         [&] {
             fs::remove(tvc);
             fs::rename(tvc + ".real", tvc);
         },
         TableSaveResult::CannotOpen, tvc + " is a symbolic link, which is not followed"},
        {"a directory in the table's place", 1,
         [&] {
             fs::rename(tvc, tvc + ".real");
             fs::create_directory(tvc);
         },
         [&] {
             fs::remove(tvc);
             fs::rename(tvc + ".real", tvc);
         },
         TableSaveResult::CannotOpen, tvc + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        change(c.records);
        c.fail();
        EXPECT_EQ(table->SaveSiteTable(), c.result);
        c.mend();
        // Nothing changed since, and still the next save writes what the failed one did not.
        EXPECT_EQ(table->SaveSiteTable(), TableSaveResult::Saved);
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[0].first, c.result);
        EXPECT_EQ(told[0].second, c.why);
        EXPECT_EQ(told[1], (std::pair<TableSaveResult, std::string>{TableSaveResult::Saved, ""}));
        SiteTable reread(dir);
        ASSERT_EQ(reread.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(reread.record(1).lastCallTime(), stamp);
    }
}

// A disk that takes no more: the journal cannot grow, and the reason says so.
TEST_F(SaveFailures, AFullDiskIsNamedInTheReason) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20'000;  // the error journal fits, a record does not
    change();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TableSaveResult result = table->SaveSiteTable();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(result, TableSaveResult::WriteFailed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second, path(SiteTableJournalName) + ": " + std::strerror(EFBIG));
    EXPECT_EQ(table->SaveSiteTable(), TableSaveResult::Saved);
}

// What the operator is told: a note while saves fail, one box for each run of
// failures, and a table that cannot be written told once, at start.
TEST(TableSaveReportTest, OneBoxForEachRunOfFailuresAndANoteWhileTheyLast) {
    struct Step {
        const char* event;  // "load" or a save
        TableSaveResult result;
        std::string why;
        std::string note, boxStart;
    };
    const std::string noted = "Site table not saved: Tavrel.tvc.journal: No space left on device";
    const std::string full = "Tavrel.tvc.journal: No space left on device";
    const std::string readOnly = "Tavrel.tvc: Permission denied";
    const std::string canNot = "Can not open file";
    using R = TableSaveResult;
    struct Run {
        const char* name;
        std::vector<Step> steps;
    };
    const Run runs[] = {
        {"a full disk, then room again",
         {{"load", R::Saved, "", "", ""},
          {"save", R::WriteFailed, full, noted, "The site table can not be saved:\n" + full},
          {"save", R::WriteFailed, full, noted, ""},
          {"save", R::Saved, "", "", ""},
          {"save", R::CannotOpen, "Tavrel.tvc is not a regular file",
           "Site table not saved: Tavrel.tvc is not a regular file", canNot + "\n\nThe site table"}}},
        {"read-only from the start",
         {{"load", R::ReadOnly, readOnly, "Site table read-only: " + readOnly, ""},
          {"save", R::ReadOnly, readOnly, "Site table read-only: " + readOnly, ""},
          {"save", R::ReadOnly, "", "Site table read-only: " + readOnly, ""}}},
        {"read-only, told by the load before the report was set",
         {{"save", R::ReadOnly, readOnly, "Site table read-only: " + readOnly, ""},
          {"save", R::ReadOnly, readOnly, "Site table read-only: " + readOnly, ""}}},
        {"no reason given",
         {{"save", R::WriteFailed, "", "Site table not saved: " + std::string(CorruptedTableText),
           "The site table can not be saved:\n" + std::string(CorruptedTableText)}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        TableSaveReport report;
        for (const Step& step : run.steps) {
            SCOPED_TRACE(std::string(step.event) + " " + step.why);
            // The load's own save is a save as any other.
            const TableSaveNotice n = report.saved(step.result, step.why);
            EXPECT_EQ(report.note(), step.note);
            EXPECT_EQ(report.failing(), !step.note.empty());
            EXPECT_EQ(n.box.rfind(step.boxStart, 0), 0u) << n.box;
            EXPECT_EQ(n.box.empty(), step.boxStart.empty()) << n.box;
        }
    }
}

}  // namespace
}  // namespace tavrel
