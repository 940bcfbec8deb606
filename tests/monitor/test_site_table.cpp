/*
 * Exercises SiteTable against a real table file in a fresh temporary directory for each test. The
 * file is a 6-byte header, records of SiteRecord::Size bytes, and any tail. The SiteTableFile
 * fixture uses attach to route message boxes and per-site log lines into vectors, so each table
 * must be attached before loading if its output is to be checked. The fixture also reads back the
 * table bytes, the error journal text, the file mode and the directory entries. Tests cover
 * loading missing, empty, short and rejected files, saves under injected write and allocation
 * failures, slot reuse, lookups, and a table that must never be written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/ChildProcess.h"
#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;

// One call of the site-log writer: log path, site name, serial and text, in the order SiteTable
// passes them.
struct LogLine {
    std::string path, name;
    uint16_t serial;
    std::string text;
};

class SiteTableFile : public ::testing::Test {
  protected:
    // mkdtemp fills in the XXXXXX of t's buffer in place, giving a unique directory;
    // XH_SetDirectory gets the same directory, so the text read by journal() stays inside it.
    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_table_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        path = joinPath(dir, "Tavrel.tvc");
    }
    // Both failure injections are set without a table instance, so they are reset here before the
    // directory is removed; otherwise a later test could inherit them.
    void TearDown() override {
        setAtomicWriteFailureAfter(-1);
        SiteTable::setAllocationFailsForTest(false);
        std::filesystem::remove_all(dir);
    }

    // The lambdas capture this, so no attached table may outlive the fixture; each message is
    // stored as text|caption, which is what the tests compare against.
    void attach(SiteTable& t) {
        t.setMessageBox([this](const std::string& text, const std::string& caption) {
            messages.push_back(text + "|" + caption);
        });
        t.setSiteLogWriter(
            [this](const std::string& p, const std::string& n, uint16_t s, const std::string& text) {
                logLines.push_back(LogLine{p, n, s, text});
            });
    }

    Bytes fileBytes() const {
        std::string s;
        readWholeFile(path, s);
        return Bytes(s.begin(), s.end());
    }
    void writeFile(const Bytes& b) const {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    std::string journal() const {
        std::string s;
        readWholeFile(XH_FilePath(), s);
        return s;
    }
    // Keeps only the permission bits; st is zero-initialized, so a failed stat gives 0.
    unsigned fileMode() const {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }
    size_t filesInDir() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    // Fills the table's scratch record and lets CreateRegionRecord place it; a failure is reported
    // through EXPECT_TRUE without stopping the test, and index then keeps 0.
    uint32_t addRegion(SiteTable& t, const std::string& name) {
        InitRegionRecord(name, t.scratch());
        uint32_t index = 0;
        EXPECT_TRUE(t.CreateRegionRecord(index));
        return index;
    }
    // A region of nullopt lets the table pick the parent from its current selection; setting a log
    // file makes creation send a "Site created!!!" line to that path.
    uint32_t addSite(SiteTable& t, std::optional<uint32_t> region, uint16_t serial, const std::string& name) {
        SimClock clock(1'800'000'000);
        InitSiteRecord(DeviceType::OrviRc, serial, t.scratch(), NewSiteCredentials{}, clock);
        t.scratch().setName(name);
        t.scratch().setLogFile(name + ".log");
        uint32_t index = 0;
        EXPECT_TRUE(t.CreateSiteRecord(region, index));
        return index;
    }

    std::string dir, path;
    std::vector<std::string> messages;
    std::vector<LogLine> logLines;
};

constexpr size_t R = SiteRecord::Size;

TEST_F(SiteTableFile, MissingFileBecomesAnEmptyTableWithANewHeader) {
    SiteTable t(dir);
    attach(t);
    EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_TRUE(messages.empty());
    // A missing file is saved at once as an empty table: byte 1 is set to 1 and bytes 2 to 5 are
    // zero, with mode 0600.
    EXPECT_EQ(fileBytes(), (Bytes{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(fileMode(), 0600u);
    EXPECT_TRUE(t.rejectionMessage().empty());
}

TEST_F(SiteTableFile, AnEmptyFileOrABareHeaderIsAnEmptyTable) {
    for (const Bytes& content : {Bytes{0, 0, 0xAA, 0xBB, 0xCC, 0xDD}, Bytes{}}) {
        writeFile(content);
        SiteTable t(dir);
        attach(t);
        EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        EXPECT_EQ(t.count(), 0u);
        // Saved empty: byte 1 becomes 1; bytes 2-5 of a 6-byte header stay.
        EXPECT_EQ(fileBytes(),
                  content.size() == 6 ? (Bytes{0, 1, 0xAA, 0xBB, 0xCC, 0xDD}) : (Bytes{0, 1, 0, 0, 0, 0}));
        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(SiteTableFile, AStumpOfAHeaderIsRejectedAndKeptAside) {
    // Files of 1 to 5 bytes cannot hold the 6-byte header, so each is rejected: its exact bytes
    // are copied to .bad and the table is rewritten empty.
    for (const Bytes& content : {Bytes{0}, Bytes{0, 1}, Bytes{7, 7, 7}, Bytes{0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(content.size());
        writeFile(content);
        SiteTable t(dir);
        attach(t);
        EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::Rejected);
        EXPECT_EQ(t.count(), 0u);
        std::string kept;
        ASSERT_TRUE(readWholeFile(path + ".bad", kept));
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), content);
        EXPECT_EQ(fileBytes(), (Bytes{0, 1, 0, 0, 0, 0}));
        // Removing the copy each round keeps one case's .bad file from passing the next case's
        // check.
        std::filesystem::remove(path + ".bad");
    }
    EXPECT_NE(journal().find("Configuration file seems to be corrupted"), std::string::npos);
}

// Header bytes 2 to 5 and a 100-byte tail that forms no whole record must survive both the save at
// the end of loading and a later save.
TEST_F(SiteTableFile, TailAndReservedHeaderBytesSurviveASave) {
    Bytes content(6 + R + 100, 0);
    content[2] = 0x11, content[3] = 0x22, content[4] = 0x33, content[5] = 0x44;
    {
        auto rec = std::make_unique<SiteRecord>();
        InitRegionRecord("North", *rec);
        std::memcpy(content.data() + 6, rec->data(), R);
    }
    for (size_t i = 0; i < 100; ++i) content[6 + R + i] = static_cast<uint8_t>(i + 1);
    writeFile(content);

    SiteTable t(dir);
    attach(t);
    ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
    ASSERT_EQ(t.count(), 1u);
    EXPECT_EQ(t.record(0).name(), "North");
    EXPECT_EQ(fileBytes(), content);  // the save at the end of loading changes nothing

    t.record(0).setName("South");
    ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
    Bytes after = fileBytes();
    ASSERT_EQ(after.size(), content.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 6),
              (Bytes{0, 0, 0x11, 0x22, 0x33, 0x44}));  // byte 1 stays with records
    EXPECT_EQ(Bytes(after.end() - 100, after.end()), Bytes(content.end() - 100, content.end()));
    SiteTable again(dir);
    attach(again);
    ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(again.record(0).name(), "South");
}

TEST_F(SiteTableFile, RejectedFileIsKeptAsideAndNotMixedWithNewRecords) {
    // Two header forms are rejected, byte 0 set to 1 or byte 1 set to 2; each time the table is
    // emptied and the original is kept only in .bad.
    for (uint8_t badByte : {0, 1}) {
        SCOPED_TRACE(int(badByte));
        Bytes content(6 + 2 * R, 0x5A);
        content[0] = badByte ? 0 : 1;  // header byte 0 = 1, or byte 1 = 2
        content[1] = badByte ? 2 : 0;
        writeFile(content);

        SiteTable t(dir);
        attach(t);
        EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::Rejected);
        EXPECT_EQ(t.count(), 0u);
        EXPECT_NE(journal().find("Configuration file seems to be corrupted"), std::string::npos);
        ASSERT_EQ(t.rejectedCopyPath(), path + ".bad");
        std::string kept;
        ASSERT_TRUE(readWholeFile(path + ".bad", kept));
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), content);
        // rejectionMessage names both the problem and the path of the .bad copy.
        EXPECT_NE(t.rejectionMessage().find("Configuration file seems to be corrupted"), std::string::npos);
        EXPECT_NE(t.rejectionMessage().find(path + ".bad"), std::string::npos);

        // The rejected bytes live on in the copy only.
        EXPECT_EQ(fileBytes(), (Bytes{0, 1, 0x5A, 0x5A, 0x5A, 0x5A}));
        // A record added after the rejection is written as the only record; none of the rejected
        // 0x5A records returns.
        addRegion(t, "Fresh");
        EXPECT_EQ(fileBytes().size(), 6 + R);
        SiteTable again(dir);
        attach(again);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        ASSERT_EQ(again.count(), 1u);
        EXPECT_EQ(again.record(0).name(), "Fresh");
        std::filesystem::remove(path + ".bad");
    }
}

TEST_F(SiteTableFile, FileThatCannotBeOpenedGivesTwoMessages) {
    // A directory at the table's path cannot be opened as a file; the load shows the warning twice
    // and leaves the table empty.
    std::filesystem::create_directory(path);
    SiteTable t(dir);
    attach(t);
    EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::CannotOpen);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(messages, (std::vector<std::string>{"Can not open file|WARNING", "Can not open file|WARNING"}));
}

TEST_F(SiteTableFile, DeleteAndAddReuseTheLowestSlot) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    uint32_t north = addRegion(t, "North");
    uint32_t a = addSite(t, north, 101, "A");
    uint32_t b = addSite(t, north, 102, "B");
    uint32_t south = addRegion(t, "South");
    uint32_t c = addSite(t, south, 103, "C");
    // Slots are handed out in creation order, and each site's parent id is its region's slot.
    EXPECT_EQ((std::vector<uint32_t>{north, a, b, south, c}), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.record(a).parentId(), north);
    EXPECT_EQ(t.record(c).parentId(), south);

    logLines.clear();
    EXPECT_TRUE(t.RemoveRecord(north));  // the region goes with its sites
    // Removing North frees slots 0 to 2 (kind 0); site C at slot 4, under South, keeps kind 2.
    EXPECT_EQ(t.kindAt(0), 0);
    EXPECT_EQ(t.kindAt(1), 0);
    EXPECT_EQ(t.kindAt(2), 0);
    EXPECT_EQ(t.kindAt(4), 2);
    // One line per freed site; the region's log path is empty.
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[0].text, "Site removed!!!");
    EXPECT_EQ(logLines[0].path, "A.log");
    EXPECT_EQ(logLines[1].name, "B");
    EXPECT_EQ(logLines[1].serial, 102);
    EXPECT_FALSE(t.RemoveRecord(north));  // nothing left to free

    t.SaveSiteTable();
    // Freed slots are still written, so the file keeps all five records.
    EXPECT_EQ(fileBytes().size(), 6 + 5 * R);
    // New records take the lowest free slots, 0 and then 1; the site's own id equals its slot, and
    // the file does not grow.
    EXPECT_EQ(addRegion(t, "West"), 0u);
    EXPECT_EQ(addSite(t, 0, 104, "D"), 1u);
    EXPECT_EQ(t.count(), 5u);
    EXPECT_EQ(t.record(1).ownId(), 1u);
    EXPECT_EQ(fileBytes().size(), 6 + 5 * R);
}

TEST_F(SiteTableFile, FailedWriteLeavesTheOldFileWhole) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    addRegion(t, "North");
    addSite(t, 0, 7, "A");
    const Bytes before = fileBytes();
    ASSERT_EQ(before.size(), 6 + 2 * R);
    // Taken before the failures, so each failed save can be shown to have rolled the journal back
    // to this size.
    const auto journalBefore = std::filesystem::file_size(t.journalPath());
    // One record changed: written in place behind the journal, which fails.
    t.record(1).setName("Changed");
    // With one record changed, the save goes through the table's journal. Fail points run from 0
    // up to R, and none may change the table, leave a torn journal entry or leave a temporary file
    // behind.
    for (long long k : {0LL, 6LL, 30000LL, static_cast<long long>(R)}) {
        SCOPED_TRACE(k);
        SiteTable::setJournalFailureAfterForTest(k);
        EXPECT_EQ(t.SaveSiteTable(), TableSaveResult::WriteFailed);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(std::filesystem::file_size(t.journalPath()), journalBefore);  // no torn entry stays
        EXPECT_EQ(filesInDir(), 3u);  // table, its journal, the error journal; no leftovers
    }
    // Both records changed: replaced whole, and that write fails.
    t.record(0).setName("Changed too");
    // With two records changed, the whole file is rewritten through the atomic writer; fail points
    // up to one byte short of the full 6 + 2R bytes must each leave the old file intact.
    for (long long k : {0LL, 6LL, 70000LL, static_cast<long long>(6 + 2 * R - 1)}) {
        SCOPED_TRACE(k);
        setAtomicWriteFailureAfter(k);
        EXPECT_EQ(t.SaveSiteTable(), TableSaveResult::WriteFailed);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(filesInDir(), 3u);
    }
    // Journaled with its reason, not as the load's rejection of a file.
    EXPECT_NE(journal().find("Tavrel.tvc not saved: No space left on device!!!"), std::string::npos);
    EXPECT_EQ(journal().find("Configuration file seems to be corrupted"), std::string::npos);
    // Once the failures stop, the same pending changes save and read back in both slots.
    EXPECT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
    SiteTable again(dir);
    ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(again.record(0).name(), "Changed too");
    EXPECT_EQ(again.record(1).name(), "Changed");
}

TEST_F(SiteTableFile, FindOperations) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    // 99 shows that FindFreeRecord sets the index even when it fails: on an empty table it returns
    // false with index 0, which is count().
    uint32_t index = 99;
    EXPECT_FALSE(t.FindFreeRecord(index));
    EXPECT_EQ(index, 0u);

    addRegion(t, "North");                         // 0
    uint32_t site = addSite(t, 0, 5, "NewSites");  // 1: a site with the region's name
    uint32_t region = addRegion(t, "NewSites");    // 2
    addSite(t, 2, 6, "Other");                     // 3
    EXPECT_TRUE(t.FindRegionByName("NewSites", index));
    EXPECT_EQ(index, site);  // the caller checks the kind
    // Name matching is case-sensitive, and a miss leaves index at count().
    EXPECT_FALSE(t.FindRegionByName("newsites", index));
    EXPECT_EQ(index, t.count());
    EXPECT_TRUE(t.FindSiteBySerial(6, index));
    EXPECT_EQ(index, 3u);
    EXPECT_FALSE(t.FindSiteBySerial(0, index));  // regions have serial 0 but are no sites
    // A failed serial search also ends at count(), here 4.
    EXPECT_EQ(index, 4u);

    // Once slot 1 is freed, serial 5 is no longer found, the name search reaches the real region
    // at slot 2, and slot 1 becomes the lowest free slot.
    t.RemoveRecord(site);
    EXPECT_FALSE(t.FindSiteBySerial(5, index));
    EXPECT_TRUE(t.FindRegionByName("NewSites", index));
    EXPECT_EQ(index, region);
    EXPECT_TRUE(t.FindFreeRecord(index));
    EXPECT_EQ(index, site);
}

TEST_F(SiteTableFile, NewSitesFindTheirRegion) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    uint32_t r0 = addRegion(t, "R0");
    uint32_t r1 = addRegion(t, "R1");
    uint32_t s1 = addSite(t, r1, 11, "S1");

    // With no region passed, the new site's parent comes from the selected index.
    t.setSelectedIndex(s1);  // a site selected: its region
    EXPECT_EQ(t.record(addSite(t, std::nullopt, 12, "S2")).parentId(), r1);
    t.setSelectedIndex(r1);  // a region selected: that region
    EXPECT_EQ(t.record(addSite(t, std::nullopt, 13, "S3")).parentId(), r1);
    // Slot 0 given is a region of its own, not "no region".
    EXPECT_EQ(t.record(addSite(t, r0, 14, "S4")).parentId(), r0);

    // S4 lands at slot 5, after R0, R1, S1, S2 and S3 at slots 0 to 4.
    uint32_t s4 = 5;
    EXPECT_EQ(t.record(s4).state(), 5);
    EXPECT_EQ(t.record(s4).failureClass(), 0);
    EXPECT_EQ(logLines.back().text, "Site created!!!");
    EXPECT_EQ(logLines.back().name, "S4");
    EXPECT_EQ(logLines.back().serial, 14);
}

// The callback runs on the placed record before the save, so file type 3 is already at byte 43 of
// that record in the file, and its parent id at byte 8 is 0 for region 0.
TEST_F(SiteTableFile, SiteSettingsAreAppliedBeforeTheSave) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    addRegion(t, "R");
    InitSiteRecord(DeviceType::OrviRc, 9, t.scratch());
    // An empty log path means creation writes no log line.
    t.scratch().setLogFile("");
    uint32_t index = 0;
    ASSERT_TRUE(
        t.CreateSiteRecord(0, index, [](SiteTable& table, uint32_t i) { table.record(i).setFileType(3); }));
    Bytes file = fileBytes();
    ASSERT_EQ(file.size(), 6 + 2 * R);
    EXPECT_EQ(file[6 + R * index + 43], 3);
    EXPECT_EQ(file[6 + R * index + 8], 0);  // parent id: region 0
    EXPECT_TRUE(logLines.empty());          // no log path, no line
}

// With allocation failing, creation succeeds only while the image has spare room; within three
// attempts one must fail and journal the memory error.
TEST_F(SiteTableFile, NoMemoryForANewRecordLeavesTheTable) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    addRegion(t, "R");
    const Bytes before = fileBytes();
    SiteTable::setAllocationFailsForTest(true);
    InitRegionRecord("X", t.scratch());
    uint32_t index = 0;
    // Growth beyond the spare room of the image fails.
    bool placed = true;
    for (int i = 0; i < 3 && placed; ++i) placed = t.CreateRegionRecord(index);
    EXPECT_FALSE(placed);
    EXPECT_NE(journal().find("Can not allocate memory!!!"), std::string::npos);
    SiteTable::setAllocationFailsForTest(false);
    SiteTable again(dir);
    attach(again);
    // A reread table must match the in-memory count, so every record that was placed was also
    // saved.
    again.readFile();
    EXPECT_EQ(again.count(), t.count());
}

// A middle site is removed before saving; the reloaded image must match byte for byte, freed slot
// included, and the file keeps mode 0600.
TEST_F(SiteTableFile, SavedTableReadsBackByteForByte) {
    SiteTable t(dir);
    attach(t);
    t.LoadSiteTable();
    addRegion(t, "R");
    for (uint16_t s = 1; s <= 5; ++s) addSite(t, 0, s, std::string(1, 'S').append(std::to_string(s)));
    t.RemoveRecord(3);
    t.SaveSiteTable();
    SiteTable again(dir);
    attach(again);
    ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
    ASSERT_EQ(again.imageSize(), t.imageSize());
    EXPECT_EQ(std::memcmp(again.image(), t.image(), t.imageSize()), 0);
    EXPECT_EQ(fileMode(), 0600u);
}

// A table that can be read but not written: what loads stays as it is, and
// saves write nothing.
class ReadOnlyTable : public SiteTableFile {
  protected:
    // Builds three records with a writable table, then appends a three-byte tail and writes a
    // stray journal; a read-only start must leave all of these untouched.
    void SetUp() override {
        SiteTableFile::SetUp();
        {
            SiteTable t(dir);
            attach(t);  // the site logs in memory, not in the current directory
            t.LoadSiteTable();
            addRegion(t, "North");
            addSite(t, 0, 11, "A");
            addSite(t, 0, 12, "B");
            t.checkpoint();
        }
        content = fileBytes();
        content.insert(content.end(), {0xEE, 0xEE, 0xEE});  // a tail
        writeFile(content);
        journalPath = path + ".journal";
        // A journal left by a crash waits for a start that can write the table.
        std::ofstream(journalPath, std::ios::binary) << "left by a crash";
        messages.clear();
        logLines.clear();
    }
    // Empty when the load and a save behaved; else what went wrong.
    std::string loadAndSave() {
        // Gathers each failed check by name instead of stopping, so the result can also come back
        // as a string from a child process.
        std::string failures;
        auto check = [&](bool ok, const char* what) {
            if (!ok) failures += std::string(what) + "; ";
        };
        // Inode and mode are taken before the load to show later whether the file was replaced or
        // its mode changed.
        struct stat before {};
        ::stat(path.c_str(), &before);
        std::vector<std::pair<TableSaveResult, std::string>> told;
        SiteTable t(dir);
        attach(t);
        // The observer records each save outcome; the save at the end of loading must be the one
        // reported, refused with the read-only reason.
        t.setSaveObserver([&](TableSaveResult r, const std::string& why) { told.emplace_back(r, why); });
        check(t.LoadSiteTable() == TableLoadResult::Loaded, "loaded");
        check(t.count() == 3 && t.record(1).name() == "A" && t.record(2).name() == "B", "its records");
        check(t.readOnlyReason().find(path) != std::string::npos, "a reason naming the file");
        // The reason is shown once, at load; the later refused save and the in-memory creation add
        // no second message.
        check(messages.size() == 1 && messages[0] == t.readOnlyReason() + "|WARNING", "told at once");
        check(told.size() == 1 && told[0].first == TableSaveResult::ReadOnly &&
                  told[0].second == t.readOnlyReason(),
              "the load's save refused");
        t.record(1).setName("Changed");
        check(t.SaveSiteTable() == TableSaveResult::ReadOnly, "a save refused");
        uint32_t index = 0;
        InitRegionRecord("South", t.scratch());
        check(t.CreateRegionRecord(index), "a region placed in memory");
        check(fileBytes() == content, "the file unchanged");
        struct stat after {};
        ::stat(path.c_str(), &after);
        check(after.st_ino == before.st_ino && after.st_mode == before.st_mode,
              "neither replaced nor made writable");
        check(!std::filesystem::exists(path + ".bad"), "nothing kept aside");
        std::string journalBytes;
        check(readWholeFile(journalPath, journalBytes) && journalBytes == "left by a crash",
              "the journal left alone");
        check(messages.size() == 1, "one message");
        return failures;
    }

    Bytes content;
    std::string journalPath;
};

TEST_F(ReadOnlyTable, AFileOfMode0400LoadsAndIsNeverWritten) {
    // The mode is the operator's choice: root, whom the system lets write it, keeps to it too.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    // An empty string means every check in loadAndSave passed.
    EXPECT_EQ(loadAndSave(), "");
    EXPECT_NE(journal().find("Tavrel.tvc read-only: changes not saved!!!"), std::string::npos);
}

TEST_F(ReadOnlyTable, AnotherOwnersFileLoadsAndIsNeverWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
    // root's file, mode 0644, in a directory others may enter, loaded by "nobody".
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(journalPath.c_str(), 0644), 0);
    // Runs the checks in a child that drops to uid and gid 65534, so the test process keeps root;
    // the child returns "setuid" if the drop fails.
    const std::string failures = runInChildSaying([&](const ChildPause&) {
        return ::setgid(65534) != 0 || ::setuid(65534) != 0 ? std::string("setuid") : loadAndSave();
    });
    if (failures == "setuid") GTEST_SKIP() << "no setuid here";
    EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace tavrel
