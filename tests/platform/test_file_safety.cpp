// What the program writes: files holding secrets end 0600 whatever they were,
// a final symbolic link is never followed (and is reported once), links higher
// up the path keep working; a whole replacement takes no special bits over, and
// the temporaries of killed writes go at the next write. Where a final link is
// followed, what is opened is what was looked at.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Ini.h"
#include "platform/LinkRefusal.h"
#include "support/OpenWatch.h"
#include "support/OtherUsers.h"

namespace tavrel {
namespace {

using namespace tavrel::test;

struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_safety_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return joinPath(path, name); }
};

std::vector<std::string> gReported;
void record(const std::string& path) { gReported.push_back(path); }

// Records the refusals for the life of the object.
struct RecordedRefusals {
    LinkRefusalReporter before;
    RecordedRefusals() : before(setLinkRefusalReporter(&record)) { gReported.clear(); }
    ~RecordedRefusals() { setLinkRefusalReporter(before); }
};

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string readText(const std::string& path) {
    std::string s;
    readWholeFile(path, s);
    return s;
}

void writeText(const std::string& path, const std::string& text, unsigned mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

TEST(SecretFiles, SettingsFileIsOwnerOnlyAfterEveryWriteWhateverItWas) {
    for (unsigned before : {0644u, 0666u, 0640u, 0604u, 0600u, 0700u}) {
        SCOPED_TRACE(before);
        TempDir d;
        const std::string ini = d.file("Tavrel.ini");
        writeText(ini, "[COM]\r\nDialNumber=1\r\n", before);
        ASSERT_TRUE(IniWriteString(ini, "COM", "PINString", "4711"));
        EXPECT_EQ(modeOf(ini), 0600u);
        EXPECT_EQ(IniGetString(ini, "COM", "PINString", "", 20), "4711");
    }
    TempDir d;
    const std::string ini = d.file("Tavrel.ini");
    ASSERT_TRUE(IniWriteString(ini, "COM", "PINString", "4711"));
    EXPECT_EQ(modeOf(ini), 0600u);
}

TEST(SecretFiles, WriterKeepsTheModeOfOtherFilesOnly) {
    struct Case {
        unsigned before, asked;
        bool keep;
        unsigned after;
    };
    const Case cases[] = {
        {0644, 0644, true, 0644}, {0664, 0644, true, 0664}, {0640, 0644, true, 0640}, {0600, 0644, false, 0644},
        // Owner-only: secrets are never left readable by others.
        {0644, 0600, true, 0600}, {0666, 0600, true, 0600}, {0644, 0600, false, 0600}, {0700, 0600, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.before << " asked " << c.asked << " keep " << c.keep);
        TempDir d;
        const std::string f = d.file("f");
        writeText(f, "old", c.before);
        AtomicWriteOptions o;
        o.mode = c.asked;
        o.keepModeOfExisting = c.keep;
        ASSERT_TRUE(atomicWriteFile(f, "new", o));
        EXPECT_EQ(modeOf(f), c.after);
        EXPECT_EQ(readText(f), "new");
    }
}

// A final link, dangling or not, is left as it is, its target untouched; the
// refusal is reported once until a write of that path succeeds again. The
// settings are written through a link only where the user's own link leads to
// the user's own file (below): never through someone else's link, nor to nothing.
TEST(FinalLinks, AtomicWriterAndSettingsRefuseThemAndReportOnce) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        // The settings link is another user's; without root only the dangling one is refused.
        const bool iniRefused = dangling || canActAsOtherUsers();
        RecordedRefusals refusals;
        TempDir d;
        const std::string target = d.file("other-users-choice");
        if (!dangling) writeText(target, "theirs", 0644);
        const std::string ini = d.file("Tavrel.ini");
        const std::string data = d.file("Hill01.tvd");
        ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), data.c_str()), 0);
        if (canActAsOtherUsers()) {
            ASSERT_TRUE(giveTo(ini, OtherUid, OtherGid));
        }

        int error = 0;
        EXPECT_FALSE(atomicWriteFile(data, "ours", {}, &error));
        EXPECT_EQ(error, ELOOP);
        EXPECT_FALSE(atomicWriteFile(data, "ours again"));
        if (iniRefused) {
            EXPECT_FALSE(IniWriteString(ini, "COM", "PINString", "4711"));
            EXPECT_FALSE(IniWriteString(ini, "COM", "InitString", "ATZ"));
            EXPECT_EQ(gReported, (std::vector<std::string>{data, ini}));
        } else {
            EXPECT_EQ(gReported, (std::vector<std::string>{data}));
        }
        EXPECT_TRUE(isSymbolicLink(ini));
        EXPECT_TRUE(isSymbolicLink(data));
        if (dangling)
            EXPECT_FALSE(std::filesystem::exists(target));
        else
            EXPECT_EQ(readText(target), "theirs");

        // The operator takes the link away: writes work and a later link is reported again.
        const size_t reported = gReported.size();
        ::unlink(data.c_str());
        EXPECT_TRUE(atomicWriteFile(data, "ours"));
        ::unlink(data.c_str());
        ASSERT_EQ(::symlink(target.c_str(), data.c_str()), 0);
        EXPECT_FALSE(atomicWriteFile(data, "ours"));
        EXPECT_EQ(gReported.size(), reported + 1);
        EXPECT_EQ(gReported.back(), data);
    }
}

