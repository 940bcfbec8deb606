// One program per site table: a second lock on the same table is refused,
// within one process (the lock belongs to what each opened, not to the
// process) and from another one, whose end in any way lets it go. A start
// while another program saves the table whole leaves that save's temporary
// file alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "monitor/ChildProcess.h"
#include "monitor/SiteTable.h"
#include "monitor/SiteTableLock.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"
#include "support/OtherUsers.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class TableLock : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tavrel_table_lock_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
    }
    void TearDown() override {
        setAtomicWriteBeforeRename({});
        XH_SetDirectory("");
        fs::remove_all(dir);
    }
    std::string dir;
};

TEST_F(TableLock, ASecondLockOnOneTableIsRefusedInThisProcessToo) {
    std::optional<SiteTableLock> first(std::in_place, dir);
    ASSERT_TRUE(first->take());
    EXPECT_TRUE(first->take()) << "taken again by its holder";
    SiteTableLock second(dir);
    EXPECT_FALSE(second.take());
    EXPECT_THAT(second.refusal(), HasSubstr(joinPath(dir, SiteTableFileName)));
    EXPECT_THAT(second.refusal(),
                HasSubstr("in use by another running Tavrel (process " + std::to_string(::getpid()) + ")"));
    // Another table is another lock.
    const std::string other = dir + "/other";
    fs::create_directory(other);
    SiteTableLock elsewhere(other);
    EXPECT_TRUE(elsewhere.take());
    // Once the first lets go, the table is free again.
    first.reset();
    EXPECT_TRUE(second.take());
}

// Held by another process, even one that is killed: refused while it runs,
// free as soon as it is gone, never stale.
TEST_F(TableLock, ALockHeldByAnotherProcessIsRefusedUntilThatProcessEnds) {
    bool looked = false;
    const std::string said = runInChildSaying(
        [&](const ChildPause& pause) {
            SiteTableLock lock(dir);
            if (!lock.take()) return std::string("not taken");
            pause();
            ::kill(::getpid(), SIGKILL);
            return std::string();
        },
        [&] {
            // The holder wrote its number into the lock file; the refusal names it.
            std::string holder;
            readWholeFile(joinPath(dir, SiteTableLockName), holder);
            ASSERT_FALSE(holder.empty());
            holder.pop_back();
            EXPECT_NE(holder, std::to_string(::getpid()));
            SiteTableLock second(dir);
            EXPECT_FALSE(second.take());
            EXPECT_THAT(second.refusal(),
                        HasSubstr("in use by another running Tavrel (process " + holder + ")"));
            looked = true;
        });
    EXPECT_THAT(said, HasSubstr("did not end well")) << "killed";
    EXPECT_TRUE(looked) << "the child never held the lock";
    SiteTableLock after(dir);
    EXPECT_TRUE(after.take()) << "a killed holder's lock stayed";
}

// In a folder every user may write, the lock file is found as another user
// left it (or planted it): it still keeps a second program off, and nothing is
// written into it.
TEST_F(TableLock, AnotherUsersLockFileStillLocksAndIsNotWritten) {
    if (!test::canActAsOtherUsers()) GTEST_SKIP() << "giving files to other users needs root";
    ASSERT_TRUE(test::openToEveryone(dir));
    ::chmod(fs::path(dir).parent_path().c_str(), 0755);
    const std::string lockFile = joinPath(dir, SiteTableLockName);
    std::ofstream(lockFile) << "1\n";
    ASSERT_TRUE(test::giveTo(lockFile, test::OtherUid, test::OtherGid));
    ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    const auto result = test::inChild(true, [&] {
        SiteTableLock first(dir);
        SiteTableLock second(dir);
        std::string taken = first.take() ? "first taken" : "first refused";
        taken += second.take() ? ", second taken" : ", second refused";
        return taken;
    });
    EXPECT_EQ(result, "first taken, second refused");
    std::string bytes;
    readWholeFile(lockFile, bytes);
    EXPECT_EQ(bytes, "1\n");
}

// A folder the user cannot write (a read-only file system): no lock file can
// be made and nothing can be saved whole there, so the table itself is locked.
TEST_F(TableLock, WhereNoLockFileCanBeMadeTheTableItselfIsLocked) {
    if (!test::canActAsOtherUsers()) GTEST_SKIP() << "a folder its user cannot write needs another user";
    ::chmod(fs::path(dir).parent_path().c_str(), 0755);
    const std::string table = joinPath(dir, SiteTableFileName);
    std::ofstream(table) << std::string(6, '\0');
    ::chmod(table.c_str(), 0644);
    ::chmod(dir.c_str(), 0755);  // root's: the program user reads, writes nothing
    const auto result = test::inChild(true, [&] {
        SiteTableLock first(dir);
        SiteTableLock second(dir);
        std::string taken = first.take() ? "first taken" : "first refused";
        taken += second.take() ? ", second taken" : ", second refused";
        return taken;
    });
    EXPECT_EQ(result, "first taken, second refused");
    EXPECT_FALSE(fs::exists(joinPath(dir, SiteTableLockName)));
}

// Something that is no lock file at its name keeps the program off, and says so.
TEST_F(TableLock, ALockThatIsNoRegularFileIsRefusedAndSaid) {
    const std::string lockFile = joinPath(dir, SiteTableLockName);
    fs::create_symlink(dir + "/elsewhere", lockFile);
    SiteTableLock lock(dir);
    EXPECT_FALSE(lock.take());
    EXPECT_THAT(lock.refusal(), HasSubstr("is not a regular file"));
    EXPECT_FALSE(fs::exists(dir + "/elsewhere"));
}

// A start (the stale temporaries removed) while another program's whole save
// has its temporary written but not yet renamed: the temporary stays and the
// save completes.
TEST_F(TableLock, AStartLeavesTheTemporaryOfASaveInProgress) {
    {
        SiteTable t(dir);
        t.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        t.LoadSiteTable();
        for (const char* name : {"North", "South"}) {
            InitRegionRecord(name, t.scratch());
            uint32_t index = 0;
            ASSERT_TRUE(t.CreateRegionRecord(index));
        }
    }
    const std::string said = runInChildSaying(
        [&](const ChildPause& pause) {
            SiteTable t(dir);
            if (t.readFile() != TableLoadResult::Loaded) return std::string("not loaded");
            setAtomicWriteBeforeRename([&](const std::string&) { pause(); });
            t.record(0).setName("Nord");
            t.record(1).setName("Sued");  // all of it: a whole save
            return t.SaveSiteTable() == TableSaveResult::Saved ? std::string() : std::string("not saved");
        },
        [&] {
            SiteTable start(dir);
            EXPECT_EQ(start.readFile(), TableLoadResult::Loaded);
        });
    EXPECT_EQ(said, "");
    SiteTable after(dir);
    ASSERT_EQ(after.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(after.record(0).name(), "Nord");
    EXPECT_EQ(after.record(1).name(), "Sued");
}

}  // namespace
}  // namespace tavrel
