/*
 * Tests the site and date directory names, the hex dump writer's two layouts, where it places
 * files and how it reports failures, and the reader's rules for complete input. The fixture sets
 * the CET zone with its summer-time rule and installs a simulated clock at 15 March 2024 14:05:09
 * local, so dump titles and date directories do not change between runs. Each test works in a
 * fresh temporary directory that is removed afterwards. Images come from LoggerImage directly,
 * from filled() or from test::ImageBuilder. Written files are read back or checked on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "datafiles/HexDump.h"
#include "datafiles/ImageBuilder.h"
#include "datafiles/SiteDirectory.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

namespace tavrel {
namespace {

using test::ImageBuilder;

// That is 13:05:09 UTC, since CET is one hour ahead before the March switch.
constexpr int64_t kMarch15At140509 = 1710507909;  // 15 March 2024 14:05:09 CET

class HexDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One hour east of UTC, with summer time from the last Sunday in March to the last Sunday
        // in October at 03:00.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        char tmpl[] = "/tmp/tavrel_hexdump_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so tmpl then names the created directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Dumps and date directories then carry kMarch15At140509, as the tests expect.
        setAppClock(&clock_);
    }
    void TearDown() override {
        // Cleared before clock_ is destroyed with the fixture.
        setAppClock(nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    std::string path(const std::string& name) const { return joinPath(dir_, name); }
    static void writeText(const std::string& file, const std::string& text) {
        // Binary mode, so the CRLF bytes reach the file exactly as given.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string readText(const std::string& file) {
        std::string s;
        readWholeFile(file, s);
        return s;
    }
    static std::string cwd() {
        char buf[PATH_MAX];
        // Gives an empty string when getcwd fails.
        return getcwd(buf, sizeof buf) ? buf : "";
    }
    static LoggerImage filled(uint8_t value) {
        LoggerImage image;
        image.bytes().fill(value);
        return image;
    }

    std::string dir_;
    SimClock clock_{kMarch15At140509};
};

// --- Directory rule ---------------------------------------------------------------

TEST_F(HexDumpTest, DirectoryAndFileNames) {
    // The site name followed by the decimal serial, with no separator.
    EXPECT_EQ(siteDirectoryName("STATION1", 1234), "STATION11234");
    EXPECT_EQ(siteDirectoryName("STATION1", 77), "STATION177");
    EXPECT_EQ(dateDirectoryName(kMarch15At140509), "03152024");
    // 1,710,457,200 is 15 March 00:00 CET (14 March 23:00 UTC), so one second earlier is still the
    // 14th.
    EXPECT_EQ(dateDirectoryName(1710457200 - 1), "03142024");  // one second before local midnight
    // The block number takes two digits: 3 becomes 03.
    EXPECT_EQ(periodFileName("STATION1", 3, ".tvd"), "STATION103.tvd");
    EXPECT_EQ(periodFileName("STATION1", 14, ".txt"), "STATION114.txt");
    // An empty base gives a relative path.
    EXPECT_EQ(dataDirectoryPath("", "WS_1____", 5, kMarch15At140509), "WS_1____5/03152024");
    EXPECT_EQ(dataDirectoryPath("/base", "A_______", 0, kMarch15At140509), "/base/A_______0/03152024");

    std::string made;
    EXPECT_EQ(makeDataDirectory(dir_, "STATION1", 77, kMarch15At140509, &made), DataDirOk);
    EXPECT_EQ(made, path("STATION177/03152024"));
    struct stat st {};
    EXPECT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(makeDataDirectory(dir_, "STATION1", 77, kMarch15At140509, &made), DataDirOk);  // existing: used

    // A file named like the site directory blocks its creation. Below, a file takes the date
    // directory's place inside DATEBLK2.
    writeText(path("BLOCKED1"), "x");
    EXPECT_EQ(makeDataDirectory(dir_, "BLOCKED", 1, kMarch15At140509, nullptr), DataDirSiteFailed);
    ASSERT_TRUE(makeDirectory(path("DATEBLK2")));
    writeText(path("DATEBLK2/03152024"), "x");
    EXPECT_EQ(makeDataDirectory(dir_, "DATEBLK", 2, kMarch15At140509, nullptr), DataDirDateFailed);
}

// --- Writer format ----------------------------------------------------------------

TEST_F(HexDumpTest, AllZeroImageBothVariants) {
    const LoggerImage zero;
    const std::string mxr = formatHexDump(zero, true, kMarch15At140509);
    const std::string rc = formatHexDump(zero, false, kMarch15At140509);
    // MXR: 21 + 24 + 55 header bytes plus 4,096 lines × 56 = 229,476. ORVI-RC: 25 + 24 + 59 plus
    // 4,096 × 60 = 245,868. A line is the address, two spaces, 16 × 3 characters and CRLF.
    EXPECT_EQ(mxr.size(), 229476u);
    EXPECT_EQ(rc.size(), 245868u);

    const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \r\n";
    EXPECT_EQ(mxr.substr(0, 21 + 24 + 55 + 56),
              "Hexdump of MXR Data\r\n03-15-2024 at 14:05:09\r\n"
              "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
              "0000  " +
                  zeros);
    EXPECT_EQ(mxr.substr(mxr.size() - 56), "FFF0  " + zeros);
    EXPECT_EQ(rc.substr(0, 25 + 24 + 59 + 60),
              "Hexdump of ORVI-RC Data\r\n03-15-2024 at 14:05:09\r\n"
              "          00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
              "00000000  " +
                  zeros);
    EXPECT_EQ(rc.substr(rc.size() - 60), "0000FFF0  " + zeros);

    LoggerImage some;
    some.data()[0x10] = 0xAB;
    some.data()[0x1F] = 0x0C;
    // Skips the 100 header bytes and the first 56-byte line to reach the line at address 0010.
    const std::string line = formatHexDump(some, true, kMarch15At140509).substr(100 + 56, 56);
    EXPECT_EQ(line, "0010  AB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0C \r\n");
}

TEST_F(HexDumpTest, RoundTripWithBothTitles) {
    const ImageBuilder random = ImageBuilder::random(20240315);
    // Flag 1 writes the MXR layout and 0 the ORVI-RC one.
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        const std::string file = path(flag ? "mxr.hex" : "rc.hex");
        ASSERT_EQ(WriteHexDump(random.image(), file, flag, dir_), HexWriteOk);
        EXPECT_EQ(readText(file).size(), flag ? 229476u : 245868u);

        // Prefilled with 0x5A, and the word starts stale, so the read must replace both.
        LoggerImage back = filled(0x5A);
        std::string word = "stale";
        ASSERT_EQ(ReadHexDump(file, back, &word), HexReadOk);
        EXPECT_EQ(word, flag ? "MXR" : "ORVI-RC");
        EXPECT_TRUE(back.bytes() == random.image().bytes());
    }
}

TEST_F(HexDumpTest, LandsInTheCurrentPeriodSiteDirectory) {
    ImageBuilder b;
    b.period(0).name("RUNNING").serial(1);
    b.period(3).name("STATION1").serial(1234);
    // Period index 2 makes block 3 current, so block 3's name and serial name the directory.
    b.running(2, 0);  // current block 3
    // With no file name given, the file is MXR_Data.hex in the site's dated directory under dir_.
    ASSERT_EQ(WriteHexDump(b.image(), std::nullopt, 1, dir_), HexWriteOk);
    EXPECT_TRUE(fileExists(path("STATION11234/03152024/MXR_Data.hex")));

    ASSERT_EQ(WriteHexDump(b.image(), std::string("site.hex"), 0, dir_), HexWriteOk);
    EXPECT_TRUE(fileExists(path("STATION11234/03152024/site.hex")));

    b.running(14, 0);  // no valid index: block 0 names the directory
    ASSERT_EQ(WriteHexDump(b.image(), std::nullopt, 1, dir_), HexWriteOk);
    // RUNNING has 7 characters; the missing eighth shows as an underscore before serial 1.
    EXPECT_TRUE(fileExists(path("RUNNING_1/03152024/MXR_Data.hex")));

    const LoggerImage empty;  // the name's first byte does not matter here
    ASSERT_EQ(WriteHexDump(empty, std::nullopt, 1, dir_), HexWriteOk);
    // All eight name bytes come out as underscores, followed by serial 0.
    EXPECT_TRUE(fileExists(path("________0/03152024/MXR_Data.hex")));
}

TEST_F(HexDumpTest, WritingTwiceReplacesTheFile) {
    // The all-0x11 image has no valid period index: block 0 names the site, serial 0x1111.
    const std::string file = path("________4369/03152024/twice.hex");
    ASSERT_EQ(WriteHexDump(filled(0x11), std::string("twice.hex"), 0, dir_), HexWriteOk);
    EXPECT_EQ(readText(file).size(), 245868u);
    // The shorter variant over the longer one: nothing of the first write is left behind.
    ASSERT_EQ(WriteHexDump(filled(0x11), std::string("twice.hex"), 1, dir_), HexWriteOk);
    // 229,476 bytes rather than 245,868 shows the file was replaced, not overwritten in place.
    EXPECT_EQ(readText(file).size(), 229476u);
    LoggerImage back;
    ASSERT_EQ(ReadHexDump(file, back, nullptr), HexReadOk);
    EXPECT_TRUE(back.bytes() == filled(0x11).bytes());
}

TEST_F(HexDumpTest, BlockedDirectoryFailsAndKeepsTheCurrentDirectory) {
    const std::string start = cwd();
    // Relative paths below resolve inside the temporary directory.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    const std::string inside = cwd();
    ImageBuilder b;
    b.period(1).name("STATION1").serial(1234);

    writeText("STATION11234", "a file where the site directory belongs");
    FileWriteFailure failure;
    // With no data directory and a relative name, the site directory must be made in the current
    // directory, where a file blocks it.
    EXPECT_EQ(WriteHexDump(b.image(), std::string("site.hex"), 0, {}, &failure), HexWriteNoDirectory);
    EXPECT_EQ(failure.path, "STATION11234") << "the directory it needed";
    // The working directory is unchanged after the failed write.
    EXPECT_EQ(cwd(), inside);
    EXPECT_FALSE(fileExists("site.hex"));  // not written into the wrong place either

    // An absolute path does not need the data directory.
    EXPECT_EQ(WriteHexDump(b.image(), path("abs.hex"), 0), HexWriteOk);
    EXPECT_TRUE(fileExists(path("abs.hex")));

    std::remove("STATION11234");
    // With the blocker gone, the tree is made under the current directory.
    EXPECT_EQ(WriteHexDump(b.image(), std::string("site.hex"), 0), HexWriteOk);
    EXPECT_TRUE(fileExists("STATION11234/03152024/site.hex"));
    EXPECT_EQ(cwd(), inside);
    // Returns to the starting directory so later tests are unaffected.
    ASSERT_EQ(chdir(start.c_str()), 0);
}

TEST_F(HexDumpTest, WriteFailureIsReportedAndOldFileStays) {
    const std::string file = path("keep.hex");
    ASSERT_EQ(WriteHexDump(filled(0x33), file, 0, dir_), HexWriteOk);
    // Makes atomic writes fail after 1000; -1 below turns this off again before any further
    // writes.
    setAtomicWriteFailureAfter(1000);
    FileWriteFailure failure;
    EXPECT_EQ(WriteHexDump(filled(0x44), file, 0, dir_, &failure), HexWriteFailed);
    setAtomicWriteFailureAfter(-1);
    // The failure names the target file, ENOSPC and one file.
    EXPECT_EQ(failure.path, file);
    EXPECT_EQ(failure.error, ENOSPC);
    EXPECT_EQ(failure.files, 1u);
    LoggerImage back;
    // keep.hex still holds the first image after the failed write.
    ASSERT_EQ(ReadHexDump(file, back, nullptr), HexReadOk);
    EXPECT_TRUE(back.bytes() == filled(0x33).bytes());

    // An empty name and a path into a directory that does not exist both fail.
    EXPECT_EQ(WriteHexDump(filled(0x33), std::string(""), 0, dir_), HexWriteFailed);
    EXPECT_EQ(WriteHexDump(filled(0x33), path("no/such/dir.hex"), 0, dir_), HexWriteFailed);
}

// --- Reader -------------------------------------------------------------------------

TEST_F(HexDumpTest, ReaderFallsBackToZeroUnlessComplete) {
    const ImageBuilder random = ImageBuilder::random(7);
    const std::string full = formatHexDump(random.image(), false, kMarch15At140509);
    // ORVI-RC layout: 108 header bytes and 60-byte lines.
    const size_t header = 25 + 24 + 59;
    const size_t line = 60;

    std::string extra = full;
    // Four more lines past the expected 4,096, addressed at 0x10000.
    for (int i = 0; i < 4; ++i) extra += "00010000  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF \r\n";
    std::string badLine = full;
    badLine[header + 100 * line + 10] = 'G';
    std::string lfOnly;
    for (char c : full)
        if (c != '\r') lfOnly += c;

    struct Case {
        const char* what;
        std::string text;
        uint8_t result;
    };
    // Reading stops after 4,096 data lines, so anything after them, even a partial line, is
    // accepted. Fewer lines, a cut last line, a bad digit or LF-only line ends count as
    // incomplete.
    const Case cases[] = {
        {"header only", full.substr(0, header), HexReadIncomplete},
        {"4,100 lines", extra, HexReadOk},
        {"4,096 lines and a partial one", extra.substr(0, full.size() + 30), HexReadOk},
        {"last line partial", full.substr(0, full.size() - 1), HexReadIncomplete},
        {"4,000 lines", full.substr(0, header + 4000 * line), HexReadIncomplete},
        {"malformed line", badLine, HexReadIncomplete},
        {"LF line ends", lfOnly, HexReadIncomplete},
        {"empty file", "", HexReadIncomplete},
    };
    for (const Case& c : cases) {
        const std::string file = path("case.hex");
        writeText(file, c.text);
        LoggerImage image = filled(0xEE);  // a previous site's image
        std::string word;
        EXPECT_EQ(ReadHexDump(file, image, &word), c.result) << c.what;
        // Any result other than HexReadOk leaves the image all zero, not the earlier 0xEE.
        if (c.result == HexReadOk)
            EXPECT_TRUE(image.bytes() == random.image().bytes()) << c.what;
        else
            EXPECT_TRUE(image.bytes() == LoggerImage().bytes()) << c.what;
    }

    LoggerImage image = filled(0xEE);
    std::string word = "stale";
    // A missing file also zeroes the image and clears the word.
    EXPECT_EQ(ReadHexDump(path("missing.hex"), image, &word), HexReadCannotOpen);
    EXPECT_TRUE(image.bytes() == LoggerImage().bytes());
    EXPECT_EQ(word, "");
    image = filled(0xEE);
    EXPECT_EQ(ReadHexDump(dir_, image, nullptr), HexReadCannotOpen);  // a directory: not readable
    EXPECT_TRUE(image.bytes() == LoggerImage().bytes());
}

TEST_F(HexDumpTest, ReaderTakesTheTitleWordAndLowerCase) {
    // Another word than "ORVI-RC" means 4-digit addresses; lower-case digits parse as well.
    std::string text = "Hexdump of  Other Data and more\r\nwhenever\r\ncolumns\r\n";
    for (unsigned a = 0; a < 0x10000; a += 16) {
        char buf[8];
        // "%04x  " gives lower-case 4-digit addresses; its six characters plus the terminator fit
        // in buf.
        std::snprintf(buf, sizeof buf, "%04x  ", a);
        text += buf;
        for (int i = 0; i < 16; ++i) text += "ab ";
        text += "\r\n";
    }
    const std::string file = path("other.hex");
    writeText(file, text);
    LoggerImage image;
    std::string word;
    ASSERT_EQ(ReadHexDump(file, image, &word), HexReadOk);
    EXPECT_EQ(word, "Other");
    // Every byte was written as ab.
    EXPECT_TRUE(image.bytes() == filled(0xAB).bytes());

    // Without a "Hexdump of" title the word comes back empty, while the data still parses.
    writeText(file, "no title\r\n\r\n\r\n" + text.substr(text.find("0000  ")));
    ASSERT_EQ(ReadHexDump(file, image, &word), HexReadOk);
    EXPECT_EQ(word, "");
}

}  // namespace
}  // namespace tavrel
