// The site table and its journal where the disk fills up, a file-size limit
// stops a write, a journal cannot be written or was crafted, and something
// else than a regular file of one name stands at their paths: every load gives
// a table some save produced, nothing blocks, nothing of another file is
// written, and what was set aside or refused is said.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "monitor/ChildProcess.h"
#include "monitor/SiteTable.h"
#include "monitor/TableBytes.h"
#include "monitor/TableJournal.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::imageOf;
using test::readBytes;
using test::writeBytes;
using ::testing::HasSubstr;
using ::testing::Not;
constexpr size_t R = SiteRecord::Size;

// Rewrites the file's bytes in place: the inode an entry names stays.
void overwrite(const std::string& p, const Bytes& b) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ::close(fd);
}

uint64_t sizeOf(const std::string& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

class TableFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tavrel_table_files_XXXXXX").string();
        root = ::mkdtemp(t.data());
        dir = root + "/work";
        fs::create_directories(dir);
        fs::create_directories(root + "/xh");
        // The error journal elsewhere, so that a small file system holds only the table.
        XH_SetDirectory(root + "/xh");
        path = joinPath(dir, SiteTableFileName);
        journal = joinPath(dir, SiteTableJournalName);
    }
    void TearDown() override {
        SiteTable::setJournalFailureAfterForTest(-1);
        SiteTable::setInPlaceFailureAfterForTest(-1);
        setAtomicWriteFailureAfter(-1);
        XH_SetDirectory("");
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
        if (!shm.empty()) fs::remove_all(shm);
        fs::remove_all(root);
    }
    // A table with the messages it shows collected.
    std::unique_ptr<SiteTable> open() {
        auto t = std::make_unique<SiteTable>(dir);
        t->setMessageBox([this](const std::string& text, const std::string&) { boxes.push_back(text); });
        t->setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        return t;
    }
    static void addRegion(SiteTable& t, const std::string& name) {
        InitRegionRecord(name, t.scratch());
        uint32_t index = 0;
        ASSERT_TRUE(t.CreateRegionRecord(index));
    }
    // Region 0 and five sites under it, synced, the journal empty: a change of
    // two records is saved in place.
    void makeTable() {
        auto t = open();
        t->LoadSiteTable();
        addRegion(*t, "North");
        SimClock clock(1'800'000'000);
        for (uint16_t serial = 1; serial <= 5; ++serial) {
            InitSiteRecord(DeviceType::OrviRc, serial, t->scratch(), NewSiteCredentials{}, clock);
            t->scratch().setLogFile("");
            uint32_t index = 0;
            ASSERT_TRUE(t->CreateSiteRecord(0, index));
        }
        t->checkpoint();
        before = readBytes(path);
        boxes.clear();
    }
    // The save the review found torn: a region renamed and one added.
    static void renameAndAdd(SiteTable& t) {
        SiteTable::SaveBatch batch(t);
        t.record(0).setName("Nord");
        addRegion(t, "Added");
    }
    // What that save leaves, made on a copy of the table.
    Bytes afterState() {
        const std::string copy = root + "/copy";
        fs::create_directories(copy);
        fs::copy_file(path, joinPath(copy, SiteTableFileName), fs::copy_options::overwrite_existing);
        SiteTable t(copy);
        t.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        EXPECT_EQ(t.readFile(), TableLoadResult::Loaded);
        renameAndAdd(t);
        Bytes image = imageOf(t);
        fs::remove_all(copy);
        return image;
    }
    // A tmpfs of that size under the table's directory (root only); false where there is none.
    bool mountOwnFileSystem(const char* size) {
        mounted = ::geteuid() == 0 && ::mount("tavrel", dir.c_str(), "tmpfs", 0, size) == 0;
        return mounted;
    }
    // Many loads and saves: in memory where a memory file system is at hand.
    void useMemoryDirectory() {
        if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) return;
        std::string t = "/dev/shm/tavrel_table_cuts_XXXXXX";
        shm = ::mkdtemp(t.data());
        dir = shm;
        XH_SetDirectory(shm);
        path = joinPath(dir, SiteTableFileName);
        journal = joinPath(dir, SiteTableJournalName);
    }
    std::string boxesSaid() const {
        std::string all;
        for (const std::string& b : boxes) all += b + "\n";
        return all;
    }

    std::string root, dir, path, journal;
    std::string shm;  // a directory in memory, when used
    Bytes before;
    std::vector<std::string> boxes;
    bool mounted = false;
};

