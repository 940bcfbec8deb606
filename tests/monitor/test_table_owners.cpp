// The site table and its journal in a folder other users may write: a file
// that is not this user's alone (another user's, or one others may write) is
// never written in place nor replayed, at the start or swapped in before a
// save, and the operator is told. A journal this user cannot read leaves the
// table and itself aside for a start that can mend the table. Run as root: the
// files are given to other users, and the program side runs in a child that
// has become a third one.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "support/OtherUsers.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::imageOf;
using test::readBytes;
using test::writeBytes;
using ::testing::HasSubstr;
constexpr size_t R = SiteRecord::Size;

// The user the program runs as, and another one.
constexpr uid_t Ours = test::ProgramUid;
constexpr uid_t Other = test::OtherUid;

// What a descriptor still reads, whatever name the file has now.
Bytes readFd(int fd) {
    Bytes out;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

struct stat statOf(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// Whose a file is and who may write it.
struct Owner {
    const char* name;
    uid_t uid;
    unsigned mode;
    bool ours() const { return uid == Ours && (mode & 022) == 0; }
};

const std::vector<Owner>& owners() {
    static const std::vector<Owner> all = {
        {"ours", Ours, 0600},
        {"another user's", Other, 0666},
        {"another user's, read-only", Other, 0444},
        {"ours, writable by others", Ours, 0666},
        {"ours, writable by the group", Ours, 0620},
    };
    return all;
}

void give(const std::string& p, const Owner& o) {
    ASSERT_EQ(::chown(p.c_str(), o.uid, o.uid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), o.mode), 0) << p;
}

// Failures collected in the child, where no assertion may end the test.
struct Said {
    std::string text;
    void check(bool ok, const std::string& what) {
        if (!ok) text += what + "; ";
    }
};

class TableOwners : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::canActAsOtherUsers()) GTEST_SKIP() << "giving files to other users needs root";
        std::string t = (fs::temp_directory_path() / "tavrel_table_owners_XXXXXX").string();
        root = ::mkdtemp(t.data());
        ::chmod(root.c_str(), 0755);
        dir = root + "/shared";
        fs::create_directories(dir);
        // A folder every user may write, as a shared data folder is.
        ::chmod(dir.c_str(), 0777);
        fs::create_directories(root + "/xh");
        ::chmod((root + "/xh").c_str(), 0777);
        fs::create_directories(root + "/xh-root");
        XH_SetDirectory(root + "/xh-root");
        path = joinPath(dir, SiteTableFileName);
        journal = joinPath(dir, SiteTableJournalName);
    }
    void TearDown() override {
        XH_SetDirectory("");
        if (!root.empty()) fs::remove_all(root);
    }

    // A region and three sites, ours, synced, no journal; the second site's password is a secret.
    void makeTable() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0777);
        {
            SiteTable t(dir);
            t.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
            t.LoadSiteTable();
            InitRegionRecord("North", t.scratch());
            uint32_t index = 0;
            ASSERT_TRUE(t.CreateRegionRecord(index));
            SimClock clock(1'800'000'000);
            for (uint16_t serial = 1; serial <= 3; ++serial) {
                InitSiteRecord(DeviceType::OrviRc, serial, t.scratch(), NewSiteCredentials{}, clock);
                t.scratch().setLogFile("");
                ASSERT_TRUE(t.CreateSiteRecord(0, index));
            }
            t.record(2).setPassword(0, "Secret12");
            ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
            t.checkpoint();
        }
        fs::remove(journal);
        give(path, owners()[0]);
        before = readBytes(path);
    }
    // An entry made for the table as it stands, as a crash leaves it or someone writes it:
    // site 1 renamed "Injected", its phone number 0900123456789.
    Bytes injectedEntry() {
        SiteTable t(dir);
        EXPECT_EQ(t.readFile(), TableLoadResult::Loaded);
        t.record(1).setName("Injected");
        t.record(1).setPhoneNumber("0900123456789");
        const struct stat st = statOf(path);
        const std::vector<JournalPiece> pieces = {{6 + R, t.image() + 6 + R, static_cast<uint32_t>(R)}};
        return encodeJournalEntry(99, 1, JournalIdentity{st.st_dev, st.st_ino}, pieces, before);
    }

    // The program's side, as the user Ours: a table with its boxes collected.
    std::unique_ptr<SiteTable> open() {
        auto t = std::make_unique<SiteTable>(dir);
        t->setMessageBox([this](const std::string& text, const std::string&) { boxes.push_back(text); });
        t->setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        return t;
    }
    std::string boxesSaid() const {
        std::string all;
        for (const std::string& b : boxes) all += b + "\n";
        return all;
    }
    // Runs body as the user Ours; where it calls pause, the parent runs between.
    std::string asOurUser(const std::function<void(Said&, const ChildPause& pause)>& body,
                          const std::function<void()>& between = {}) {
        return runInChildSaying(
            [&](const ChildPause& pause) {
                if (::setgroups(0, nullptr) != 0 ||
                    ::setresgid(test::ProgramGid, test::ProgramGid, test::ProgramGid) != 0 ||
                    ::setresuid(Ours, Ours, Ours) != 0)
                    return std::string("could not become another user");
                XH_SetDirectory(root + "/xh");
                Said s;
                body(s, pause);
                return s.text;
            },
            between);
    }

    std::string root, dir, path, journal;
    Bytes before;
    std::vector<std::string> boxes;
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the start says of a file that is not ours alone.
std::string notOursWords(const Owner& o) {
    return o.uid == Ours ? "can be written by other users" : "belongs to another user";
}

