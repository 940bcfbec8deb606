// The journal, the site logs and the hex dumps where the disk or the directory
// works against them: a final link is not followed, a FIFO is not opened, a line
// the disk takes only in part is cut off again, and a failure that every line
// repeats is journaled once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "comm/Iic.h"
#include "comm/readdata_support.h"
#include "datafiles/HexDump.h"
#include "datafiles/HexImport.h"
#include "monitor/Settings.h"
#include "monitor/SiteLogTimes.h"
#include "monitor/SitePanel.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Ini.h"
#include "platform/XH.h"
#include "sim/SimLogger.h"
#include "support/OpenWatch.h"
#include "support/OtherUsers.h"
#include "support/PlantedFiles.h"

namespace tavrel::test {
namespace {

namespace fs = std::filesystem;

class FileSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/tavrel-safety-XXXXXX";
        ASSERT_NE(::mkdtemp(t), nullptr);
        dir = t;
        XH_SetDirectory(dir.string());
        setAppClock(&clock);
    }
    void TearDown() override {
        setAppClock(nullptr);
        XH_SetDirectory("");
        fs::remove_all(dir);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string read(const std::string& name) const {
        std::string s;
        readWholeFile(file(name), s);
        return s;
    }
    size_t journaled(const std::string& text) const {
        const std::vector<std::string> all = journalTexts(dir);
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }

    fs::path dir;
    SimClock clock{1'800'000'000};
};

TEST_F(FileSafety, JournalIsNotWrittenThroughALink) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        const std::string target = file("chosen-by-someone-else");
        fs::remove(target);
        if (!dangling) {
            ASSERT_TRUE(atomicWriteFile(target, "theirs"));
        }
        fs::remove(file("xh_log.txt"));
        ASSERT_EQ(::symlink(target.c_str(), file("xh_log.txt").c_str()), 0);
        EXPECT_EQ(XH_LogException(103, "%M%", 1, 6, 0, "Entry"), 1u);
        EXPECT_EQ(fs::exists(target), !dangling);
        if (!dangling) {
            EXPECT_EQ(read("chosen-by-someone-else"), "theirs");
        }
        EXPECT_TRUE(fs::is_symlink(file("xh_log.txt")));
    }
    // Without the link the journal works as before.
    fs::remove(file("xh_log.txt"));
    EXPECT_EQ(XH_LogException(103, "%M%", 1, 6, 0, "Entry"), 0u);
    EXPECT_EQ(journaled("Entry"), 1u);
}

TEST_F(FileSafety, SiteLogLinkIsRefusedAndJournaledOnceUntilItClears) {
    const std::string target = file("elsewhere.log");
    const std::string log = file("Hill7.log");
    for (bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        fs::remove(target);
        fs::remove(log);
        if (!dangling) {
            ASSERT_TRUE(atomicWriteFile(target, "theirs\r\n"));
        }
        ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
        for (int i = 0; i < 3; ++i) AppendLogLine(log, "Hill7", 7, "Site created!!!");
        EXPECT_EQ(fs::exists(target), !dangling);
        if (!dangling) {
            EXPECT_EQ(read("elsewhere.log"), "theirs\r\n");
        }
        EXPECT_EQ(journaled("Link not followed: Hill7.log!!!"), 1u);

        // A good line clears it: the next link is journaled again.
        fs::remove(log);
        AppendLogLine(log, "Hill7", 7, "Site created!!!");
        EXPECT_EQ(read("Hill7.log").size(), 51u);
        fs::remove(file("xh_log.txt"));
    }
}