// A settings file that is the user's own link to the user's own file (a kept copy)
// is written where the link leads: the link stays, the file gets the keys and is
// 0600. Any other link is refused and says why; its target keeps its bytes.
TEST(FinalLinks, SettingsAreWrittenThroughTheUsersOwnLinkToItsOwnFile) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& link, const std::string& target)> make;  // false: not here
        const char* refusal;  // nullptr: written through
    };
    const Case cases[] = {
        {"own link, own file", [](const std::string&, const std::string&) { return true; }, nullptr},
        {"two own links",
         [](const std::string& link, const std::string& target) {
             const std::string middle = target + ".link";
             ::unlink(link.c_str());
             return ::symlink(target.c_str(), middle.c_str()) == 0 &&
                    ::symlink(middle.c_str(), link.c_str()) == 0;
         },
         nullptr},
        {"file others can write",
         [](const std::string&, const std::string& target) { return ::chmod(target.c_str(), 0666) == 0; },
         "writable by others, mode 0666"},
        {"file of another user",
         [](const std::string&, const std::string& target) {
             return canActAsOtherUsers() && giveTo(target, OtherUid, OtherGid);
         },
         "owned by another user, uid 46102"},
        {"link of another user",
         [](const std::string& link, const std::string&) {
             return canActAsOtherUsers() && giveTo(link, OtherUid, OtherGid);
         },
         "a symbolic link of another user, uid 46102"},
        {"link to nothing",
         [](const std::string&, const std::string& target) { return ::unlink(target.c_str()) == 0; },
         "a symbolic link to a missing file"},
        {"link to a directory",
         [](const std::string&, const std::string& target) {
             return ::unlink(target.c_str()) == 0 && ::mkdir(target.c_str(), 0700) == 0;
         },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedRefusals refusals;
        TempDir d;
        const std::string target = d.file("kept copy.ini");
        const std::string link = d.file("Tavrel.ini");
        writeText(target, "[COM]\nDialNumber=1\n", 0600);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        if (!c.make(link, target)) {
            std::fprintf(stderr, "not tested (cannot be made here): %s\n", c.what);
            continue;
        }
        std::string before;
        readWholeFile(target, before);
        const std::vector<IniKeyValue> now = {{"PINString", "4711"}};
        const IniWriteOutcome outcome = IniWriteChangedKeys(link, "COM", {}, now);
        EXPECT_TRUE(isSymbolicLink(link));
        if (!c.refusal) {
            EXPECT_TRUE(outcome.ok) << IniWriteFailureText(outcome);
            EXPECT_EQ(readText(target), "[COM]\nDialNumber=1\nPINString=4711\n");
            EXPECT_EQ(modeOf(target), 0600u);
            EXPECT_TRUE(gReported.empty());
        } else {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(IniWriteFailureText(outcome), link + ": " + c.refusal);
            std::string after;
            readWholeFile(target, after);
            EXPECT_EQ(after, before);
            EXPECT_EQ(gReported, std::vector<std::string>{link});
        }
    }
}