// A journal at the start is replayed only when it is ours alone. One of another
// user's, or one others may write, is set aside unread (also when its owner made
// it read-only), said, and the next saves go into a new journal of our own.
TEST_F(TableOwners, AJournalNotOursAloneIsSetAsideUnreadAtTheStart) {
    for (const bool empty : {false, true}) {
        for (const Owner& o : owners()) {
            SCOPED_TRACE(std::string(o.name) + (empty ? ", empty" : ", with an entry"));
            makeTable();
            const Bytes entry = empty ? Bytes() : injectedEntry();
            writeBytes(journal, entry);
            give(journal, o);
            const struct stat planted = statOf(journal);
            const bool replays = o.ours() && !empty;
            const std::string said = asOurUser([&](Said& s, const ChildPause&) {
                {
                    auto t = open();
                    s.check(t->LoadSiteTable() == TableLoadResult::Loaded, "loaded");
                    s.check((t->record(1).name() == "Injected") == replays, "replayed as it should");
                    s.check(has(boxesSaid(), notOursWords(o)) == !o.ours(), "told: " + boxesSaid());
                    t->record(3).setLastCallTime(77);
                    s.check(t->SaveSiteTable() == TableSaveResult::Saved, "saved");
                    s.check(t->lastSaveBytes() == R, "saved in place");
                    const struct stat now = statOf(journal);
                    s.check(now.st_uid == Ours && (now.st_mode & 07777) == 0600, "the journal is ours alone");
                    s.check((now.st_ino == planted.st_ino) == o.ours(), "a journal of our own");
                }
                auto again = open();
                s.check(again->readFile() == TableLoadResult::Loaded, "loaded again");
                s.check((again->record(1).name() == "Injected") == replays, "the next start");
                s.check(again->record(1).phoneNumber() != "0900123456789" || replays, "no injected phone");
                s.check(again->record(3).lastCallTime() == 77, "the save");
            });
            EXPECT_EQ(said, "");
            if (!o.ours()) {
                // Set aside whole: the other file keeps its bytes, its owner and its inode.
                EXPECT_TRUE(readBytes(journal + ".bad") == entry) << "the other user's journal was changed";
                EXPECT_EQ(statOf(journal + ".bad").st_ino, planted.st_ino);
                EXPECT_EQ(statOf(journal + ".bad").st_uid, o.uid);
            }
        }
    }
}

// A table at the start that is not ours alone is loaded, never written in
// place: its first save puts a file of our own under the name, and the file
// that stood there keeps its bytes, so its owner reads none of our saves.
TEST_F(TableOwners, ATableNotOursAloneIsNeverWrittenInPlace) {
    for (const Owner& o : owners()) {
        if (o.mode == 0444) continue;  // one we cannot write loads read-only (test_site_table)
        SCOPED_TRACE(o.name);
        makeTable();
        give(path, o);
        const int held = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        const struct stat planted = statOf(path);
        const std::string said = asOurUser([&](Said& s, const ChildPause&) {
            auto t = open();
            s.check(t->LoadSiteTable() == TableLoadResult::Loaded, "loaded");
            s.check(t->count() == 4 && t->record(2).password(0) == "Secret12", "its records");
            s.check(has(boxesSaid(), notOursWords(o)) == !o.ours(), "told: " + boxesSaid());
            t->record(2).setPassword(0, "Newpass9");
            s.check(t->SaveSiteTable() == TableSaveResult::Saved, "saved");
            s.check((t->lastSaveBytes() == R) == o.ours(), "in place only when ours");
            const struct stat now = statOf(path);
            s.check(now.st_uid == Ours && (now.st_mode & 07777) == 0600, "the table is ours alone");
            s.check((now.st_ino == planted.st_ino) == o.ours(), "a file of our own");
        });
        EXPECT_EQ(said, "");
        if (!o.ours()) {
            EXPECT_TRUE(readFd(held) == before) << "the other file was written";
        }
        ::close(held);
        EXPECT_FALSE(has(readBytes(path), "Secret12"));
    }
}