// A save stopped after each byte it writes where a full disk stops it: in its
// journal entry, or where the table grows by the added record (bytes written
// over the file's own need no room). Both the next start and the next save of
// the same run give the table before or after that save, never a mixture, and
// nothing is set aside.
TEST_F(TableFiles, ASaveCutAtAnyByteLoadsAsBeforeOrAfterAndTheNextSaveCompletesIt) {
    useMemoryDirectory();
    makeTable();
    const Bytes after = afterState();
    const uint64_t entryBytes = [&] {
        auto t = open();
        t->readFile();
        renameAndAdd(*t);
        const uint64_t n = sizeOf(journal);
        t.reset();
        overwrite(path, before);
        ::truncate(journal.c_str(), 0);
        return n;
    }();
    ASSERT_GT(entryBytes, 2 * R);

    // The bytes where the outcome can change: the entry's head and end, the
    // added record's edges and those of its 512-byte units, and a stride
    // through the rest.
    std::vector<uint64_t> cuts;
    for (uint64_t at = 0; at < entryBytes + R; ++at) {
        const bool inEntry = at < entryBytes;
        const uint64_t t = at - entryBytes;  // into the added record
        if (inEntry ? at < 64 || at + 16 >= entryBytes
                    : t < 16 || t + 16 >= R || ((t + 6) % 512 <= 1 && (t + 6) / 512 % 4 == 0))
            cuts.push_back(at);
        else if (at % 4999 == 0)
            cuts.push_back(at);
    }
    for (const bool restart : {true, false}) {
        for (size_t i = 0; i < cuts.size(); i += restart ? 1 : 4) {  // the next save: a sample
            const uint64_t cut = cuts[i];
            SCOPED_TRACE((restart ? "next start, cut at " : "next save, cut at ") + std::to_string(cut));
            overwrite(path, before);
            ::truncate(journal.c_str(), 0);
            boxes.clear();
            auto t = open();
            ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
            if (cut < entryBytes)
                SiteTable::setJournalFailureAfterForTest(static_cast<long long>(cut));
            else
                SiteTable::setInPlaceFailureAfterForTest(static_cast<long long>(cut - entryBytes));
            renameAndAdd(*t);
            ASSERT_EQ(imageOf(*t), after) << "the table in memory is the save's";
            if (restart) {
                t.reset();  // as a kill would leave it: no checkpoint after a failed save
                auto next = open();
                ASSERT_EQ(next->LoadSiteTable(), TableLoadResult::Loaded);
                const Bytes loaded = imageOf(*next);
                ASSERT_TRUE(loaded == after || loaded == before.substr(0, loaded.size()))
                    << "a table no save produced";
                if (cut >= entryBytes) {
                    ASSERT_EQ(loaded, after) << "the complete entry was not taken";
                }
                ASSERT_TRUE(boxes.empty()) << boxesSaid();
            } else {
                t->record(1).setName("Later");
                ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
                auto next = open();
                ASSERT_EQ(next->readFile(), TableLoadResult::Loaded);
                ASSERT_EQ(next->count(), 7u);
                EXPECT_EQ(next->record(0).name(), "Nord");
                EXPECT_EQ(next->record(1).name(), "Later");
                EXPECT_EQ(next->record(6).name(), "Added");
            }
        }
    }
}