TEST(FinalLinks, DirectoriesThatAreLinksKeepWorking) {
    RecordedRefusals refusals;
    TempDir d;
    const std::string disk = d.file("other-disk");
    ASSERT_TRUE(makeDirectory(disk));
    const std::string linked = d.file("data");
    ASSERT_EQ(::symlink(disk.c_str(), linked.c_str()), 0);
    ASSERT_TRUE(makeDirectory(joinPath(linked, "Hill7")));
    EXPECT_TRUE(atomicWriteFile(joinPath(linked, "Hill7/Hill01.tvd"), "data"));
    EXPECT_TRUE(IniWriteString(joinPath(linked, "Tavrel.ini"), "COM", "PINString", "1"));
    EXPECT_EQ(readText(joinPath(disk, "Hill7/Hill01.tvd")), "data");
    EXPECT_EQ(modeOf(joinPath(disk, "Tavrel.ini")), 0600u);
    EXPECT_TRUE(gReported.empty());
}

// A planted file's set-user-ID, set-group-ID and sticky bits and its write access
// for everyone are not taken over by the file that replaces it.
TEST(WholeFileReplacement, NeverCarriesSetIdOrWorldWriteBitsOver) {
    struct Case {
        unsigned before, after;
    };
    const Case cases[] = {{06777, 0775}, {04755, 0755}, {02755, 0755}, {01777, 0775},
                          {0666, 0664},  {0647, 0645},  {0664, 0664},  {0640, 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.before);
        TempDir d;
        const std::string f = d.file("Hill01.tvd");
        writeText(f, "planted", c.before);
        if (modeOf(f) != c.before) {
            std::fprintf(stderr, "not tested (mode cannot be set here): %o\n", c.before);
            continue;
        }
        ASSERT_TRUE(atomicWriteFile(f, "new"));
        EXPECT_EQ(modeOf(f), c.after);
        EXPECT_EQ(readText(f), "new");
    }
}

