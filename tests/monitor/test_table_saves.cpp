// Saves that write what changed: the file after an in-place save equals what a
// whole save writes, a crash at any step of a save loads as before or after,
// saves of one batch are made once, the file stays 0600 and links are refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "monitor/SiteTable.h"
#include "monitor/TableJournal.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;
// One site record's size. The offsets below take the file as a 6-byte header followed by records
// of R bytes, so record i starts at 6 + i * R; record 2, the first site, starts at 6 + 2 * R.
constexpr size_t R = SiteRecord::Size;

// Each test works in a fresh temporary directory of its own, where the table and its journal sit
// under their fixed names; TearDown removes the directory with everything the test left in it.
class TableSaves : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place, which is why the template is a writable
        // std::string and its data() is passed; the directory it made becomes dir.
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_saves_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        path = joinPath(dir, SiteTableFileName);
        journalPath = joinPath(dir, SiteTableJournalName);
    }
    void TearDown() override {
        // Set back to -1 after every test, so a value a test set does not carry into the next one.
        SiteTable::setJournalFailureAfterForTest(-1);
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }

    // The file's bytes as a vector. The table, the journal and the kept .bad and .replaced copies
    // are all compared this way.
    static Bytes read(const std::string& p) {
        std::string s;
        readWholeFile(p, s);
        return Bytes(s.begin(), s.end());
    }
    // Opening with trunc rewrites an existing file in place, so it keeps its inode; the journal
    // cases rely on this to tell a copy from a rename.
    static void write(const std::string& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Reads from bytes in memory as from a file.
    static JournalRead reader(const std::string& bytes) {
        // The string is captured by reference, so it must outlive the returned reader. A read at
        // or past the end gives 0; a read crossing the end gives only what is left, e.g. 10 bytes
        // asked at 25 of a 30-byte string give 5.
        return [&bytes](uint64_t at, uint8_t* out, size_t n) -> size_t {
            if (at >= bytes.size()) return 0;
            const size_t k = std::min<size_t>(n, bytes.size() - static_cast<size_t>(at));
            std::memcpy(out, bytes.data() + at, k);
            return k;
        };
    }
    std::string errorJournal() const {
        std::string s;
        readWholeFile(XH_FilePath(), s);
        return s;
    }
    // lstat reports a link itself, not its target. The mask drops the file type, so an owner-only
    // regular file compares as 0600.
    static unsigned mode(const std::string& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    // The record is built in the table's scratch area first and then placed; ASSERT_TRUE in a void
    // helper only leaves the helper, not the calling test.
    static void addRegion(SiteTable& t, const std::string& name) {
        InitRegionRecord(name, t.scratch());
        uint32_t index = 0;
        ASSERT_TRUE(t.CreateRegionRecord(index));
    }
    static void addSite(SiteTable& t, uint32_t region, uint16_t serial) {
        // A fixed clock, so every site made here is initialised at the same time and tables built
        // twice hold the same bytes.
        SimClock clock(1'800'000'000);
        InitSiteRecord(DeviceType::OrviRc, serial, t.scratch(), NewSiteCredentials{}, clock);
        t.scratch().setName("S" + std::to_string(serial));
        t.scratch().setLogFile("");
        uint32_t index = 0;
        ASSERT_TRUE(t.CreateSiteRecord(region, index));
    }
    // What a whole save leaves: the image over the old file, its tail behind.
    static Bytes wholeSave(const Bytes& oldFile, const SiteTable& t) {
        // Example: an old file of an image of 10 records plus a 100-byte tail, saved with the
        // image unchanged in size, gives the new image followed by those same 100 bytes; an image
        // grown by records over the tail keeps only what lies past its new end.
        Bytes out(t.image(), t.image() + t.imageSize());
        if (oldFile.size() > out.size()) out.insert(out.end(), oldFile.begin() + out.size(), oldFile.end());
        return out;
    }
    // A table of two regions and eight sites on disk, with a tail of 100 bytes.
    void makeTable() {
        // Records 0 and 1 are the regions and 2 to 9 the sites; s % 2 puts serials 1, 3, 5, 7 in
        // region 1 and the even ones in region 0, so count() is 10.
        SiteTable t(dir);
        t.LoadSiteTable();
        addRegion(t, "North");
        addRegion(t, "South");
        for (uint16_t s = 1; s <= 8; ++s) addSite(t, s % 2, s);
        t.checkpoint();
        Bytes file = read(path);
        // The tail bytes 0xC0 onwards lie past the image, so any save that cuts or shifts the file
        // past its last record shows up in the comparisons.
        for (int i = 0; i < 100; ++i) file.push_back(static_cast<uint8_t>(0xC0 + i));
        write(path, file);
    }

    std::string dir, path, journalPath;
};

// Each case loads the table fresh, changes it, saves once and compares the file with wholeSave's
// result. The in-place cases must write fewer than four records of bytes, while changing every
// record must write exactly as many bytes as the old file held, tail included.
TEST_F(TableSaves, AnInPlaceSaveLeavesWhatAWholeSaveWrites) {
    struct Case {
        const char* name;
        std::function<void(SiteTable&)> change;
        bool inPlace;  // written in place, not whole
    };
    const std::vector<Case> cases = {
        {"one field of one record", [](SiteTable& t) { t.record(3).setLastCallTime(123456); }, true},
        {"the last byte of the last record", [](SiteTable& t) { t.record(9).setByteAt(R - 1, 0x7E); }, true},
        {"a reserved header byte",
         [](SiteTable& t) {
             SiteTableHeader h = t.header();
             h.bytes[4] = 0x44;
             t.setHeader(h);
         },
         true},
        {"three records apart and together",
         [](SiteTable& t) {
             t.record(1).setName("One");
             t.record(5).setName("Five");
             t.record(6).setName("Six");
         },
         true},
        {"a record freed", [](SiteTable& t) { t.RemoveRecord(4); }, true},
        {"records appended over the tail",
         [](SiteTable& t) {
             // The batch makes the region and the site one save; the new region is record 10,
             // which is why the site is placed under region 10.
             SiteTable::SaveBatch batch(t);
             addRegion(t, "East");
             addSite(t, 10, 20);
         },
         true},
        {"every record",
         [](SiteTable& t) {
             for (uint32_t i = 0; i < t.count(); ++i) t.record(i).setDialAttempts(3);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable();
        const Bytes before = read(path);
        SiteTable t(dir);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        ASSERT_EQ(read(path), before);  // loading writes nothing
        const uint64_t saves = t.savesWritten();
        c.change(t);
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        EXPECT_EQ(read(path), wholeSave(before, t));
        if (c.inPlace)
            EXPECT_LT(t.lastSaveBytes(), 4 * R);
        else
            EXPECT_EQ(t.lastSaveBytes(), before.size());
        // One save per case, including the batch that added two records.
        EXPECT_EQ(t.savesWritten(), saves + 1);

        SiteTable again(dir);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        ASSERT_EQ(again.imageSize(), t.imageSize());
        EXPECT_EQ(std::memcmp(again.image(), t.image(), t.imageSize()), 0);
        // Removed so that makeTable in the next case starts from nothing.
        std::filesystem::remove(path);
        std::filesystem::remove(journalPath);
    }
}

// The moments of one save, rebuilt on disk from its before and after: the
// journal cut anywhere, the table written partly or not at all.
TEST_F(TableSaves, ACrashAtAnyStepOfASaveLoadsAsBeforeOrAfter) {
    makeTable();
    Bytes before, after, entry;
    {
        // The changes reach across record 2, from offset 12 on in steps of 1000, and into record
        // 7, so the journal entry must carry both records and be longer than 2 * R.
        SiteTable t(dir);
        t.LoadSiteTable();
        before = read(path);
        t.record(2).setName("Changed");
        for (size_t at = 12; at < R - 40; at += 1000) t.record(2).setByteAt(at, 0x5A);  // all through
        t.record(7).setLastCallTime(42);
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        after = read(path);
        entry = read(journalPath);
        ASSERT_GT(entry.size(), 2 * R);
        // Destroyed without its checkpoint, as a killed process would be.
        ::unlink(journalPath.c_str());
    }
    // Guards the cases below: with no change, every case would pass whether replay happened or
    // not.
    ASSERT_NE(before, after);
    // The first changed record torn where a kill or a power loss tears a write:
    // at a page or a sector of the file.
    auto tornAt = [&](size_t boundary) {
        Bytes b = before;
        const size_t from = 6 + 2 * R;
        // from is the start of record 2, and to rounds from + R / 2 down to a multiple of the
        // boundary. Example: if from + R / 2 were 10000, a boundary of 4096 gives 8192, so after
        // bytes from 8192 on stay as before.
        const size_t to = (from + R / 2) / boundary * boundary;
        std::memcpy(b.data() + from, after.data() + from, to - from);
        return b;
    };
    struct Case {
        const char* name;
        Bytes table;
        size_t journalBytes;
        bool expectAfter;
    };
    const std::vector<Case> cases = {
        {"nothing written yet", before, 0, false},
        {"journal header torn", before, 20, false},
        {"journal cut inside the pieces", before, entry.size() / 2, false},
        {"journal without its last byte", before, entry.size() - 1, false},
        {"journal complete, table untouched", before, entry.size(), true},
        {"journal complete, a record torn at a page", tornAt(4096), entry.size(), true},
        {"journal complete, a record torn at a sector", tornAt(512), entry.size(), true},
        {"journal complete, table written", after, entry.size(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In place, so the file keeps the inode the entry names.
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, c.table.data(), c.table.size(), 0), static_cast<ssize_t>(c.table.size()));
        ::close(fd);
        // The journal cut to its first journalBytes bytes, which is how far the crashed save got.
        write(journalPath, Bytes(entry.begin(), entry.begin() + static_cast<long>(c.journalBytes)));

        SiteTable t(dir);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        EXPECT_EQ(read(path), c.expectAfter ? after : before);
        // After the load the journal is emptied to zero bytes rather than removed.
        EXPECT_EQ(std::filesystem::file_size(journalPath), 0u);
        // The next save works from there.
        t.record(5).setName("Next");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        SiteTable again(dir);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(again.record(5).name(), "Next");
        // S1 is the name addSite gave record 2, the site of serial 1, so it shows the table as it
        // was before the crashed save.
        EXPECT_EQ(again.record(2).name(), c.expectAfter ? "Changed" : "S1");
    }
}

TEST_F(TableSaves, BytesWrittenAsTheyWereAreNoChangeAfterALoadOrAWholeSave) {
    struct Writer {
        const char* name;
        // Each writer stores the bytes a record already holds, through a different path.
        std::function<void(SiteTable&)> rewrite;  // every record, each with its own bytes
    };
    const std::vector<Writer> writers = {
        // As the walk of the scheduler writes the unread mark back.
        {"through a field",
         [](SiteTable& t) {
             for (uint32_t i = 0; i < t.count(); ++i) t.record(i).setState(t.record(i).state());
         }},
        // As a dialog copies its record back on OK.
        {"the whole record",
         [](SiteTable& t) {
             for (uint32_t i = 0; i < t.count(); ++i) {
                 SiteRecord copy;
                 copy.copyFrom(t.record(i).data());
                 t.record(i).copyFrom(copy.data());
             }
         }},
    };
    // Both a table just loaded and one just saved whole must know what the file holds, or these
    // rewrites would count as changes.
    for (bool afterWholeSave : {false, true}) {
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(afterWholeSave ? "after a whole save, " : "after a load, ") + w.name);
            makeTable();
            SiteTable t(dir);
            ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
            if (afterWholeSave) {
                // Changing every record forces a whole save, which the next assert checks by the
                // size written.
                for (uint32_t i = 0; i < t.count(); ++i) t.record(i).setDialAttempts(4);
                ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
                ASSERT_EQ(t.lastSaveBytes(), read(path).size());
            }
            const Bytes before = read(path);
            const uint64_t saves = t.savesWritten();
            w.rewrite(t);
            ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
            // Unchanged bytes do not count as a save, even when written through the whole record.
            EXPECT_EQ(t.savesWritten(), saves);  // nothing to write
            EXPECT_EQ(read(path), before);

            // A pass of them, then one real change: that record alone.
            w.rewrite(t);
            t.record(6).setState(3);
            ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
            // After a full pass of rewrites, a single real change writes exactly one record, not
            // the rest.
            EXPECT_EQ(t.lastSaveBytes(), R);
            EXPECT_EQ(t.savesWritten(), saves + 1);
            EXPECT_EQ(read(path), wholeSave(before, t));
            std::filesystem::remove(path);
            std::filesystem::remove(journalPath);
        }
    }
}

// A journal left by a crashed run, and a backup put back over the table
// before the next start.
TEST_F(TableSaves, AJournalIsReplayedOnlyOntoTheBytesItWasMadeFor) {
    makeTable();
    const Bytes made = read(path);
    Bytes backup;
    Bytes entry;
    {
        SiteTable t(dir);
        t.LoadSiteTable();
        t.record(2).setName("Backed up");
        t.record(7).setLastCallTime(7);
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        t.checkpoint();
        // After the checkpoint the file holds this save, so the copy taken here stands for a
        // backup of a table that later saves changed.
        backup = read(path);  // the operator's backup
        t.record(2).setName("Saved since");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        t.checkpoint();
        t.record(2).setName("Crashed run");
        t.record(7).setLastCallTime(8);
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        // This entry was made for the file as it stood after the save of "Saved since", not for
        // the backup or for the first version.
        entry = read(journalPath);
        ASSERT_GT(entry.size(), 2 * R);
        ::unlink(journalPath.c_str());  // killed: the journal stays
    }
    const std::string bad = journalPath + ".bad";
    struct Case {
        const char* name;
        std::function<void()> restore;
        const char* why;
    };
    const std::vector<Case> cases = {
        // cp backup Tavrel.tvc: the same inode
        {"copied over the table", [&] { write(path, backup); },
         "Journal does not fit the table: kept as .bad!!!"},
        {"an older backup copied over the table", [&] { write(path, made); },
         "Journal does not fit the table: kept as .bad!!!"},
        // made before the old one goes, so that it cannot reuse the inode number
        {"renamed over the table",
         [&] {
             // The new file exists before the rename drops the old one, so it cannot get the old
             // inode number and the entry names another file.
             write(path + ".new", backup);
             std::filesystem::rename(path + ".new", path);
         },
         "Journal for another file: kept as .bad!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.restore();
        const Bytes restored = read(path);
        write(journalPath, entry);
        // The error journal is removed, so the find below sees only what this load wrote.
        std::filesystem::remove(XH_FilePath());

        SiteTable t(dir);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        // Nothing of the crashed run is applied to a table the entry does not fit; the restored
        // bytes stand as they are.
        EXPECT_EQ(t.replayedEntries(), 0u);
        EXPECT_EQ(read(path), restored);
        EXPECT_NE(t.record(2).name(), "Crashed run");
        EXPECT_EQ(read(bad), entry);  // kept whole
        // The journal is moved aside to .bad rather than emptied, in contrast to a journal that
        // was replayed.
        EXPECT_FALSE(std::filesystem::exists(journalPath));
        EXPECT_NE(errorJournal().find(c.why), std::string::npos);
        // Saving works on from the restored table.
        t.record(3).setName("Next");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        SiteTable again(dir);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(again.record(3).name(), "Next");
        // Record 2 keeps whatever the restored file held, and the new save writes it back
        // unchanged.
        EXPECT_EQ(again.record(2).name(), t.record(2).name());
        std::filesystem::remove(bad);
    }
}

// Entries of several saves, whose pieces begin and end at other records: after
// a power loss the table may hold any of the versions they wrote, in any unit;
// each is replayed to the last.
TEST_F(TableSaves, EntriesOfSeveralSavesReplayOverAnyOfTheirVersions) {
    makeTable();
    std::vector<Bytes> versions{read(path)};
    Bytes entries;
    {
        SiteTable t(dir);
        t.LoadSiteTable();
        struct Save {
            char mark;
            std::vector<uint32_t> records;
        };
        // F changes record 3; S changes 2, 3 and 5; T changes 3 and 4; L changes 2. The pieces of
        // different saves therefore start and end at different records.
        for (const Save& save : {Save{'F', {3}}, Save{'S', {2, 3, 5}}, Save{'T', {3, 4}}, Save{'L', {2}}}) {
            for (uint32_t slot : save.records) {
                t.record(slot).setName(std::string(1, save.mark));
                // A mark every 4000 bytes from offset 12 on, so each changed record differs across
                // its length and not only in its name.
                for (size_t at = 12; at < R - 40; at += 4000)
                    t.record(slot).setByteAt(at, static_cast<uint8_t>(save.mark));
            }
            ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
            versions.push_back(read(path));
        }
        entries = read(journalPath);
        ::unlink(journalPath.c_str());
    }
    const Bytes last = versions.back();
    auto mix = [&](const Bytes& a, const Bytes& b) {
        // Pages at 0, 8192, 16384 and on come from b, the ones between from a; a last page shorter
        // than 4096 bytes stays from a.
        Bytes m = a;  // every other page from b
        for (size_t at = 0; at + 4096 <= m.size(); at += 8192)
            std::memcpy(m.data() + at, b.data() + at, 4096);
        return m;
    };
    // Each version alone, plus tables mixing versions page by page, as a power loss between pages
    // of different saves would leave them.
    const std::vector<Bytes> states = {versions[0],
                                       versions[1],
                                       versions[2],
                                       versions[3],
                                       last,
                                       mix(versions[0], last),
                                       mix(versions[2], versions[1]),
                                       mix(versions[3], versions[0])};
    for (size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        write(path, states[i]);
        write(journalPath, entries);
        SiteTable t(dir);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        // All four entries are replayed whichever state the table is in, and every state ends as
        // the last version.
        EXPECT_EQ(t.replayedEntries(), 4u);
        EXPECT_EQ(read(path), last);
        EXPECT_FALSE(std::filesystem::exists(journalPath + ".bad"));
    }
}

TEST_F(TableSaves, AJournalThatIsNoSavesIsKeptAsideUnread) {
    makeTable();
    const Bytes table = read(path);
    const std::string bad = journalPath + ".bad";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;  // nullptr: nothing to keep, the journal is emptied
    };
    const std::vector<Case> cases = {
        // A sparse file: no disk space, but every start read it whole.
        {"64 GiB",
         [&] {
             // truncate grows the empty file to 64 GiB of holes, so it needs no disk space.
             write(journalPath, {});
             ASSERT_EQ(::truncate(journalPath.c_str(), off_t{64} << 30), 0);
         },
         "Journal too large: kept as .bad!!!"},
        {"just past its limit",
         [&] {
             write(journalPath, {});
             // One byte over the limit is enough to set the journal aside.
             ASSERT_EQ(::truncate(journalPath.c_str(), static_cast<off_t>(JournalSizeLimit + 1)), 0);
         },
         "Journal too large: kept as .bad!!!"},
        {"of the format before",
         [&] {
             // 200 zero bytes headed by the tag of the older format.
             Bytes b(200, 0);
             std::memcpy(b.data(), "TVJ1", 4);
             write(journalPath, b);
         },
         "Journal of an older version: kept as .bad!!!"},
        // An entry head that claims more than the journal holds is a torn one.
        {"a head claiming 4 GiB",
         [&] {
             std::string e =
                 encodeJournalEntry(1, 1, JournalIdentity{}, {{0, table.data(), 6}},
                                    std::string_view(reinterpret_cast<const char*>(table.data()), 6));
             // The eight bytes from offset 52 are the entry's body length; with byte 4 set to 1, a
             // little-endian length reads 2^32, the 4 GiB of the case name.
             for (int i = 0; i < 8; ++i) e[52 + i] = static_cast<char>(i == 4 ? 1 : 0);  // its body length
             write(journalPath, Bytes(e.begin(), e.end()));
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto size = std::filesystem::file_size(journalPath);
        std::filesystem::remove(XH_FilePath());
        {
            SiteTable t(dir);
            ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
            // The table loads as makeTable left it, two regions and eight sites, with nothing
            // replayed.
            EXPECT_EQ(t.count(), 10u);
            EXPECT_EQ(t.replayedEntries(), 0u);
            t.record(4).setName("Saved after");
            ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
            // Setting a journal aside does not force the next save to be whole; one changed record
            // still writes R bytes.
            EXPECT_EQ(t.lastSaveBytes(), R);
        }
        if (c.why) {
            // The .bad copy has the journal's full size, 64 GiB in the sparse case, since
            // file_size reports the length, not the space used.
            EXPECT_EQ(std::filesystem::file_size(bad), size);
            EXPECT_NE(errorJournal().find(c.why), std::string::npos);
        } else {
            // A torn head is no entry: nothing is kept aside and the journal is just emptied.
            EXPECT_FALSE(std::filesystem::exists(bad));
        }
        EXPECT_EQ(std::filesystem::file_size(journalPath), 0u);
        SiteTable again(dir);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(again.record(4).name(), "Saved after");
        std::filesystem::remove(bad);
        // The table's original bytes are put back so the next case starts from the same file.
        write(path, table);
    }
}

TEST_F(TableSaves, ATableChangedBehindTheProgramIsKeptBeforeItIsWritten) {
    // Another table: three regions.
    Bytes other;
    {
        const std::string elsewhere = joinPath(dir, "other");
        std::filesystem::create_directory(elsewhere);
        // Built in a separate directory and then deleted, so only its bytes remain: a header and
        // three regions, 6 + 3 * R bytes, shorter than the table with its tail.
        SiteTable o(elsewhere);
        o.LoadSiteTable();
        for (const char* name : {"Other 1", "Other 2", "Other 3"}) addRegion(o, name);
        o.checkpoint();
        other = read(o.path());
        std::filesystem::remove_all(elsewhere);
    }
    auto inPlace = [&](const Bytes& bytes) {  // cp other Tavrel.tvc
        // O_TRUNC on an existing path changes only the contents and keeps the inode, as cp does.
        int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes& current)> replace;  // what then stands in the file
    };
    const std::vector<Case> cases = {
        {"copied over, shorter",
         [&](const Bytes&) {
             inPlace(other);
             return other;
         }},
        {"copied over, longer",
         [&](const Bytes& current) {
             Bytes longer = current;  // a table of more sites
             // The current file followed by the other table's records, its 6-byte header left out.
             longer.insert(longer.end(), other.begin() + 6, other.end());
             inPlace(longer);
             return longer;
         }},
        // cp -p of a backup of the same size: only the time of change tells it
        {"copied over, the same size",
         [&](const Bytes& current) {
             Bytes same = current;
             // Writes "Restored" with its terminating NUL, nine bytes, into the name of record 2,
             // so the file keeps its size.
             std::memcpy(same.data() + 6 + 2 * R + SiteRecordLayout::Name.offset, "Restored", 9);
             inPlace(same);
             // Access time is left as it is and modification time is set to a fixed earlier value,
             // as cp -p carries over a backup's times.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
             EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
             return same;
         }},
        {"renamed over",
         [&](const Bytes&) {
             write(path + ".new", other);
             std::filesystem::rename(path + ".new", path);
             return other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable();
        SiteTable t(dir);
        std::vector<std::string> messages;
        t.setMessageBox([&](const std::string& text, const std::string&) { messages.push_back(text); });
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        t.record(3).setName("Before");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        // The save of "Before" comes first, so the table knows the file it wrote; replace then
        // changes that file behind it.
        const Bytes replacement = c.replace(read(path));
        std::filesystem::remove(XH_FilePath());

        // This save finds the file changed, keeps it whole as .replaced, tells the user once, and
        // writes the table alone in its place.
        t.record(4).setName("After");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        const std::string kept = path + ".replaced";
        EXPECT_EQ(t.replacedCopyPath(), kept);
        EXPECT_EQ(read(kept), replacement);
        EXPECT_EQ(mode(kept), 0600u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(kept), std::string::npos);
        EXPECT_NE(errorJournal().find("Tavrel.tvc replaced: kept as .replaced!!!"), std::string::npos);
        // The table alone, nothing of the other one mixed in.
        EXPECT_EQ(read(path), Bytes(t.image(), t.image() + t.imageSize()));

        // From then on it is the table's file again: saves in place, no message.
        t.record(5).setName("Later");
        // Once the table has written the file whole, the file is its own again: one change writes
        // R bytes and no new message appears.
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        EXPECT_EQ(t.lastSaveBytes(), R);
        EXPECT_EQ(messages.size(), 1u);
        SiteTable again(dir);
        ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(again.record(4).name(), "After");
        EXPECT_EQ(again.record(5).name(), "Later");
        std::filesystem::remove(kept);
        std::filesystem::remove(path);
        std::filesystem::remove(journalPath);
    }
}

TEST_F(TableSaves, JournalEntriesCountUpWithinOneRun) {
    // Pieces where saves put them: the header, whole records.
    const Bytes a(6, 0xAA), b(R, 0xBB);
    const JournalIdentity id{1, 2};
    // e1 is run 9, sequence 1, with the header as its one piece; e2 is run 9, sequence 2, with two
    // pieces, a record at offset 6 and the header.
    const std::string e1 = encodeJournalEntry(9, 1, id, {{0, a.data(), 6}});
    const std::string e2 = encodeJournalEntry(9, 2, id, {{6, b.data(), R}, {0, b.data(), 6}});
    struct Case {
        const char* name;
        std::string bytes;
        size_t entries, pieces;
    };
    const std::vector<Case> cases = {
        {"two in a row", e1 + e2, 2, 3},
        {"a repeated sequence number", e1 + e1, 1, 1},
        {"another run", e1 + encodeJournalEntry(8, 2, id, {{0, a.data(), 6}}), 1, 1},
        {"another file", e1 + encodeJournalEntry(9, 2, JournalIdentity{1, 3}, {{0, a.data(), 6}}), 1, 1},
        {"stale bytes behind", e1 + std::string(30, '\0'), 1, 1},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JournalScan p = scanJournal(reader(c.bytes), c.bytes.size());
        EXPECT_EQ(p.state, JournalState::Usable);
        EXPECT_EQ(p.entries, c.entries);
        EXPECT_EQ(p.pieces.size(), c.pieces);
    }
    // The CRC of the usual nine-digit check string, which fixes the CRC's parameters; a change to
    // them shows here.
    EXPECT_EQ(Crc64Update(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0x995DC9BBDF1939FAULL);
}

TEST_F(TableSaves, SavesOfABatchAreMadeOnceAtItsEnd) {
    SiteTable t(dir);
    t.LoadSiteTable();
    addRegion(t, "North");
    const uint64_t start = t.savesWritten();
    {
        // Saves asked for inside a batch are held back; until a batch ends, the count of saves
        // does not move.
        SiteTable::SaveBatch tick(t);
        t.record(0).setName("A");
        t.SaveSiteTable();
        t.record(0).setState(3);
        t.SaveSiteTable();
        EXPECT_EQ(t.savesWritten(), start);
        {
            SiteTable::SaveBatch event(t);
            // The inner batch's end writes everything pending, the outer batch's name and state
            // changes too, in one save.
            addSite(t, 0, 5);  // places and saves
            t.SaveSiteTable();
        }
        // The inner batch saved everything pending, once.
        EXPECT_EQ(t.savesWritten(), start + 1);
        // A header, one region and one site: 6 + 2 * R bytes.
        EXPECT_EQ(read(path).size(), 6 + 2 * R);
        t.SaveSiteTable();  // nothing changed since
    }
    // The outer batch's end has nothing new to write, so the count stays at one.
    EXPECT_EQ(t.savesWritten(), start + 1);
    {
        SiteTable::SaveBatch tick(t);
        t.record(1).setDialAttempts(2);
        t.SaveSiteTable();
        EXPECT_TRUE(t.savePending());
        // Writes the pending save at once, inside the batch; the batch's end then has nothing left
        // to write.
        t.flushPendingSave();  // before a blocking wait
        EXPECT_EQ(t.savesWritten(), start + 2);
    }
    EXPECT_EQ(t.savesWritten(), start + 2);
    // Bytes written again as they were saved make no save.
    t.record(1).setDialAttempts(2);
    t.record(0).setName("A");
    EXPECT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
    EXPECT_EQ(t.savesWritten(), start + 2);
    SiteTable again(dir);
    again.readFile();
    // The state set before the inner batch reached the file through that batch's single save.
    EXPECT_EQ(again.record(0).state(), 3);
    EXPECT_EQ(again.record(1).dialAttempts(), 2);
}

TEST_F(TableSaves, TheTableAndItsJournalAreOwnerOnlyAfterEverySave) {
    struct Case {
        const char* name;
        std::function<void(SiteTable&)> change;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](SiteTable&) {}},
        {"one record, in place", [](SiteTable& t) { t.record(1).setName("X"); }},
        {"every record, whole",
         [](SiteTable& t) {
             for (uint32_t i = 0; i < t.count(); ++i) t.record(i).setName("Y");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTable();
        {
            SiteTable t(dir);
            t.LoadSiteTable();
            t.record(3).setName("journal");
            t.SaveSiteTable();  // the journal exists
        }
        // Wider modes set from outside before loading; every kind of save must bring both files
        // back to owner-only.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(journalPath.c_str(), 0666), 0);
        SiteTable t(dir);
        ASSERT_EQ(t.readFile(), TableLoadResult::Loaded);
        c.change(t);
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        EXPECT_EQ(mode(path), 0600u);
        // Only an in-place save writes through the journal, so one is made before the journal's
        // mode is checked.
        t.record(2).setName("Z");  // a save in place touches the journal
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        EXPECT_EQ(mode(journalPath), 0600u);
        std::filesystem::remove(path);
        std::filesystem::remove(journalPath);
    }
}

TEST_F(TableSaves, LinksAreNotFollowedWhereTheTableIsWritten) {
    const std::string elsewhere = joinPath(dir, "elsewhere");
    std::filesystem::create_directory(elsewhere);
    const std::string target = joinPath(elsewhere, "chosen");
    struct Case {
        const char* name;
        bool targetExists;
    };
    for (const Case& c : {Case{"dangling link", false}, Case{"link to a file", true}}) {
        SCOPED_TRACE(c.name);
        if (c.targetExists) write(target, Bytes{1, 2, 3});
        // The table's own name is made a link, pointing either nowhere or at an existing file
        // elsewhere.
        std::filesystem::create_symlink(target, path);
        std::vector<std::string> messages;
        {
            SiteTable t(dir);
            t.setMessageBox([&](const std::string& text, const std::string&) { messages.push_back(text); });
            EXPECT_EQ(t.LoadSiteTable(), TableLoadResult::CannotOpen);
            // A change after the failed load causes a save; the checks after the block show it
            // neither created the target nor changed it.
            addRegion(t, "North");
        }
        EXPECT_EQ(std::filesystem::exists(target), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(read(target), (Bytes{1, 2, 3}));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_FALSE(messages.empty());
        // The first message the user sees is the cannot-open text, with the refused link logged in
        // the error journal.
        EXPECT_EQ(messages.front(), CannotOpenFileText);
        EXPECT_NE(errorJournal().find("Link not followed: Tavrel.tvc!!!"), std::string::npos);
        std::filesystem::remove(path);
        std::filesystem::remove(target);
    }

    // A journal that is a link is never written through; the saves are whole.
    std::filesystem::create_symlink(target, journalPath);
    {
        SiteTable t(dir);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        addRegion(t, "North");
        addRegion(t, "South");
        addRegion(t, "East");
        t.record(1).setName("West");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        // With the journal refused, even a one-record change is written whole, and the link's
        // target is never created.
        EXPECT_EQ(t.lastSaveBytes(), t.imageSize());
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_NE(errorJournal().find("Link not followed: Tavrel.tvc.journal!!!"), std::string::npos);
    SiteTable back(dir);
    ASSERT_EQ(back.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(back.record(1).name(), "West");
    std::filesystem::remove(journalPath);

    // A directory that is a link (a data directory on another disk) works.
    const std::string linked = joinPath(dir, "linked");
    std::filesystem::create_directory_symlink(elsewhere, linked);
    {
        // Only the directory is a link; the table and journal inside it are plain files, so saves
        // go in place and land in the target directory.
        SiteTable t(linked);
        ASSERT_EQ(t.LoadSiteTable(), TableLoadResult::Loaded);
        addRegion(t, "North");
        addRegion(t, "South");
        t.record(0).setName("Moved");
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        EXPECT_LT(t.lastSaveBytes(), t.imageSize());
    }
    SiteTable there(elsewhere);
    ASSERT_EQ(there.readFile(), TableLoadResult::Loaded);
    ASSERT_EQ(there.count(), 2u);
    EXPECT_EQ(there.record(0).name(), "Moved");
}

}  // namespace
}  // namespace tavrel