// A real full disk: a small file system holds the table and its journal, and
// the added record does not fit. The complete entry is kept: laid over the table
// in memory while the disk stays full, written once there is room.
TEST_F(TableFiles, OnARealFullDiskTheCompleteEntryIsKeptUntilAWholeSaveSucceeds) {
    if (!mountOwnFileSystem("size=2m")) GTEST_SKIP() << "no small file system to be had here";
    makeTable();
    const Bytes after = afterState();
    // Room left for the journal entry and a few pages, not for the added record.
    const std::vector<JournalPiece> pieces = {{6, nullptr, R}, {6 + 6 * R, nullptr, R}};
    const uint64_t room = journalEntrySize(pieces) + 4 * 4096;
    const std::string filler = joinPath(dir, "filler");
    {
        struct statvfs vfs {};
        ASSERT_EQ(::statvfs(dir.c_str(), &vfs), 0);
        const uint64_t free = uint64_t{vfs.f_bavail} * vfs.f_bsize;
        ASSERT_GT(free, room + 65536);
        writeBytes(filler, Bytes(free - room, 'f'));
    }
    {
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
        std::vector<TableSaveResult> results;
        t->setSaveObserver([&](TableSaveResult r, const std::string&) { results.push_back(r); });
        renameAndAdd(*t);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], TableSaveResult::WriteFailed) << "the added record fit after all";
        EXPECT_GT(sizeOf(journal), 2 * R) << "the entry was made";
    }
    // The disk is still full at the next start: the table is the save's all the same.
    {
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
        EXPECT_EQ(imageOf(*t), after);
        EXPECT_TRUE(t->fileBehind());
        EXPECT_GT(sizeOf(journal), 0u) << "kept until a whole save succeeds";
        EXPECT_TRUE(boxes.empty()) << boxesSaid();
    }
    // With room again, the start writes the entry into the file.
    fs::remove(filler);
    {
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
        EXPECT_EQ(t->replayedEntries(), 1u);
        EXPECT_FALSE(t->fileBehind());
        EXPECT_EQ(imageOf(*t), after);
        EXPECT_EQ(readBytes(path), after);
        EXPECT_EQ(sizeOf(journal), 0u);
    }
}

// A file system mounted read-only (EROFS) under a table and a journal left by
// a cut save: the table loads with that save, is said to be read-only, and
// neither file is touched.
TEST_F(TableFiles, OnAReadOnlyFileSystemTheTableLoadsWithItsJournalAndNothingIsWritten) {
    if (!mountOwnFileSystem("size=4m")) GTEST_SKIP() << "no file system of its own to be had here";
    makeTable();
    const Bytes after = afterState();
    {
        auto t = open();
        t->LoadSiteTable();
        SiteTable::setInPlaceFailureAfterForTest(0);
        renameAndAdd(*t);
    }
    const Bytes file = readBytes(path), entry = readBytes(journal);
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    boxes.clear();
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    EXPECT_EQ(imageOf(*t), after);
    EXPECT_THAT(boxesSaid(), HasSubstr(std::strerror(EROFS)));
    t->record(1).setName("Changed");
    EXPECT_EQ(t->SaveSiteTable(), TableSaveResult::ReadOnly);
    EXPECT_EQ(readBytes(path), file);
    EXPECT_EQ(readBytes(journal), entry);
}

