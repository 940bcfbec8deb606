/*
 * Tests for the .sta month-statistics text. They build block 7 with fixture statistics and compare
 * formatStaFile output for both anemometer layouts, check single field formats such as zero
 * maxima, 32-bit sums and the MXR interval, and check that WriteStaFiles lays out a site, date and
 * file tree for each non-empty block.
 */
#include <gtest/gtest.h>

#include "datafiles/DataFileFixture.h"
#include "datafiles/StaWriter.h"

namespace tavrel {
namespace {

using test::ImageBuilder;
using test::PeriodBuilder;

class StaWriterTest : public test::DataFileTest {};

// Both threshold pairs are set to different values (4/8 against 3/6), so the output shows which
// pair the layout chose.
ImageBuilder monthImage(uint8_t konfig2) {
    ImageBuilder b;
    PeriodBuilder p = b.period(7);
    test::fillMonthStatistics(p)
        .name("STATION1")
        .serial(1234)
        .konfig(0x19, konfig2)
        .start(15, 3, 24, 0, 0)
        .byte(hdr::Wsl1Four, 4)
        .byte(hdr::Wsl2Four, 8)
        .byte(hdr::Wsl1Two, 3)
        .byte(hdr::Wsl2Two, 6);
    return b;
}

TEST_F(StaWriterTest, FourAnemometerLayoutFile) {
    // konfig2 0x83 selects the four-anemometer layout. The first line begins with two name
    // characters, then month, day, year, hour and minute as two digits each, then nAverage 4464.
    const ImageBuilder b = monthImage(0x83);
    // Every line ends with CR LF, the last one too.
    const std::string expected =
        "#ST031524000044640 10\r\n"
        // A1 mean (stored 55, recomputed 53), largest sector maximum, classes 0 + 1, classes 2..27.
        "v 53 198 1157 1020 760 523 401 255 130 96 60 31 17 8 4 2 1 0 0 0 0 0 0 0 0 0 0 0 0\r\n"
        "v/r-0 52 143 410\r\n"
        "v/r-1 48 130 380\r\n"
        "v/r-2 40 118 295\r\n"
        "v/r-3 35 97 220\r\n"
        "v/r-4 38 102 260\r\n"
        "v/r-5 45 125 340\r\n"
        "v/r-6 61 171 520\r\n"
        "v/r-7 70 198 610\r\n"
        "v/r-8 66 185 480\r\n"
        "v/r-9 50 140 330\r\n"
        "v/r-10 47 131 300\r\n"
        "v/r-11 44 122 319\r\n"
        "f04 0 0 12000 6400 3300 1800 900 500 300 200 100 100 0 0\r\n"
        "f08 0 0 21000 9800 5100 2700 1400 700 400 200 100 0 0 0\r\n"
        "tm 40 38 37 36 35 36 40 46 52 58 63 67 70 72 71 68 63 57 51 47 45 43 42 0\r\n"
        "ts 6 6 5 5 5 5 6 8 9 11 12 13 14 14 13 12 11 9 8 7 7 6 6 5\r\n"
        "v2 51 192 1091 998 812 540 380 240 150 100 70 40 20 10 5 3 1 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    // The MXR flag is false, so the interval comes from the header; the stored interval byte is 0,
    // which reads as 10.
    EXPECT_EQ(formatStaFile(b.image(), 7, false), expected);
}

TEST_F(StaWriterTest, TwoAnemometerLayoutTakesThresholdsFromTheirOwnBytes) {
    const ImageBuilder b = monthImage(0x00);
    // Here the MXR flag is set, and the 10 on the first line comes from that flag.
    const std::string text = formatStaFile(b.image(), 7, true);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "#ST031524000044640 10");
    // In the two-anemometer layout the class rows are named after the Wsl1Two and Wsl2Two bytes, 3
    // and 6, not 4 and 8.
    EXPECT_NE(text.find("\r\nf03 0 0 12000 "), std::string::npos);
    EXPECT_NE(text.find("\r\nf06 0 0 21000 "), std::string::npos);
}

TEST_F(StaWriterTest, FieldRules) {
    {  // a name beginning with a hyphen; an interval byte of 5 shows unless the MXR flag is set
        ImageBuilder b;
        b.period(1).name("-X").start(1, 2, 5, 6, 7).nAverage(12).interval(5);
        const std::string clear = formatStaFile(b.image(), 1, false);
        // '-X' shows as '_X', followed by 02 01 05 06 07 and nAverage 12.
        EXPECT_EQ(clear.substr(0, clear.find("\r\n")), "#_X0201050607120 5");
        const std::string mxr = formatStaFile(b.image(), 1, true);
        EXPECT_EQ(mxr.substr(0, mxr.find("\r\n")), "#_X0201050607120 10");
    }
    {  // all-zero statistics: maxima give " 00", the A2 mean "00"; nAverage 0 keeps the stored mean
        ImageBuilder b;
        b.period(1).name("AB").byte(hdr::StoredMean, 7);
        const std::string text = formatStaFile(b.image(), 1, false);
        EXPECT_NE(text.find("\r\nv 07 00 0 0 0"), std::string::npos);
        EXPECT_NE(text.find("\r\nv2 00 00 0 0 0"), std::string::npos);
        EXPECT_NE(text.find("\r\nf00 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"), std::string::npos);
    }
    {  // calm class 7 is written as 700; 65,535 x 100 needs 32 bits; classes 0 + 1 summed in full
        ImageBuilder b;
        b.period(1)
            .name("AB")
            .word(hdr::CalmWsl1, 7)
            .word(hdr::CalmWsl2 + 22, 65535)
            .word(hdr::SpeedClasses, 65535)
            .word(hdr::SpeedClasses + 2, 65535);
        const std::string text = formatStaFile(b.image(), 1, false);
        // 7×100 = 700.
        EXPECT_NE(text.find("\r\nf00 0 0 700 0 "), std::string::npos);
        // 65,535×100 = 6,553,500.
        EXPECT_NE(text.find(" 6553500\r\ntm"), std::string::npos);
        // 65,535 + 65,535 = 131,070.
        EXPECT_NE(text.find("v 00 00 131070 0"), std::string::npos);
    }
    {  // four-anemometer layout: WSL1 4 at +0xFC whatever +0xF5 holds
        ImageBuilder b;
        // konfig 0x39 selects the four-anemometer layout, so Wsl1Four's 4 is used and Wsl1Two's 9
        // is ignored.
        b.period(1).name("AB").konfig(0x39, 0x00).byte(hdr::Wsl1Four, 4).byte(hdr::Wsl1Two, 9);
        EXPECT_NE(formatStaFile(b.image(), 1, false).find("\r\nf04 0 0"), std::string::npos);
    }
}

TEST_F(StaWriterTest, WritesNonEmptyBlocks) {
    ImageBuilder b = monthImage(0x83);
    // Only the zero first byte makes block 2 empty, even with the same serial, so no file is
    // written for it.
    b.period(2).name(std::string("\0TATION1", 8)).serial(1234);  // empty
    EXPECT_EQ(WriteStaFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    // The site directory is the name plus the serial, the date directory is month, day and
    // four-digit year, and the file name joins the name with block number 07.
    EXPECT_EQ(tree(), (std::vector<std::string>{"STATION11234", "STATION11234/03152024",
                                                "STATION11234/03152024/STATION107.sta"}));
    EXPECT_EQ(readText(path("STATION11234/03152024/STATION107.sta")), formatStaFile(b.image(), 7, false));
}

}  // namespace
}  // namespace tavrel