// The names in path's directory that begin as path's temporaries do.
std::vector<std::string> temporariesOf(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".tmp";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs write in a child that the file-size limit kills in the middle of it, as
// a power cut or a kill would end the program between temporary and rename.
bool killedWhileWriting(const std::function<void()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        struct rlimit none {};
        ::setrlimit(RLIMIT_CORE, &none);
        struct rlimit small {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        write();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

struct WholeWriter {
    const char* what;
    const char* name;
    std::function<bool(const std::string& path, const std::string& text)> write;
};
const WholeWriter WholeWriters[] = {
    {"data file", "Hill01.tvd",
     [](const std::string& p, const std::string& text) { return atomicWriteFile(p, text); }},
    {"settings", "Tavrel.ini",
     [](const std::string& p, const std::string& text) { return IniWriteString(p, "COM", "Data", text); }},
};

TEST(StaleTemporaries, TheNextWriteOfAFileRemovesWhatAKilledWriteLeft) {
    for (const WholeWriter& w : WholeWriters) {
        SCOPED_TRACE(w.what);
        TempDir d;
        const std::string path = d.file(w.name);
        ASSERT_TRUE(w.write(path, "before"));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(killedWhileWriting([&] { w.write(path, std::string(8192, 'x')); }));
        // The second write took away what the first left, and left one of its own.
        const std::vector<std::string> left = temporariesOf(path);
        ASSERT_EQ(left.size(), 1u);
        // The settings' temporaries hold the PIN: never readable by others, even half written.
        EXPECT_EQ(modeOf(left[0]) & 077, 0u);
        EXPECT_TRUE(w.write(path, "after"));
        EXPECT_EQ(temporariesOf(path), std::vector<std::string>{});
    }
}

// Only what a killed write of this program left: its pattern exactly, a regular
// file of this user with no other name. Hand-named copies, other files' and other
// users' temporaries, links and directories stay.
TEST(StaleTemporaries, OnlyTheProgramsOwnAreRemoved) {
    TempDir d;
    const std::string path = d.file("Hill01.tvd");
    ASSERT_TRUE(atomicWriteFile(path, "before"));
    // What writes killed before their rename leave: temporaries that nothing holds.
    for (int i = 0; i < 5; ++i) {
        std::string temporary;
        const int fd = createTemporaryBeside(path, temporary);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const std::vector<std::string> left = temporariesOf(path);
    ASSERT_EQ(left.size(), 5u);
    const std::string target = d.file("the user's file");
    writeText(target, "keep", 0644);
    std::vector<std::string> kept;
    // left[0] is what a killed write leaves: removed.
    std::filesystem::remove(left[1]);
    std::filesystem::create_directory(left[1]);
    kept.push_back(left[1]);
    std::filesystem::remove(left[2]);
    ASSERT_EQ(::symlink(target.c_str(), left[2].c_str()), 0);
    kept.push_back(left[2]);
    ASSERT_EQ(::link(left[3].c_str(), d.file("a second name").c_str()), 0);
    kept.push_back(left[3]);
    if (canActAsOtherUsers()) {
        ASSERT_TRUE(giveTo(left[4], OtherUid, OtherGid));
        kept.push_back(left[4]);
    } else {
        std::filesystem::remove(left[4]);
    }
    for (const char* name : {"Hill01.tvd.tmpCOPY01", "Hill01.tvd.tmpAb3xY", "Hill01.tvd.tmpAb3xYz1",
                             "Hill01.tvd.tmp-b3xYz", "Hill02.tvd.tmpAb3xYz"}) {
        writeText(d.file(name), "keep", 0600);
        kept.push_back(d.file(name));
    }
    ASSERT_TRUE(atomicWriteFile(path, "after"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left[0])));
    for (const std::string& k : kept)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(k))) << k;
    EXPECT_EQ(readText(target), "keep");
    EXPECT_EQ(readText(path), "after");
}

// Another instance on the same folder, starting or writing the same file while a
// write is between its temporary and its rename, leaves that temporary alone.
TEST(StaleTemporaries, ATemporaryBeingWrittenIsLeftAlone) {
    TempDir d;
    const std::string path = d.file("Hill01.tvd");
    size_t removedMeanwhile = 99;
    bool innerWritten = false;
    bool inside = false;
    setAtomicWriteBeforeRename([&](const std::string&) {
        if (inside) return;
        inside = true;
        removedMeanwhile = removeStaleTemporaries(path);
        innerWritten = atomicWriteFile(path, "the other's");
    });
    const bool written = atomicWriteFile(path, "ours");
    setAtomicWriteBeforeRename({});
    EXPECT_TRUE(written);
    EXPECT_TRUE(innerWritten);
    EXPECT_EQ(removedMeanwhile, 0u);
    EXPECT_EQ(readText(path), "ours");
    EXPECT_EQ(temporariesOf(path), std::vector<std::string>{});
}

// A bounded read takes a file of up to the bound whole and refuses a larger one
// unread, told by EFBIG.
TEST(BoundedReads, AFileAboveTheBoundIsRefusedWhole) {
    TempDir d;
    const std::string f = d.file("dropped.txt");
    for (size_t size : {size_t{0}, size_t{9}, size_t{10}, size_t{11}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        writeText(f, std::string(size, 'x'), 0644);
        std::string out = "stale";
        errno = 0;
        const bool read = readWholeFileWithin(f, out, FinalLink::Followed, 10);
        EXPECT_EQ(read, size <= 10);
        EXPECT_EQ(out, read ? std::string(size, 'x') : std::string());
        if (!read) {
            EXPECT_EQ(errno, EFBIG);
        }
    }
}

// A final link that is followed (the settings, a chosen file) and is swapped
// between the look at it and the open: the file looked at is the one read, and
// what the link then names (a FIFO, a device) is never opened.
TEST(FollowedLinks, WhatIsReadIsWhatWasLookedAt) {
    TempDir d;
    const std::string file = d.file("kept copy.ini");
    writeText(file, "[COM]\nPortNumber=2\n", 0600);
    const std::string link = d.file("Tavrel.ini");
    const std::string fifo = d.file("a FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = d.file("a device");
    std::vector<std::string> swaps = {fifo};
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) swaps.push_back(device);
    struct Reader {
        const char* what;
        std::function<bool(std::string& text)> read;
    };
    const Reader readers[] = {
        {"whole file", [&](std::string& text) { return readWholeFile(link, text, FinalLink::Followed); }},
        {"settings",
         [&](std::string& text) {
             IniDocument ini;
             const bool ok = IniDocument::read(link, ini);
             text = ini.text();
             return ok;
         }},
    };
    for (const Reader& r : readers) {
        for (const std::string& swapTo : swaps) {
            SCOPED_TRACE(std::string(r.what) + ", swapped to " + swapTo);
            std::filesystem::remove(link);
            ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
            OpenWatch watch(swapTo);
            ASSERT_TRUE(watch.watching());
            setFollowedOpenHook([&](const std::string&) {
                std::filesystem::remove(link);
                ASSERT_EQ(::symlink(swapTo.c_str(), link.c_str()), 0);
            });
            std::string text;
            const bool ok = r.read(text);
            setFollowedOpenHook({});
            EXPECT_FALSE(watch.opened());
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, "[COM]\nPortNumber=2\n");
        }
    }
}

}  // namespace
}  // namespace tavrel
