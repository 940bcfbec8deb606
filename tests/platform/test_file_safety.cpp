// What the program writes: files holding secrets end 0600 whatever they were,
// a final symbolic link is never followed (and is reported once), links higher
// up the path keep working.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Ini.h"
#include "platform/LinkRefusal.h"

namespace tavrel {
namespace {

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
// refusal is reported once until a write of that path succeeds again.
TEST(FinalLinks, AtomicWriterAndSettingsRefuseThemAndReportOnce) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        RecordedRefusals refusals;
        TempDir d;
        const std::string target = d.file("other-users-choice");
        if (!dangling) writeText(target, "theirs", 0644);
        const std::string ini = d.file("Tavrel.ini");
        const std::string data = d.file("Hill01.tvd");
        ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), data.c_str()), 0);

        int error = 0;
        EXPECT_FALSE(atomicWriteFile(data, "ours", {}, &error));
        EXPECT_EQ(error, ELOOP);
        EXPECT_FALSE(atomicWriteFile(data, "ours again"));
        EXPECT_FALSE(IniWriteString(ini, "COM", "PINString", "4711"));
        EXPECT_FALSE(IniWriteString(ini, "COM", "InitString", "ATZ"));

        EXPECT_EQ(gReported, (std::vector<std::string>{data, ini}));
        EXPECT_TRUE(isSymbolicLink(ini));
        EXPECT_TRUE(isSymbolicLink(data));
        if (dangling)
            EXPECT_FALSE(std::filesystem::exists(target));
        else
            EXPECT_EQ(readText(target), "theirs");

        // The operator takes the link away: writes work and a later link is reported again.
        ::unlink(data.c_str());
        EXPECT_TRUE(atomicWriteFile(data, "ours"));
        ::unlink(data.c_str());
        ASSERT_EQ(::symlink(target.c_str(), data.c_str()), 0);
        EXPECT_FALSE(atomicWriteFile(data, "ours"));
        EXPECT_EQ(gReported.size(), 3u);
        EXPECT_EQ(gReported.back(), data);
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

}  // namespace
}  // namespace tavrel
