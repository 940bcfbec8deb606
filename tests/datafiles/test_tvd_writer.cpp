/*
 * Tests the .tvd statistics writer. formatTvdFile renders one period block of a logger image as
 * CRLF text: a header, then the month statistics section. a1Mean recomputes the A1 mean that
 * header shows. WriteTvdFiles writes one file per non-empty block into site and date directories
 * and reports failures through FileWriteFailure and the journal. Images come from ImageBuilder and
 * PeriodBuilder, while the target directory, clock and journal come from the DataFileTest fixture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "datafiles/DataFileFixture.h"
#include "datafiles/PeriodFiles.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"

namespace tavrel {
namespace {

using test::crlf;
using test::ImageBuilder;
using test::PeriodBuilder;

// Adds nothing of its own; dir_, clock_, path, tree, readText and journal all come from
// DataFileTest.
class TvdWriterTest : public test::DataFileTest {};

// Lines 10 to 18 of the month fixture; only the threshold labels depend on the layout.
std::string monthStatisticsSection(const char* wsl1, const char* wsl2) {
    // The labels join the anemometer with the threshold text, so wsl1 "04" gives "A1<04" and
    // "A2<04"; the tests pass two-digit strings matching the WSL values they set.
    const std::string a1w1 = std::string("A1<") + wsl1, a2w1 = std::string("A2<") + wsl1;
    const std::string a1w2 = std::string("A1<") + wsl2, a2w2 = std::string("A2<") + wsl2;
    return crlf({
        ";frequency distribution of wind speed (00-00m/s..26-99m/s):",
        "A1 312 845 1020 760 523 401 255 130 96 60 31 17 8 4 2 1 0 0 0 0 0 0 0 0 0 0 0 0",
        "A2 290 801 998 812 540 380 240 150 100 70 40 20 10 5 3 1 0 0 0 0 0 0 0 0 0 0 0 0",
        ";",
        ";frequency distribution of wind direction (000\xB0 ... 330\xB0, 000\xB0=North):",
        "wd 410 380 295 220 260 340 520 610 480 330 300 319",
        ";",
        ";average wind speed/wind direction:",
        "A1-/wd 52 48 40 35 38 45 61 70 66 50 47 44",
        "A2-/wd 50 46 39 33 36 44 58 68 63 49 45 42",
        ";",
        ";maximum wind speed/wind direction:",
        "A1^/wd 143 130 118 97 102 125 171 198 185 140 131 122",
        "A2^/wd 140 126 115 95 99 121 165 192 180 137 128 119",
        ";",
        ";calm duration analysis WSL1 (class 1..12):",
        a1w1 + " 120 64 33 18 9 5 3 2 1 1 0 0",
        a2w1 + " 115 60 30 17 8 4 3 1 1 0 0 0",
        ";",
        ";calm duration analysis WSL2 (class 1..12):",
        a1w2 + " 210 98 51 27 14 7 4 2 1 0 0 0",
        a2w2 + " 205 95 49 25 13 6 3 2 0 0 0 0",
        ";",
        ";mean diurnal course of windspeed (hourly mean values):",
        "A1-/h 40 38 37 36 35 36 40 46 52 58 63 67 70 72 71 68 63 57 51 47 45 43 42 0",
        "A2-/h 40 8 16 20 0 35 38 44 50 55 60 64 66 68 67 64 60 54 49 45 43 41 40 39",
        ";",
        ";mean diurnal course of standard deviation (hourly mean values):",
        "A1s/h 6 6 5 5 5 5 6 8 9 11 12 13 14 14 13 12 11 9 8 7 7 6 6 5",
        "A2s/h 1 1 1 3 5 5 6 7 8 10 11 12 13 13 12 11 10 9 8 7 6 6 5 5",
        ";",
        ";mean diurnal course of turbulence intensity in % (hourly mean values):",
        // Mean 0 gives 0; 2.5 and 12.5 round to even (" 2", "12").
        "A1t/h 15 16 14 14 14 14 15 17 17 19 19 19 20 19 18 18 17 16 16 15 16 14 14  0",
        "A2t/h  2 12  6 15  0 14 16 16 16 18 18 19 20 19 18 17 17 17 16 16 14 15 12 13",
    });
}

// Four-anemometer layout (Konfig2 bit 7): A3 and A4 constants at +0xF4/+0xF6, thresholds
// at +0xFC/+0xFD. The bytes +0xF5/+0xF6 (238, 2) must not show as thresholds.
ImageBuilder fourAnemometerImage() {
    ImageBuilder b;
    PeriodBuilder p = b.period(3);
    // fillMonthStatistics supplies the counts printed by monthStatisticsSection, so each test only
    // varies the header bytes on top of it.
    test::fillMonthStatistics(p)
        .name("STATION1")
        .serial(77)
        .konfig(0x19, 0x83)
        .start(15, 3, 24, 0, 0)
        .byte(hdr::Battery, 100)
        .word(hdr::WindrunHigh, 750)
        .word(hdr::OffsetHigh, 640)
        .byte(hdr::Wsl1Four, 4)
        .byte(hdr::Wsl2Four, 8);
    return b;
}

TEST_F(TvdWriterTest, FourAnemometerLayoutFile) {
    const ImageBuilder b = fourAnemometerImage();
    const std::string expected = crlf({
                                     "Site     :\tSTATION1\tS3\t\tDevice:\t77",
                                     "Start    :\t03,15,24\t00:00:00",
                                     "Intervall:\t10",
                                     "nAverage :\t4464",
                                     // Stored 55, recomputed 53: outside the window of 1.
                                     "Average A1:\t53\tLastA1-:\t61\tLastDir-:\t7",
                                     "Average A2:\t51\tLastA2-:\t58",
                                     "\tOffset\tWindrun\t\tOffset\tWindrun",
                                     "A1:\t636\t742\tA3:\t640\t750",
                                     "A2:\t630\t745\tA4:\t0\t0",
                                     "WSL1:\t4",
                                     "WSL2:\t8",
                                     "Battery (int.):\t3.1",
                                     "Konfig:\t25",
                                     ";",
                                 }) +
                                 "\r\n" + monthStatisticsSection("04", "08");
    // Konfig 0x19 prints as its decimal 25 and the start (15, 3, 24) as month-first "03,15,24".
    // WindrunHigh 750 and OffsetHigh 640 fill the A3 row, while A4 stays 0 0.
    EXPECT_EQ(formatTvdFile(b.image(), 3, false), expected);
}

TEST_F(TvdWriterTest, TwoAnemometerLayoutMxrFile) {
    ImageBuilder b;
    PeriodBuilder p = b.period(1);
    // Konfig2 0x00 has bit 7 clear, so only the A1 and A2 rows print and WSL comes from the
    // two-anemometer bytes. "WS-1" prints as "WS_1____", with the hyphen replaced and the name
    // padded to eight characters with underscores.
    test::fillMonthStatistics(p)
        .name("WS-1")
        .serial(1234)
        .konfig(0x19, 0x00)
        .start(31, 12, 23, 23, 40)
        .interval(5)                // the MXR flag still prints 10
        .byte(hdr::StoredMean, 60)  // recomputed 53
        .byte(hdr::Battery, 0)      // no value
        .byte(hdr::Wsl1Two, 3)
        .byte(hdr::Wsl2Two, 6)
        .byte(hdr::SectorCount, 12)
        .byte(hdr::Wsl1Four, 99)  // four-anemometer positions: not read in this layout
        .byte(hdr::Wsl2Four, 98);
    const std::string expected = crlf({
                                     "Site     :\tWS_1____\tS1\t\tDevice:\t1234",
                                     "Start    :\t12,31,23\t23:40:00",
                                     "Intervall:\t10",
                                     "nAverage :\t4464",
                                     "Average A1:\t53\tLastA1-:\t61\tLastDir-:\t7",
                                     "Average A2:\t51\tLastA2-:\t58",
                                     "\tOffset\tWindrun",
                                     "A1:\t636\t742",
                                     "A2:\t630\t745",
                                     "WSL1:\t3",
                                     "WSL2:\t6",
                                     "Battery (int.):\t0.0",
                                     "Konfig:\t25",
                                     ";",
                                 }) +
                                 "\r\n" + monthStatisticsSection("03", "06");
    // With the MXR flag the interval line reads 10 although the byte holds 5.
    EXPECT_EQ(formatTvdFile(b.image(), 1, true), expected);
    // Without the flag the interval byte itself shows (5 is valid), everything else alike.
    const std::string clear = formatTvdFile(b.image(), 1, false);
    EXPECT_NE(clear.find("Intervall:\t5\r\n"), std::string::npos);
}

TEST_F(TvdWriterTest, IntervalAndBatteryRules) {
    struct Case {
        uint8_t interval;
        bool mxr;
        const char* line;
    } cases[] = {
        {10, false, "Intervall:\t10\r\n"}, {1, false, "Intervall:\t1\r\n"},
        {60, false, "Intervall:\t60\r\n"}, {0, false, "Intervall:\t10\r\n"},
        {61, false, "Intervall:\t10\r\n"}, {30, true, "Intervall:\t10\r\n"},
    };
    // Intervals 1 to 60 print as stored, while 0 and 61 fall back to 10. A fresh image per case
    // keeps earlier cases from leaking into later ones.
    for (const Case& c : cases) {
        ImageBuilder b;
        b.period(2).name("S").interval(c.interval);
        EXPECT_NE(formatTvdFile(b.image(), 2, c.mxr).find(c.line), std::string::npos)
            << unsigned(c.interval) << " " << c.mxr;
    }
    struct Battery {
        uint8_t raw;
        const char* line;
    } batteries[] = {{100, "Battery (int.):\t3.1\r\n"},
                     {0, "Battery (int.):\t0.0\r\n"},
                     {50, "Battery (int.):\t6.3\r\n"},
                     {255, "Battery (int.):\t1.2\r\n"}};
    // The battery outputs are fixed points: 100, 0, 50 and 255 give 3.1, 0.0, 6.3 and 1.2.
    for (const Battery& c : batteries) {
        ImageBuilder b;
        b.period(2).name("S").byte(hdr::Battery, c.raw);
        EXPECT_NE(formatTvdFile(b.image(), 2, false).find(c.line), std::string::npos) << unsigned(c.raw);
    }
}

// The A1 mean rule: S = sum(count x mean) + n/2, divided by n; the stored mean M stands
// when n is 0 or S mod 256 lies within M +- window, else S is given whole.
TEST_F(TvdWriterTest, A1MeanRule) {
    // Only sector 0 is set, so the sum has one term. For example, n 100, count 100 and mean 22
    // give (2200 + 50) / 100 = 22, which lies outside 20 +- 1, so 22 is returned.
    struct Case {
        uint16_t nAverage;
        uint16_t count;  // sector 0
        uint8_t mean;    // sector 0
        uint8_t stored;
        unsigned window;
        uint32_t expected;
    } cases[] = {
        {100, 100, 19, 20, 1, 20},
        {100, 100, 20, 20, 1, 20},
        {100, 100, 21, 20, 1, 20},
        {100, 100, 22, 20, 1, 22},
        {0, 100, 22, 20, 1, 20},
        {100, 100, 18, 20, 1, 18},
        {100, 100, 255, 0, 1, 255},  // no wrap below 0
        {100, 100, 0, 255, 1, 0},    // nor above 255
        {100, 100, 1, 0, 1, 0},      // 0 - 1 <= 1 <= 0 + 1, signed
        {100, 100, 2, 0, 2, 0},
        {100, 100, 3, 0, 2, 3},
        {100, 100, 22, 20, 2, 20},
        {100, 100, 23, 20, 2, 23},
        {100, 100, 17, 20, 2, 17},
        // More counts than intervals: S = 276, S mod 256 = 20 lies in the window of 20.
        {1, 2, 138, 20, 1, 20},
        {1, 2, 138, 0, 1, 276},  // the recomputed value is written whole
        // Rounding: (3 x 10 + 1) / 2 = 15.
        {2, 3, 10, 0, 1, 15},
    };
    // Each case uses a new image so that only the four fields written below differ from the
    // builder's defaults.
    for (const Case& c : cases) {
        ImageBuilder b;
        b.period(1)
            .nAverage(c.nAverage)
            .word(hdr::DirectionCounts, c.count)
            .byte(hdr::SectorMean, c.mean)
            .byte(hdr::StoredMean, c.stored);
        // a1Mean reads only the block 1 header; the window is passed in, unlike the .tvd path,
        // which fixes it at 1.
        EXPECT_EQ(a1Mean(b.image().header(1), c.window), c.expected)
            << "n " << c.nAverage << " count " << c.count << " mean " << unsigned(c.mean) << " stored "
            << unsigned(c.stored) << " w " << c.window;
    }
    // The .tvd file uses the window of 1.
    ImageBuilder b;
    b.period(1)
        .name("S")
        .nAverage(100)
        .word(hdr::DirectionCounts, 100)
        .byte(hdr::SectorMean, 22)
        .byte(hdr::StoredMean, 20);
    // With the window of 1 the stored 20 loses to the recomputed 22, the case the table gives as
    // 22.
    EXPECT_NE(formatTvdFile(b.image(), 1, false).find("Average A1:\t22\t"), std::string::npos);
}

// The statistics files take nothing from the ring: a period longer than it, and the one
// before, give the same files as their headers alone, with the logger's start and count.
TEST_F(TvdWriterTest, PeriodsLongerThanTheRingKeepTheirHeaderStatistics) {
    // The scenarios give different split points between the older and current period; block 1
    // prints the older count and block 2 the current one.
    for (const auto& [older, current] : {std::pair{2000u, 9650u}, std::pair{12000u, 500u}}) {
        const ImageBuilder b = ImageBuilder::longPeriodScenario(older, current);
        LoggerImage headersOnly = b.image();
        // The copy differs only in its first IntervalRingSize bytes, zeroed here, so equal output
        // below shows those bytes are never read.
        std::fill_n(headersOnly.data(), IntervalRingSize, uint8_t(0));
        for (unsigned block : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(older) + "/" + std::to_string(current) + " block " +
                         std::to_string(block));
            // Both blocks are checked, so a long current period and the period before it are each
            // covered.
            const std::string tvd = formatTvdFile(b.image(), block, false);
            EXPECT_EQ(tvd, formatTvdFile(headersOnly, block, false));
            EXPECT_EQ(formatStaFile(b.image(), block, false), formatStaFile(headersOnly, block, false));
            const std::vector<std::string> lines = test::splitCrlf(tvd);
            ASSERT_GT(lines.size(), 4u);
            // The count line is the fourth line, so it comes straight from the header even when
            // the period holds more intervals than the ring can.
            EXPECT_EQ(lines[3], "nAverage :\t" + std::to_string(block == 1 ? older : current));
        }
        // Block 1 keeps the logger's start in both scenarios.
        EXPECT_EQ(test::splitCrlf(formatTvdFile(b.image(), 1, false))[1], "Start    :\t03,01,24\t00:00:00");
    }
}

TEST_F(TvdWriterTest, WritesNonEmptyBlocksIntoSiteAndDateDirectories) {
    // The site directory joins the padded name and the serial ("STATION1" + 77). The date
    // directory is month, day and four-digit year from clock_, and the file name is the name plus
    // a two-digit block.
    ImageBuilder b = fourAnemometerImage();  // block 3: STATION1, serial 77
    b.period(1).name("WS-1").serial(1234);
    // The embedded NUL as the first byte makes block 5 count as empty, so it gets no directory or
    // file.
    b.period(5).name(std::string("\0ABCDEFG", 8)).serial(5);  // empty: first byte 0
    // The working directory is captured so the test can show that writing does not leave it
    // changed.
    const std::string before = cwd();

    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    EXPECT_EQ(tree(), (std::vector<std::string>{
                          "STATION177", "STATION177/03152024", "STATION177/03152024/STATION103.tvd",
                          "WS_1____1234", "WS_1____1234/03152024", "WS_1____1234/03152024/WS_1____01.tvd"}));
    EXPECT_EQ(readText(path("STATION177/03152024/STATION103.tvd")), formatTvdFile(b.image(), 3, false));
    EXPECT_EQ(cwd(), before);

    // A second write replaces the file whole.
    b.period(3).nAverage(7);
    // nAverage 7 changes the content, and the equality below shows no trace of the earlier text
    // remains.
    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    EXPECT_EQ(readText(path("STATION177/03152024/STATION103.tvd")), formatTvdFile(b.image(), 3, false));
}

TEST_F(TvdWriterTest, AllEmptyImageWritesNothing) {
    ImageBuilder b;
    // Every block, 0 to 14, has a serial, configuration and count but no name, so each one is
    // treated as empty and no directory is created.
    for (unsigned k = 0; k <= 14; ++k) b.period(k).serial(77).konfig(0x19, 0x83).nAverage(10);
    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    EXPECT_TRUE(tree().empty());
}

// The date is read for every block: a write that crosses midnight spreads over two days.
TEST_F(TvdWriterTest, DateDirectoryReadPerBlock) {
    // wallSeconds returns the current value and then adds one, so each read is a second later than
    // the one before it.
    struct SteppingClock : Clock {
        int64_t wall;
        explicit SteppingClock(int64_t w) : wall(w) {}
        int64_t nowMs() override { return 0; }
        int64_t wallSeconds() override { return wall++; }
        void sleepMs(int64_t) override {}
    } stepping(1710543599);  // 15 March 2024 23:59:59 CET
    ImageBuilder b;
    b.period(1).name("STATION1").serial(77);
    b.period(2).name("STATION1").serial(77);
    // Block 1 lands on 15 March and block 2 on 16 March, which is only possible if the date is
    // read again for each block.
    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, stepping), DataFilesOk);
    EXPECT_TRUE(fileExists(path("STATION177/03152024/STATION101.tvd")));
    EXPECT_TRUE(fileExists(path("STATION177/03162024/STATION102.tvd")));
}

TEST_F(TvdWriterTest, DirectoryAndWriteFailuresAreReportedAndJournaled) {
    ImageBuilder b;
    b.period(1).name("STATION1").serial(77);
    b.period(2).name("STATION1").serial(77);
    b.period(3).name("OTHER").serial(9);
    // A plain file where the site directory belongs.
    { std::ofstream(path("STATION177")) << "x"; }
    FileWriteFailure failure;
    // The failure is returned, but writing carries on with the other site.
    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, clock_, &failure), DataFilesNoDirectory);
    EXPECT_TRUE(fileExists(path("OTHER___9/03152024/OTHER___03.tvd")));  // the others still written
    EXPECT_NE(journal().find("Can not create data directory!!!"), std::string::npos);
    // The blocking file is left untouched.
    EXPECT_EQ(readText(path("STATION177")), "x");
    // Which file, for the operator: the first one, and how many more; the directory
    // both periods needed is one.
    EXPECT_EQ(failure.path, path("STATION177"));
    // Blocks 1 and 2 both needed STATION177, so the count is one: the shared directory is counted
    // once.
    EXPECT_EQ(failure.files, 1u);
    EXPECT_EQ(describeWriteFailure(failure, dir_),
              std::string("Can not write STATION177: ") + std::strerror(EEXIST) + "!!!");
    // And so across the writers, as an import calls them one after another.
    EXPECT_EQ(WriteStaFiles(b.image(), 0, dir_, clock_, &failure), DataFilesNoDirectory);
    EXPECT_EQ(failure.files, 1u);

    // A directory where the file belongs: it cannot be replaced.
    std::filesystem::remove(path("OTHER___9/03152024/OTHER___03.tvd"));
    // A non-empty directory at the file's path cannot be replaced, which gives EISDIR.
    ASSERT_TRUE(makeDirectory(path("OTHER___9/03152024/OTHER___03.tvd")));
    ASSERT_TRUE(makeDirectory(path("OTHER___9/03152024/OTHER___03.tvd/keep")));
    std::filesystem::remove(path("STATION177"));
    // failure is cleared so that only the second run's path and count are checked.
    failure = {};
    // The directories now exist, so the result becomes DataFilesWriteFailed rather than
    // DataFilesNoDirectory.
    EXPECT_EQ(WriteTvdFiles(b.image(), 0, dir_, clock_, &failure), DataFilesWriteFailed);
    EXPECT_NE(journal().find("Can not write data file!!!"), std::string::npos);
    // Inside dir_ the path is shown relative to it.
    EXPECT_EQ(
        describeWriteFailure(failure, dir_),
        std::string("Can not write OTHER___9/03152024/OTHER___03.tvd: ") + std::strerror(EISDIR) + "!!!");
    // Outside the base directory the path is shown whole.
    EXPECT_EQ(
        describeWriteFailure(failure, path("OTHER___9/03152024/elsewhere")),
        "Can not write " + path("OTHER___9/03152024/OTHER___03.tvd") + ": " + std::strerror(EISDIR) + "!!!");
}

}  // namespace
}  // namespace tavrel