// The same with the table in memory through the run: the first whole save that
// succeeds brings the file in line, and only then is the journal emptied.
TEST_F(TableFiles, AfterACutSaveTheRunKeepsItsTableAndAWholeSaveEndsTheJournal) {
    makeTable();
    const Bytes after = afterState();
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    SiteTable::setInPlaceFailureAfterForTest(100);  // into the added record
    renameAndAdd(*t);
    const uint64_t entry = sizeOf(journal);
    ASSERT_GT(entry, 0u);
    // The disk stays full for the next save too: nothing lost, nothing emptied.
    setAtomicWriteFailureAfter(1000);
    t->record(1).setName("Later");
    EXPECT_EQ(t->SaveSiteTable(), TableSaveResult::WriteFailed);
    EXPECT_EQ(sizeOf(journal), entry);
    EXPECT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
    EXPECT_EQ(sizeOf(journal), 0u);
    auto next = open();
    ASSERT_EQ(next->readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(next->record(0).name(), "Nord");
    EXPECT_EQ(next->record(1).name(), "Later");
    EXPECT_EQ(next->record(6).name(), "Added");
}

// A start that replays a crashed run's entry under a file-size limit, the
// limit at each byte the entry's pieces reach (the renamed record inside the
// file, the record it appends). The replay writes nothing it cannot complete:
// the file holds the table before the save or the whole save, the table in
// memory is the save's, the journal stays until the file holds it, and the
// next start without the limit loads the save with nothing set aside.
TEST_F(TableFiles, AReplayUnderAFileSizeLimitWritesAllOfTheEntryOrNothing) {
    useMemoryDirectory();
    makeTable();
    const Bytes after = afterState();
    {
        auto t = open();
        t->LoadSiteTable();
        SiteTable::setJournalFailureAfterForTest(-1);
        SiteTable::setInPlaceFailureAfterForTest(0);
        renameAndAdd(*t);
    }
    // The crash came before any piece reached the table.
    overwrite(path, before);
    const Bytes entry = readBytes(journal);
    ASSERT_GT(entry.size(), 2 * R);
    const uint64_t end = after.size();
    std::vector<uint64_t> limits;
    const bool everyByte = std::getenv("TAVREL_TABLE_LIMIT_EVERY_BYTE") != nullptr;
    // Each byte around the pieces' edges, the edges of some of their 512-byte
    // units, and a stride through the rest (TAVREL_TABLE_LIMIT_EVERY_BYTE: all).
    for (uint64_t at = 0; at <= end + 1; ++at) {
        bool edge = at % 16384 <= 1 || at % 16384 == 16383;
        for (uint64_t e : {uint64_t{0}, uint64_t{6}, 6 + R, 6 + 6 * R, end})
            edge = edge || (at + 4 >= e && at <= e + 4);
        if (everyByte || edge || at % 9973 == 0) limits.push_back(at);
    }
    for (const uint64_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        overwrite(path, before);
        writeBytes(journal, entry);
        fs::remove(journal + ".bad");
        const std::string said = runInChildSaying([&](const ChildPause&) {
            // As the program runs: a write past the limit fails instead of ending it.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit cap{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return std::string("no limit");
            auto t = open();
            bool told = false;
            t->setSaveObserver([&](TableSaveResult r, const std::string& why) {
                told = told || (r != TableSaveResult::Saved && !why.empty());
            });
            if (t->LoadSiteTable() != TableLoadResult::Loaded) return std::string("not loaded");
            if (imageOf(*t) != after) return std::string("the table in memory is not the save's");
            // What the file lacks is a save that fails, and says why.
            return limit < end && !told ? std::string("not told") : std::string();
        });
        ASSERT_EQ(said, "");
        const Bytes file = readBytes(path);
        ASSERT_TRUE(file == before || file == after) << "a record no save wrote";
        if (file == before) {
            ASSERT_EQ(readBytes(journal), entry) << "the journal went before the file held it";
        }
        boxes.clear();
        auto next = open();
        ASSERT_EQ(next->LoadSiteTable(), TableLoadResult::Loaded);
        ASSERT_EQ(imageOf(*next), after);
        ASSERT_FALSE(fs::exists(journal + ".bad"));
        ASSERT_TRUE(boxes.empty()) << boxesSaid();
    }
}

// What can stand at the table's or the journal's path instead of a regular file
// of one name, at the start or put there while the program runs.
struct Planted {
    const char* name;
    std::function<void(const std::string& at, const std::string& root)> make;
};

const std::vector<Planted>& plantedKinds() {
    static const std::vector<Planted> kinds = {
        {"FIFO", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"device",
         [](const std::string& at, const std::string&) {
             // A character device like /dev/null (mknod needs root; a link to it otherwise tests the link).
             if (::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", at);
         }},
        {"symlink",
         [](const std::string& at, const std::string& root) {
             writeBytes(root + "/target", "someone else's file");
             fs::create_symlink(root + "/target", at);
         }},
        {"hard link",
         [](const std::string& at, const std::string& root) {
             writeBytes(root + "/target", "someone else's file");
             ASSERT_EQ(::link((root + "/target").c_str(), at.c_str()), 0);
         }},
        {"directory", [](const std::string& at, const std::string&) { fs::create_directory(at); }},
    };
    return kinds;
}

TEST_F(TableFiles, ATableThatIsNoRegularFileIsNotOpenedAtTheStartNorWhileRunning) {
    for (const Planted& kind : plantedKinds()) {
        if (std::string(kind.name) == "hard link") continue;  // a table of its own below
        SCOPED_TRACE(kind.name);
        fs::remove_all(path);
        fs::remove(root + "/target");
        boxes.clear();
        kind.make(path, root);
        {
            auto t = open();
            EXPECT_EQ(t->LoadSiteTable(), TableLoadResult::CannotOpen);
            EXPECT_THAT(boxesSaid(), HasSubstr(CannotOpenFileText));
        }
        if (fs::exists(root + "/target")) {
            EXPECT_EQ(readBytes(root + "/target"), "someone else's file");
        }
        // Swapped in while the program runs: the save is refused, nothing waits.
        fs::remove_all(path);
        makeTable();
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
        fs::remove(path);
        fs::remove(root + "/target");
        kind.make(path, root);
        for (uint32_t records : {1u, 5u}) {  // in place and whole
            for (uint32_t i = 1; i <= records; ++i) t->record(i).setLastCallTime(42 + records);
            EXPECT_EQ(t->SaveSiteTable(), TableSaveResult::CannotOpen);
        }
        if (fs::exists(root + "/target")) {
            EXPECT_EQ(readBytes(root + "/target"), "someone else's file");
        }
        fs::remove_all(path);
    }
}

TEST_F(TableFiles, ATableWithASecondNameIsNeverWrittenInPlaceAndTheOtherNameKeepsItsBytes) {
    makeTable();
    const std::string backup = root + "/backup.tvc";
    ASSERT_EQ(::link(path.c_str(), backup.c_str()), 0);
    ::chmod(backup.c_str(), 0644);
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    EXPECT_THAT(boxesSaid(), HasSubstr("more than one name"));
    t->record(1).setName("Changed");
    ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
    EXPECT_EQ(readBytes(backup), before);
    struct stat st {};
    ASSERT_EQ(::stat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    auto again = open();
    ASSERT_EQ(again->readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(again->record(1).name(), "Changed");
}

TEST_F(TableFiles, AJournalThatIsNoRegularFileOfOneNameIsSetAsideUntouchedAndSaid) {
    for (const Planted& kind : plantedKinds()) {
        SCOPED_TRACE(kind.name);
        fs::remove_all(journal);
        fs::remove_all(journal + ".bad");
        fs::remove(root + "/target");
        makeTable();
        fs::remove(journal);
        kind.make(journal, root);
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);  // no open of a FIFO blocks
        if (std::string(kind.name) != "symlink") {
            EXPECT_THAT(boxesSaid(), HasSubstr(SiteTableJournalName));
        }
        // Saves go on, proportional again, into a journal of their own.
        t->record(1).setName("Changed");
        ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
        if (fs::exists(root + "/target")) {
            EXPECT_EQ(readBytes(root + "/target"), "someone else's file");
        }
        auto again = open();
        ASSERT_EQ(again->readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(again->record(1).name(), "Changed");
    }
    // Planted while the program runs: not written, not truncated.
    fs::remove_all(journal);
    fs::remove(root + "/target");
    makeTable();
    fs::remove(journal);
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    writeBytes(root + "/target", "someone else's file");
    ASSERT_EQ(::link((root + "/target").c_str(), journal.c_str()), 0);
    t->record(1).setName("Again");
    ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
    t->checkpoint();
    t.reset();
    EXPECT_EQ(readBytes(root + "/target"), "someone else's file");
    EXPECT_THAT(boxesSaid(), HasSubstr("more than one name"));
}

// A journal the start can read but not write (left root-owned and 0400 by a
// run under sudo, or immutable): its saves are taken, it is said, and saves
// stay proportional once it is out of the way.
TEST_F(TableFiles, AJournalThatCannotBeWrittenIsTakenSaidAndMovedAside) {
    makeTable();
    const Bytes after = afterState();
    {
        auto t = open();
        t->LoadSiteTable();
        SiteTable::setInPlaceFailureAfterForTest(100);  // torn, the entry complete
        renameAndAdd(*t);
    }
    ASSERT_GT(sizeOf(journal), 0u);
    ::chmod(journal.c_str(), 0400);
    boxes.clear();
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    EXPECT_EQ(imageOf(*t), after);
    EXPECT_THAT(boxesSaid(), HasSubstr("can not be written"));
    // Moved aside, it leaves no save whole: the box says what happens.
    EXPECT_THAT(boxesSaid(), Not(HasSubstr("every save rewrites the whole table")));
    EXPECT_THAT(boxesSaid(), HasSubstr(journal + ".bad"));
    EXPECT_TRUE(fs::exists(journal + ".bad")) << "moved aside once the file held its saves";
    EXPECT_FALSE(fs::exists(journal));
    t->record(2).setLastCallTime(99);
    ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
    EXPECT_EQ(t->lastSaveBytes(), R) << "a one-record save writes one record";
}

TEST_F(TableFiles, AnImmutableJournalIsSaidAndSavesAreWhole) {
    makeTable();
    {
        auto t = open();
        t->LoadSiteTable();
        t->record(1).setLastCallTime(5);
        ASSERT_EQ(t->SaveSiteTable(), TableSaveResult::Saved);
    }  // checkpointed: an empty journal
    writeBytes(journal, "");
    if (std::system(("chattr +i '" + journal + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no immutable files here";
    boxes.clear();
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    std::system(("chattr -i '" + journal + "'").c_str());
    EXPECT_THAT(boxesSaid(), HasSubstr("every save rewrites the whole table"));
}

// Entries with a valid check that no save writes: set aside unread, said, and
// the table is the file as it stands, within its own size.
TEST_F(TableFiles, CraftedJournalsAreSetAsideAndTheTableKeepsItsSize) {
    makeTable();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const JournalIdentity id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    const Bytes record(R, 'r');
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    auto entry = [&](std::vector<JournalPiece> pieces, uint64_t seq = 1) {
        return encodeJournalEntry(7, seq, id, pieces, before);
    };
    Bytes many;
    for (uint64_t seq = 1; seq <= JournalEntriesLimit + 1; ++seq) many += entry({{0, bytes, 6}}, seq);
    struct Case {
        const char* name;
        Bytes journal;
    };
    const std::vector<Case> cases = {
        {"a record at 1 TiB", entry({{6 + R * ((uint64_t{1} << 40) / R), bytes, R}})},
        {"a record far behind the end", entry({{6 + 50 * R, bytes, R}})},
        {"a piece across two records", entry({{6 + R / 2, bytes, R}})},
        {"a piece of a record's part", entry({{6 + R, bytes, 100}})},
        {"an entry without pieces", entry({})},
        {"more entries than saves make", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overwrite(path, before);
        writeBytes(journal, c.journal);
        fs::remove(journal + ".bad");
        boxes.clear();
        auto t = open();
        ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
        EXPECT_EQ(imageOf(*t), before);
        EXPECT_EQ(sizeOf(path), before.size());
        EXPECT_THAT(boxesSaid(), HasSubstr("kept as"));
        EXPECT_EQ(readBytes(journal + ".bad"), c.journal);
    }
}

TEST_F(TableFiles, TheStartRemovesOnlyTheTemporaryFilesOfKilledWholeSaves) {
    makeTable();
    // Named by the program's pattern, as killed saves leave them: nothing holds them.
    std::vector<std::string> stale;
    for (int i = 0; i < 2; ++i) {
        std::string temporary;
        const int fd = createTemporaryBeside(joinPath(dir, "Tavrel.tvc"), temporary);
        ASSERT_GE(fd, 0);
        ::close(fd);
        stale.push_back(fs::path(temporary).filename().string());
    }
    const std::vector<std::string> others = {"Tavrel.tvc.tmpAb3xY",  "Tavrel.tvc.tmpAb3xYz1",
                                             "Tavrel.tvc.tmp-b3xYz", "Other.tvc.tmpAb3xYz",
                                             "Tavrel.tvc.bad",       "Tavrel.tvc.tmpdir000"};
    for (const std::string& n : others) {
        if (n == "Tavrel.tvc.tmpdir000")
            fs::create_directory(joinPath(dir, n));
        else
            writeBytes(joinPath(dir, n), "keep");
    }
    writeBytes(root + "/target", "keep");
    fs::create_symlink(root + "/target", joinPath(dir, "Tavrel.tvc.tmpLiNk00"));
    auto t = open();
    ASSERT_EQ(t->LoadSiteTable(), TableLoadResult::Loaded);
    for (const std::string& n : stale) EXPECT_FALSE(fs::exists(joinPath(dir, n))) << n;
    for (const std::string& n : others) EXPECT_TRUE(fs::exists(joinPath(dir, n))) << n;
    EXPECT_TRUE(fs::is_symlink(joinPath(dir, "Tavrel.tvc.tmpLiNk00")));
    EXPECT_EQ(readBytes(root + "/target"), "keep");
}

}  // namespace
}  // namespace tavrel