// The same for a file that becomes another user's, or writable by others,
// while the program runs: the next save looks at what it opened and writes
// neither the table nor the journal in place. The journal's earlier entries
// are in the table before it is set aside.
TEST_F(TableOwners, AFileSwappedInBeforeASaveIsNotWrittenInPlace) {
    for (const bool table : {true, false}) {
        for (const Owner& o : owners()) {
            if (o.mode == 0444) continue;
            SCOPED_TRACE(std::string(table ? "table " : "journal ") + o.name);
            makeTable();
            const std::string& swapped = table ? path : journal;
            int held = -1;
            Bytes atSwap;
            const std::string said = asOurUser(
                [&](Said& s, const ChildPause& pause) {
                    {
                        auto t = open();
                        s.check(t->LoadSiteTable() == TableLoadResult::Loaded, "loaded");
                        t->record(1).setLastCallTime(11);
                        s.check(t->SaveSiteTable() == TableSaveResult::Saved && t->lastSaveBytes() == R,
                                "the first save in place");
                        const ino_t inode = statOf(swapped).st_ino;
                        pause();
                        t->record(2).setLastCallTime(22);
                        s.check(t->SaveSiteTable() == TableSaveResult::Saved, "the second save");
                        const struct stat now = statOf(swapped);
                        s.check(now.st_uid == Ours && (now.st_mode & 07777) == 0600, "ours alone again");
                        s.check((now.st_ino == inode) == o.ours(), "a file of our own");
                        s.check(has(boxesSaid(), notOursWords(o)) == !o.ours(), "told: " + boxesSaid());
                    }
                    auto again = open();
                    s.check(again->readFile() == TableLoadResult::Loaded, "loaded again");
                    s.check(again->record(1).lastCallTime() == 11 && again->record(2).lastCallTime() == 22,
                            "both saves");
                },
                [&] {
                    give(swapped, o);
                    held = ::open(swapped.c_str(), O_RDONLY);
                    atSwap = readFd(held);
                });
            EXPECT_EQ(said, "");
            ASSERT_GE(held, 0);
            if (!o.ours()) {
                EXPECT_TRUE(readFd(held) == atSwap) << "written after it was swapped in";
            }
            ::close(held);
        }
    }
}

// A journal this user cannot read (left by a run as root) may hold the save
// that would mend a half-written record. The start says so, keeps the journal
// and the table as it found them, and its saves leave both copies alone.
TEST_F(TableOwners, AnUnreadableJournalKeepsTheTableAndItselfAsideAndSaysSo) {
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "a folder where it cannot be moved" : "a shared folder");
        makeTable();
        const Bytes entry = injectedEntry();
        writeBytes(journal, entry);
        give(journal, Owner{"root's", 0, 0600});
        if (sticky) ::chmod(dir.c_str(), 01777);
        const std::string kept = path + ".unchecked";
        const std::string said = asOurUser([&](Said& s, const ChildPause&) {
            auto t = open();
            s.check(t->LoadSiteTable() == TableLoadResult::Loaded, "loaded");
            s.check(imageOf(*t) == before, "the table as its file holds it");
            const std::string box = boxesSaid();
            s.check(has(box, "can not be read") && has(box, "half-written") && has(box, kept),
                    "told: " + box);
            s.check(has(box, sticky ? "could not be moved aside" : journal + ".bad"), "where: " + box);
            // A start before any save: the kept copy is the table's second name, told already.
            t.reset();
            boxes.clear();
            t = open();
            s.check(t->LoadSiteTable() == TableLoadResult::Loaded && imageOf(*t) == before, "loaded again");
            s.check(sticky || boxes.empty(), "told again: " + boxesSaid());
            t->record(1).setLastCallTime(5);
            s.check(t->SaveSiteTable() == TableSaveResult::Saved, "saved");
        });
        EXPECT_EQ(said, "");
        EXPECT_TRUE(readBytes(kept) == before) << "the table as it was found";
        EXPECT_TRUE(readBytes(sticky ? journal : journal + ".bad") == entry) << "the journal as it was found";
        EXPECT_TRUE(readBytes(path) != before) << "the save";
    }
}

}  // namespace
}  // namespace tavrel