// A disk that takes only part of a line: the part is cut off, the log keeps one
// event per line, and the failure is journaled once until a line goes in again.
TEST_F(FileSafety, ShortWriteOfASiteLogLineIsCutBack) {
    const std::string log = file("Hill7.log");
    std::string before;
    while (before.size() < 20'000) before += "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\r\n";
    ASSERT_TRUE(atomicWriteFile(log, before));
    // The journal (about 15 KB) fits under the limit, a line behind the log does not.
    fs::remove(file("xh_log.txt"));
    ASSERT_EQ(XH_LogException(103, "%M%", 1, 6, 0, "Start"), 0u);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    for (rlim_t room : {rlim_t{10}, rlim_t{0}, rlim_t{49}}) {
        SCOPED_TRACE(room);
        struct rlimit small = old;
        small.rlim_cur = before.size() + room;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        AppendLogLine(log, "Hill7", 7, "Alarm raised: Door!!!");
        AppendLogLine(log, "Hill7", 7, "Alarm raised: Door!!!");
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(read("Hill7.log"), before);
    }
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(journaled("Can not write site log!!!"), 1u);

    AppendLogLine(log, "Hill7", 7, "Data read!!!");
    const std::string added = read("Hill7.log").substr(before.size());
    EXPECT_EQ(added.size(), 48u) << added;
    EXPECT_EQ(added.find("\r\n"), added.size() - 2);
    EXPECT_NE(added.find(" Hill7_00007 : Data read!!!"), std::string::npos) << added;
}

TEST_F(FileSafety, LogThatCannotBeOpenedIsJournaledOnce) {
    const std::string log = file("missing/Hill7.log");
    for (int i = 0; i < 5; ++i) AppendLogLine(log, "Hill7", 7, "Site created!!!");
    EXPECT_EQ(journaled("Can not write site log!!!"), 1u);
    AppendLogLine("", "Hill7", 7, "Site created!!!");
    EXPECT_EQ(journalTexts(dir).size(), 1u);
}

// Everything that opens a site log or a hex dump, each as the program calls it.
struct Opener {
    const char* what;
    std::function<void(const std::string& path)> call;
    bool chosen = false;  // a file the operator picked: a final link is followed
};
std::vector<Opener> siteLogAndHexDumpOpeners() {
    return {
        {"append a log line", [](const std::string& p) { AppendLogLine(p, "Hill7", 7, "Site created!!!"); }},
        {"last log line",
         [](const std::string& p) {
             std::string text;
             long position = 0;
             EXPECT_EQ(ReadLastLogLine(p, "Hill7", 7, text, position), 0);
         }},
        {"log history", [](const std::string& p) { EXPECT_TRUE(ReadLogHistory(p, 7).empty()); }},
        {"set the log times back", [](const std::string& p) { SetBackSiteLogTimes(p); }},
        {"mark the log read",
         [](const std::string& p) {
             SimClock clock{1'900'000'000};
             EXPECT_FALSE(MarkSiteLogRead(p, clock));
         }},
        {"check the log read",
         [](const std::string& p) {
             int error = 0;
             EXPECT_EQ(CheckSiteLogRead(p, 0, error), SiteLogCheck::CannotOpen);
         }},
        {"read a hex dump",
         [](const std::string& p) {
             LoggerImage image;
             image.bytes().fill(0x55);
             EXPECT_EQ(ReadHexDump(p, image, nullptr), HexReadCannotOpen);
             EXPECT_EQ(image.bytes(), LoggerImage().bytes());
         }},
        {"import a hex dump", [](const std::string& p) { EXPECT_EQ(ReadImportFile(p).image, nullptr); },
         true},
        {"write a hex dump",
         [](const std::string& p) { EXPECT_EQ(WriteHexDump(LoggerImage(), p, 0), HexWriteFailed); }},
    };
}

TEST_F(FileSafety, ALinkInPlaceOfALogOrDumpIsNotFollowed) {
    // The target could be any file of the user's: its bytes and times stay as they were.
    const std::string target = file("chosen-by-someone-else");
    const std::string text = formatHexDump(LoggerImage(), false, 1'800'000'000) +
                             "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\r\n";
    for (const Opener& o : siteLogAndHexDumpOpeners()) {
        if (o.chosen) continue;
        SCOPED_TRACE(o.what);
        const std::string link = file("Hill7.log");
        fs::remove(link);
        ASSERT_TRUE(atomicWriteFile(target, text));
        const struct timespec old[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        o.call(link);
        // Not read either: a read would have moved the access time (it is not after the write time).
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
        EXPECT_EQ(read("chosen-by-someone-else"), text);
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST_F(FileSafety, AFifoInPlaceOfALogOrDumpIsNotOpened) {
    // A FIFO with nobody at its other end would block the open, and the window with it.
    auto oldSignal = ::signal(SIGPIPE, SIG_IGN);
    for (const Opener& o : siteLogAndHexDumpOpeners()) {
        SCOPED_TRACE(o.what);
        const std::string fifo = file("Hill7.hex");
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto done = std::async(std::launch::async, [&] { o.call(fifo); });
        const bool prompt = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        EXPECT_TRUE(prompt) << "blocked on the FIFO";
        if (!prompt) {
            // Let the blocked call go on: a peer that drains the FIFO and then goes away.
            const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            char drain[4096];
            for (int i = 0;
                 i < 50 && done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i)
                while (::read(peer, drain, sizeof drain) > 0) {
                }
            ::close(peer);
        }
        done.get();
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    }
    ::signal(SIGPIPE, oldSignal);
}

// Every file the core opens, each as the program calls it, with what it does to
// the file and the bytes it takes for good.
enum class Access {
    Reads,             // a final link is not followed
    ReadsThroughLink,  // the operator's own choice or settings: a final link is followed
    WritesInPlace,     // neither a final link nor a second hard link is written through
    ReplacesWhole,     // temporary file and rename: a second name keeps the old bytes
    // The settings: replaced whole, through a link only to where the user's own link
    // leads, when that is the user's own file (a kept copy).
    ReplacesWholeThroughOwnLink,
};
struct CoreOpener {
    const char* what;
    const char* name;  // the file name it opens, in its own directory
    Access access;
    std::string content;  // what a good file holds
    // Opens path; true when the caller went on as with a good file, false when it
    // told the failure its own way (result, status, journal).
    std::function<bool(const std::string& path)> call;
};

std::string logLine() {
    return "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\r\n";
}

std::string readAllOf(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

std::vector<CoreOpener> coreOpeners(const fs::path& journalDir) {
    const std::string dump = formatHexDump(LoggerImage(), false, 1'800'000'000);
    const std::vector<uint8_t> image = SimLogger::makeFirmwareImage("ORVI-RC TEST", {1, 2, 3, 4});
    const std::string imageBytes(image.begin(), image.end());
    auto journaledFor = [journalDir] { return journalTexts(journalDir).size(); };
    return {
        {"append a log line", "Hill7.log", Access::WritesInPlace, logLine(),
         [journaledFor](const std::string& p) {
             const size_t before = journaledFor();
             AppendLogLine(p, "Hill7", 7, "Site created!!!");
             return journaledFor() == before;
         }},
        {"last log line", "Hill7.log", Access::Reads, logLine(),
         [](const std::string& p) {
             std::string text;
             long position = 0;
             return ReadLastLogLine(p, "Hill7", 7, text, position) == 1;
         }},
        {"log history", "Hill7.log", Access::Reads, logLine(),
         [](const std::string& p) { return !ReadLogHistory(p, 7).empty(); }},
        {"set the log times back", "Hill7.log", Access::WritesInPlace, logLine(),
         [](const std::string& p) {
             struct stat before {};
             struct stat after {};
             ::lstat(p.c_str(), &before);
             SetBackSiteLogTimes(p);
             ::lstat(p.c_str(), &after);
             return before.st_mtim.tv_nsec != after.st_mtim.tv_nsec ||
                    before.st_mtim.tv_sec != after.st_mtim.tv_sec;
         }},
        {"mark the log read", "Hill7.log", Access::Reads, logLine(),
         [](const std::string& p) {
             SimClock clock{1'900'000'000};
             return MarkSiteLogRead(p, clock);
         }},
        {"check the log read", "Hill7.log", Access::Reads, logLine(),
         [](const std::string& p) {
             int error = 0;
             return CheckSiteLogRead(p, 0, error) != SiteLogCheck::CannotOpen;
         }},
        {"read a hex dump", "Hill7.hex", Access::Reads, dump,
         [](const std::string& p) {
             LoggerImage image;
             return ReadHexDump(p, image, nullptr) == HexReadOk;
         }},
        {"import a hex dump", "Hill7.hex", Access::ReadsThroughLink, dump,
         [](const std::string& p) { return ReadImportFile(p).image != nullptr; }},
        {"write a hex dump", "Hill7.hex", Access::ReplacesWhole, dump,
         [](const std::string& p) { return WriteHexDump(LoggerImage(), p, 0) == HexWriteOk; }},
        // Data files, "Tavrel.ini" and an uploaded image are each replaced whole.
        {"replace a file whole", "Hill7_00.tvd", Access::ReplacesWhole, "the user's data\r\n",
         [](const std::string& p) { return atomicWriteFile(p, "new data\r\n"); }},
        {"write the settings", "Tavrel.ini", Access::ReplacesWholeThroughOwnLink, "[COM]\nPortNumber=2\n",
         [](const std::string& p) { return IniWriteString(p, "COM", "PortNumber", "3"); }},
        {"journal an error", "xh_log.txt", Access::WritesInPlace, "someone's text\n",
         [journalDir](const std::string& p) {
             XH_SetDirectory(fs::path(p).parent_path().string());
             const bool written = XH_LogException(103, "%M%", 1, 6, 0, "Entry") == 0;
             XH_SetDirectory(journalDir.string());
             return written;
         }},
        {"read the settings", "Tavrel.ini", Access::ReadsThroughLink, "[COM]\nPortNumber=2\n",
         [](const std::string& p) {
             IniDocument ini;
             return IniDocument::read(p, ini) && ini.getInt("COM", "PortNumber", 0) == 2;
         }},
        {"find the settings", "Tavrel.ini", Access::ReadsThroughLink, "[COM]\nPortNumber=2\n",
         [](const std::string& p) {
             const std::string here = fs::path(p).parent_path().string();
             return LocateIniFile({here, "", here + "/config"}) == p;
         }},
        {"read a firmware image", "new.img", Access::ReadsThroughLink, imageBytes,
         [](const std::string& p) {
             std::vector<uint8_t> bytes;
             return ReadFirmwareFile(p, bytes) && bytes.size() == FirmwareImageSize;
         }},
    };
}

bool succeeds(Planted kind, Access access) {
    switch (kind) {
        case Planted::Regular:
            return true;
        case Planted::Symlink:
            return access == Access::ReadsThroughLink || access == Access::ReplacesWholeThroughOwnLink;
        case Planted::HardLink:
            return access != Access::WritesInPlace;
        default:
            return false;
    }
}

TEST_F(FileSafety, EveryOpenerTakesOnlyARegularFileAndWritesThroughNoLink) {
    for (const CoreOpener& o : coreOpeners(dir)) {
        for (const PlantedKind& k : PlantedKinds) {
            SCOPED_TRACE(std::string(o.what) + ", " + k.name);
            // Each case in its own directory: what was told for one path is not told again for it.
            const fs::path here = dir / (std::string(o.what) + " " + k.name);
            fs::create_directory(here);
            const std::string target = (here / "the user's file").string();
            const std::string path = (here / o.name).string();
            ASSERT_TRUE(atomicWriteFile(target, o.content));
            if (!plant(k.kind, path, target)) {
                std::fprintf(stderr, "not tested (cannot be made here): %s at %s\n", k.name, o.name);
                continue;
            }
            bool succeeded = false;
            EXPECT_TRUE(returnsPromptly(path, [&] { succeeded = o.call(path); })) << "blocked";
            EXPECT_EQ(succeeded, succeeds(k.kind, o.access));
            // Whatever the call did, the user's file keeps its bytes (but where the user's own
            // link leads the settings), and what was planted stays.
            std::string bytes;
            EXPECT_TRUE(readWholeFile(target, bytes));
            if (!(k.kind == Planted::Symlink && o.access == Access::ReplacesWholeThroughOwnLink)) {
                EXPECT_EQ(bytes, o.content);
            }
            const fs::file_status status = fs::symlink_status(path);
            switch (k.kind) {
                case Planted::Fifo:
                    EXPECT_EQ(status.type(), fs::file_type::fifo);
                    break;
                case Planted::Device:
                    EXPECT_EQ(status.type(), fs::file_type::character);
                    break;
                case Planted::Symlink:
                    EXPECT_EQ(status.type(), fs::file_type::symlink);
                    break;
                case Planted::Directory:
                    EXPECT_EQ(status.type(), fs::file_type::directory);
                    break;
                default:
                    break;
            }
        }
    }
}

// Where a final link is followed (what the operator picked, the settings), a link
// swapped between the look at it and its open has what it first named read, and
// the FIFO or device it names by then is never opened (opening a port raises its lines).
TEST_F(FileSafety, AFollowedLinkSwappedBeforeTheOpenOpensNothingElse) {
    const std::vector<uint8_t> image = SimLogger::makeFirmwareImage("ORVI-RC TEST", {1, 2, 3, 4});
    struct Reader {
        const char* what;
        std::string content;
        std::function<bool(const std::string& path)> read;  // true: read as the file first named
    };
    const Reader readers[] = {
        {"firmware image", std::string(image.begin(), image.end()),
         [](const std::string& p) {
             std::vector<uint8_t> bytes;
             return ReadFirmwareFile(p, bytes) && bytes.size() == FirmwareImageSize;
         }},
        {"hex import", formatHexDump(LoggerImage(), false, 1'800'000'000),
         [](const std::string& p) { return ReadImportFile(p).image != nullptr; }},
        {"settings", "[COM]\nPortNumber=2\n",
         [](const std::string& p) {
             IniDocument ini;
             return IniDocument::read(p, ini) && ini.getInt("COM", "PortNumber", 0) == 2;
         }},
        {"dropped file", logLine(),
         [](const std::string& p) {
             std::string bytes;
             return readWholeFile(p, bytes, FinalLink::Followed) && bytes == logLine();
         }},
    };
    const std::string fifo = file("a FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> swaps = {fifo};
    if (plant(Planted::Device, file("a device"), "")) swaps.push_back(file("a device"));
    for (const Reader& r : readers) {
        for (const std::string& swapTo : swaps) {
            SCOPED_TRACE(std::string(r.what) + ", swapped to " + swapTo);
            const std::string kept = file("kept");
            const std::string link = file("chosen");
            ASSERT_TRUE(atomicWriteFile(kept, r.content));
            fs::remove(link);
            ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
            OpenWatch watch(swapTo);
            ASSERT_TRUE(watch.watching());
            setFollowedOpenHook([&](const std::string&) {
                fs::remove(link);
                ::symlink(swapTo.c_str(), link.c_str());
            });
            bool read = false;
            EXPECT_TRUE(returnsPromptly(swapTo, [&] { read = r.read(link); }));
            setFollowedOpenHook({});
            EXPECT_TRUE(read);
            EXPECT_FALSE(watch.opened());
        }
    }
}

// ---- whose the files are ------------------------------------------------------

// What a call left of the file: as planted (owner, mode and, but for the in-place
// writers, bytes), or replaced by a file of the program's user with a mode.
enum class Effect { Untouched, WrittenInPlace, Replaced };
struct OwnerOutcome {
    bool ok;  // the call went on as with a good file
    Effect effect;
    unsigned mode = 0;  // Replaced: the new file's mode
};
struct StoredFile {
    const char* what;
    const char* name;
    std::string content;
    OwnerOutcome ours, anotherUsers, writableByOthers;  // as OwnerCases
    std::function<bool(const std::string& path)> call;
    const OwnerOutcome& outcome(Owner o) const {
        return o == Owner::Ours ? ours : o == Owner::AnotherUsers ? anotherUsers : writableByOthers;
    }
};

// Every stored file against a file of another user (one the program user may read,
// not write) and one others can write. A file the program keeps secrets in or
// takes what it does from (the settings where others may put them, the kept hex
// dump a read builds on) is taken only when it is the user's own; files replaced
// whole become the user's own, never writable by everyone; what is only shown or
// appended (site logs, the journal) and what the operator picked works as the
// file's rights allow.
std::vector<StoredFile> storedFiles() {
    const std::string dump = formatHexDump(LoggerImage(), false, 1'800'000'000);
    const std::vector<uint8_t> image = SimLogger::makeFirmwareImage("ORVI-RC TEST", {1, 2, 3, 4});
    const std::string imageBytes(image.begin(), image.end());
    const std::string ini = "[COM]\nPortNumber=2\n";
    const OwnerOutcome read{true, Effect::Untouched}, refused{false, Effect::Untouched},
        inPlace{true, Effect::WrittenInPlace};
    auto replaced = [](unsigned mode) { return OwnerOutcome{true, Effect::Replaced, mode}; };
    auto found = [](const std::string& p) {
        const std::string here = fs::path(p).parent_path().string();
        return LocateIni({here, "", here + "/config"});
    };
    return {
        {"append a log line", "Hill7.log", logLine(), inPlace, refused, inPlace,
         [](const std::string& p) {
             const std::string before = readAllOf(p);
             AppendLogLine(p, "Hill7", 7, "Site created!!!");
             return readAllOf(p).size() > before.size();
         }},
        {"last log line", "Hill7.log", logLine(), read, read, read,
         [](const std::string& p) {
             std::string text;
             long position = 0;
             return ReadLastLogLine(p, "Hill7", 7, text, position) == 1;
         }},
        {"journal an error", "xh_log.txt", "someone's text\n", inPlace, refused, inPlace,
         [](const std::string& p) {
             XH_SetDirectory(fs::path(p).parent_path().string());
             return XH_LogException(103, "%M%", 1, 6, 0, "Entry") == 0;
         }},
        {"read a kept hex dump", "Hill7.hex", dump, read, refused, refused,
         [](const std::string& p) {
             LoggerImage kept;
             return ReadHexDump(p, kept, nullptr) == HexReadOk;
         }},
        {"import a hex dump", "Hill7.hex", dump, read, read, read,
         [](const std::string& p) { return ReadImportFile(p).image != nullptr; }},
        {"write a hex dump", "Hill7.hex", dump, replaced(0644), replaced(0644), replaced(0644),
         [](const std::string& p) { return WriteHexDump(LoggerImage(), p, 0) == HexWriteOk; }},
        {"replace a data file", "Hill7_00.tvd", "the user's data\r\n", replaced(0644), replaced(0644),
         replaced(0664), [](const std::string& p) { return atomicWriteFile(p, "new data\r\n"); }},
        {"write the settings at a path given", "Tavrel.ini", ini, replaced(0600), replaced(0600),
         replaced(0600), [](const std::string& p) { return IniWriteString(p, "COM", "PortNumber", "3"); }},
        {"find the settings", "Tavrel.ini", ini, read, refused, refused,
         [found](const std::string& p) { return found(p).path == p; }},
        {"read the settings found", "Tavrel.ini", ini, read, refused, refused,
         [found](const std::string& p) {
             IniDocument settings;
             return found(p).path == p && IniDocument::read(p, settings, IniTrust::OwnOnly) &&
                    settings.getInt("COM", "PortNumber", 0) == 2;
         }},
        {"write the settings found", "Tavrel.ini", ini, replaced(0600), refused, refused,
         [found](const std::string& p) {
             const std::vector<IniKeyValue> now = {{"PortNumber", "3"}};
             return IniWriteChangedKeys(p, "COM", {}, now, IniTrust::OwnOnly).ok && found(p).path == p;
         }},
        {"read a firmware image", "new.img", imageBytes, read, read, read,
         [](const std::string& p) {
             std::vector<uint8_t> bytes;
             return ReadFirmwareFile(p, bytes) && bytes.size() == FirmwareImageSize;
         }},
        {"read a dropped file", "Hill7.txt", logLine(), read, read, read,
         [](const std::string& p) {
             std::string bytes;
             return readWholeFile(p, bytes, FinalLink::Followed) && bytes == logLine();
         }},
    };
}

// Each stored file x whose it is, at start (so it is when the program first opens it)
// and swapped in (the program's file first, then another put in its place by a rename):
// what was decided for the first is not taken for the second.
TEST_F(FileSafety, EveryStoredFileIsTakenByWhoseItIs) {
    if (!canActAsOtherUsers()) GTEST_SKIP() << "files of other users need root";
    ASSERT_TRUE(openToEveryone(dir.string()));
    auto plantAt = [](const std::string& path, const std::string& content, Owner owner) {
        return atomicWriteFile(path, content) && makeOwner(owner, path);
    };
    for (const StoredFile& f : storedFiles()) {
        for (const OwnerCase& o : OwnerCases) {
            for (bool swapped : {false, true}) {
                const std::string when = swapped ? "swapped in" : "at start";
                SCOPED_TRACE(std::string(f.what) + ", " + o.name + ", " + when);
                std::string name = std::string(f.what) + " " + o.name + " " + when;
                std::replace(name.begin(), name.end(), '/', ' ');
                const fs::path here = dir / name;
                fs::create_directory(here);
                ASSERT_TRUE(openToEveryone(here.string()));
                const std::string path = (here / f.name).string();
                ASSERT_TRUE(plantAt(path, f.content, swapped ? Owner::Ours : o.owner));
                const std::optional<std::string> calls = inChild(true, [&] {
                    ForgetSettingsFileNotices();
                    XH_SetDirectory(here.string());
                    std::string said;
                    if (swapped) {
                        said += f.call(path) ? "1" : "0";
                        asRoot([&] {
                            const std::string other = path + ".new";
                            if (plantAt(other, f.content, o.owner)) ::rename(other.c_str(), path.c_str());
                        });
                    }
                    return said + (f.call(path) ? "1" : "0");
                });
                ASSERT_TRUE(calls.has_value());
                const OwnerOutcome& want = f.outcome(o.owner);
                EXPECT_EQ(*calls, std::string(swapped ? "1" : "") + (want.ok ? "1" : "0"));
                struct stat st {};
                ASSERT_EQ(::lstat(path.c_str(), &st), 0);
                if (want.effect == Effect::Replaced) {
                    EXPECT_EQ(st.st_uid, ProgramUid);
                    EXPECT_EQ(st.st_mode & 07777, want.mode);
                } else {
                    EXPECT_EQ(st.st_uid, o.owner == Owner::AnotherUsers ? OtherUid : ProgramUid);
                    EXPECT_EQ(st.st_mode & 07777, o.owner == Owner::WritableByOthers ? 0666u : 0644u);
                    if (want.effect == Effect::Untouched) {
                        EXPECT_EQ(readAllOf(path), f.content);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrel::test
