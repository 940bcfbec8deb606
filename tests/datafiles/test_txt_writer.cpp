#include <gtest/gtest.h>

#include <ctime>

#include "datafiles/DataFileFixture.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::crlf;
using test::ImageBuilder;
using test::lastLine;
using test::splitCrlf;

class TxtWriterTest : public test::DataFileTest {
  protected:
    // The period of block k as the writer finds it in the walk.
    static std::string txtOf(const LoggerImage& image, unsigned block, bool mxr) {
        const RingWalk walk(image, mxr);
        const PeriodVisit* v = walk.find(block);
        return v ? formatTxtFile(image, *v, mxr) : std::string("<not walked>");
    }
    // The rows: everything after the column line.
    static std::vector<std::string> rows(const std::string& text) {
        std::vector<std::string> lines = splitCrlf(text);
        auto at = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Pos.\t", 0) == 0; });
        return at == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, lines.end());
    }
};

// Konfig 0x19 with Konfig2 0x83: records A1, A2, V1, T1, P1, status (6 bytes).
TEST_F(TxtWriterTest, StatusByteLayoutFile) {
    ImageBuilder b;
    const std::vector<Bytes> records = {
        {0, 5, 0, 0xFB, 163, 0x00},        // calm, -5 degC, 1013 hPa
        {250, 0x2C, 11, 20, 160, 0x82},    // A2 ninth bit: 300; Sync adds a row
        {0x2C, 250, 12, 0x80, 0, 0x71},    // A1 ninth bit; V1 12 as stored; Sector, Sector2, Low Bat
        {123, 97, 0x45, 0x7F, 255, 0x08},  // the row Sync added; V1 masked to 6 bits; bit 3 means nothing
        {1, 2, 3, 4, 5, 0x80},             // beyond the period
    };
    b.period(2)
        .name("STATION1")
        .serial(77)
        .konfig(0x19, 0x83)
        .start(15, 3, 24, 23, 40)
        .interval(10)
        .records(1000, 5, [&](uint32_t n) { return records[n]; });
    b.period(2)
        .nAverage(3)
        .word(hdr::DirectionCounts, 1)
        .word(hdr::DirectionCounts + 10, 2)
        .byte(hdr::SectorMean, 40)
        .byte(hdr::SectorMean + 5, 52)
        .byte(hdr::StoredMean, 50)  // recomputed 48: within the window of 2
        .byte(hdr::LastValue, 123)
        .byte(hdr::LastDir, 5)
        .byte(0x100 + hdr::StoredMean, 44)
        .byte(0x100 + hdr::LastValue, 97)
        .word(hdr::Windrun, 742)
        .word(hdr::Offset, 636)
        .word(0x100 + hdr::Windrun, 745)
        .word(0x100 + hdr::Offset, 630)
        .word(hdr::WindrunHigh, 750)
        .word(hdr::OffsetHigh, 640)
        .byte(hdr::Wsl1Four, 4)
        .byte(hdr::Wsl2Four, 8)
        .byte(hdr::Battery, 120)
        .byte(hdr::AnemometerTypes, 0x09);  // A1 standard, A2 digital
    b.running(1, 1030);

    const std::string expected = crlf({
        "Site     :\tSTATION1\tS2\t\tDevice:\t77",
        "Start    :\t03,15,24\t23:40:00",
        "Intervall:\t10",
        "nAverage :\t3",
        "Average A1:\t50\tLastA1-:\t123\tLastDir-:\t5",
        "Average A2:\t44\tLastA2-:\t97",
        "\tOffset\tWindrun\t\tOffset\tWindrun",
        "A1:\t636\t742\tA3:\t640\t750",
        "A2:\t630\t745\tA4:\t0\t0",
        "WSL1:\t4",
        "WSL2:\t8",
        "Battery (int.):\t2.6",
        "Konfig:\t25",
        "",
        "Pos.\tTime\tDate\tA1-\tD2-\tVa\tT1\tP1\tMessage",
        "1\t23:50\t03,15,24\t0\t5\t0\t-5\t1013",
        "2\t00:00\t03,16,24\t250\t300\t11\t20\t1010\tSync",
        "3\t00:10\t03,16,24\t300\t250\t12\t-128\t850\tSector\tSector2\tLow Bat",
        "4\t00:20\t03,16,24\t123\t97\t5\t127\t1105",
    });
    EXPECT_EQ(txtOf(b.image(), 2, false), expected);
}

// An MXR image: no Konfig2 channels, V1 with its own flags, 600 s steps, no digital titles.
TEST_F(TxtWriterTest, MxrLayoutFile) {
    ImageBuilder b;
    const std::vector<Bytes> records = {
        {44, 0x83},              // Sync, sector 3: adds a row
        {0, 0x6B},               // sector 11, Sector, Low Bat
        {255, 0x1C},             // sector 12; bit 4 is no V1 flag
        {7, 0x05},   {9, 0x09},  // beyond the period
    };
    b.period(1)
        .name("WS-1")
        .serial(1234)
        .konfig(0x11, 0x00)
        .start(31, 12, 23, 23, 40)
        .interval(5)
        .records(200, 5, [&](uint32_t n) { return records[n]; });
    b.period(1)
        .nAverage(3)
        .word(hdr::DirectionCounts + 6, 3)
        .byte(hdr::SectorMean + 3, 40)
        .byte(hdr::StoredMean, 43)  // recomputed 40: outside the window of 2
        .byte(hdr::Wsl1Two, 3)
        .byte(hdr::Wsl2Two, 6)
        .byte(hdr::AnemometerTypes, 0x02);  // digital A1, but the MXR flag titles it A1-
    b.running(0, 210);

    const std::string expected = crlf({
        "Site     :\tWS_1____\tS1\t\tDevice:\t1234",
        "Start    :\t12,31,23\t23:40:00",
        "Intervall:\t10",
        "nAverage :\t3",
        "Average A1:\t40\tLastA1-:\t0\tLastDir-:\t0",
        "Average A2:\t0\tLastA2-:\t0",
        "\tOffset\tWindrun",
        "A1:\t0\t0",
        "A2:\t0\t0",
        "WSL1:\t3",
        "WSL2:\t6",
        "Battery (int.):\t0.0",
        "Konfig:\t17",
        "",
        "Pos.\tTime\tDate\tA1-\tVa\tMessage",
        "1\t23:50\t12,31,23\t44\t3\tSync",
        "2\t00:00\t01,01,24\t0\t11\tSector\tLow Bat",
        "3\t00:10\t01,01,24\t255\t12",
        "4\t00:20\t01,01,24\t7\t5",
    });
    EXPECT_EQ(txtOf(b.image(), 1, true), expected);
}

TEST_F(TxtWriterTest, ChannelColumnsAndValues) {
    struct Case {
        const char* what;
        uint8_t konfig, konfig2;
        bool mxr;
        uint8_t anemometerTypes;
        Bytes record;
        const char* columns;
        const char* row;
    } cases[] = {
        // A3s takes a byte but no column; A3 digital; A3 ninth bit from the status byte.
        {"A3s stepped over",
         0x75,
         0x80,
         false,
         0x20,
         {10, 3, 0x2C, 99, 7, 0x04},
         "Pos.\tTime\tDate\tA1-\tA1s\tD3-\tVa\tMessage",
         "1\t00:10\t03,15,24\t10\t3\t300\t7"},
        // No status byte with the flag clear: V1 keeps its own flags, before V2; the last
        // byte (P1, bit 1 set) gives A2 no ninth bit.
        {"no status byte",
         0x89,
         0x03,
         false,
         0x00,
         {40, 0x65, 0xC7, 0, 3},
         "Pos.\tTime\tDate\tA2-\tVa\tVa2\tT1\tP1\tMessage",
         "1\t00:10\t03,15,24\t40\t5\tSector\tLow Bat\t7\t0\t853"},
        {"A1s and A2s",
         0x16,
         0x80,
         false,
         0x00,
         {20, 4, 5, 0x20},
         "Pos.\tTime\tDate\tA1-\tA1s\tA2s\tMessage",
         "1\t00:10\t03,15,24\t20\t4\t5\tLow Bat"},
        {"digital A1",
         0x11,
         0x80,
         false,
         0x02,
         {0x2C, 0x3F, 0x01},
         "Pos.\tTime\tDate\tD1-\tVa\tMessage",
         "1\t00:10\t03,15,24\t300\t63"},
        // Flag set with Konfig2 bit 7: the record has no status byte, so V1 is read as in MXR records.
        {"MXR with status bit",
         0x11,
         0x83,
         true,
         0x02,
         {0x2C, 0x67},
         "Pos.\tTime\tDate\tA1-\tVa\tMessage",
         "1\t00:10\t03,15,24\t44\t7\tSector\tLow Bat"},
        // Only Konfig2 channels.
        {"T1 P1 only",
         0x00,
         0x83,
         false,
         0x00,
         {0x01, 0x00, 0x40},
         "Pos.\tTime\tDate\tT1\tP1\tMessage",
         "1\t00:10\t03,15,24\t1\t850\tSector"},
    };
    for (const Case& c : cases) {
        ImageBuilder b;
        b.period(1)
            .name("S")
            .konfig(c.konfig, c.konfig2)
            .start(15, 3, 24, 0, 0)
            .byte(hdr::AnemometerTypes, c.anemometerTypes)
            .records(0, 1, [&](uint32_t) { return c.record; });
        b.running(0, static_cast<uint32_t>(c.record.size()));
        const std::vector<std::string> lines = splitCrlf(txtOf(b.image(), 1, c.mxr));
        ASSERT_GE(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[lines.size() - 2], c.columns) << c.what;
        EXPECT_EQ(lines.back(), c.row) << c.what;
    }
}

TEST_F(TxtWriterTest, RingWrapScenario) {
    const ImageBuilder b = ImageBuilder::ringWrapScenario();
    EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    const std::string d = "WRAPSITE4711/03152024/";
    EXPECT_EQ(tree(), (std::vector<std::string>{"WRAPSITE4711", "WRAPSITE4711/03152024", d + "WRAPSITE01.txt",
                                                d + "WRAPSITE02.txt", d + "WRAPSITE03.txt"}));

    // Block 1 partly overwritten: 4,086 survivors from the write position, 378 lost, so the
    // first row stands 379 intervals after 1 January 00:00.
    const std::vector<std::string> r1 = rows(readText(path(d + "WRAPSITE01.txt")));
    ASSERT_EQ(r1.size(), 4086u);
    EXPECT_EQ(r1.front(), "1\t15:10\t01,03,24\t122\t1\t1\t20\t1013");
    EXPECT_EQ(r1.back(), "4086\t00:00\t02,01,24\t111\t17\t1\t20\t1013");

    // Block 3 crosses the ring end: record 622 restarts at position 0.
    const std::vector<std::string> r3 = rows(readText(path(d + "WRAPSITE03.txt")));
    ASSERT_EQ(r3.size(), 1000u);
    EXPECT_EQ(r3[621], "622\t07:40\t03,05,24\t109\t2\t3\t20\t1013");
    EXPECT_EQ(r3[622], "623\t07:50\t03,05,24\t110\t2\t3\t20\t1013");
    EXPECT_EQ(r3.back(), "1000\t22:40\t03,07,24\t231\t3\t3\t20\t1013");

    EXPECT_EQ(rows(readText(path(d + "WRAPSITE02.txt"))).size(), 4464u);
}

// "HH:MM\tmm,dd,yy" of a local time.
std::string rowTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M\t%m,%d,%y", &local);
    return buf;
}

// The first row that differs, or success.
::testing::AssertionResult sameRows(const std::vector<std::string>& actual,
                                    const std::vector<std::string>& expected) {
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "row " << i + 1 << ": \"" << actual[i] << "\", expected \"" << expected[i] << "\"";
    }
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " rows, expected " << expected.size();
    return ::testing::AssertionSuccess();
}

// A period with more records than the ring holds, or one that fills it for the period
// before: each file has exactly the records the ring still holds whole, each at its own
// time, and no period shows another's records.
TEST_F(TxtWriterTest, PeriodsLongerThanTheRingKeepTheirTrueTimes) {
    for (const test::LongPeriodCase& c : test::LongPeriodCases) {
        SCOPED_TRACE(c.what);
        const ImageBuilder b = ImageBuilder::longPeriodScenario(c.older, c.current);
        const RingWalk walk(b.image(), false);
        for (unsigned block : {2u, 1u}) {
            std::vector<std::string> expected;
            for (const test::RecordStamp& r : b.intact(block)) {
                expected.push_back(std::to_string(expected.size() + 1) + "\t" + rowTime(r.time) + "\t" +
                                   std::to_string(r.n & 0xFF) + "\t" + std::to_string(r.n >> 8 & 0xFF) +
                                   "\t" + std::to_string(block) + "\t20\t1013");
            }
            const PeriodVisit* v = walk.find(block);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(txtFileWanted(b.image(), *v), !expected.empty()) << "block " << block;
            if (!expected.empty() && txtFileWanted(b.image(), *v)) {
                EXPECT_TRUE(sameRows(rows(formatTxtFile(b.image(), *v, false)), expected))
                    << "block " << block;
            }
        }
    }

    // The header keeps what the logger says of the whole period: its start and its count.
    const ImageBuilder b = ImageBuilder::longPeriodScenario(2000, 9650);
    const std::vector<std::string> lines = splitCrlf(txtOf(b.image(), 2, false));
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Start    :\t03,02,24\t09:20:00");
    EXPECT_EQ(lines[3], "nAverage :\t9650");
    EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
    EXPECT_EQ(tree(), (std::vector<std::string>{"LONGSITE4712", "LONGSITE4712/03152024",
                                                "LONGSITE4712/03152024/LONGSITE02.txt"}));
}

TEST_F(TxtWriterTest, PartlyOverwrittenPeriodSkipsItsLostIntervals) {
    // W = 12: block 1 (newest, complete) from 12; block 14 began at 0, two 6-byte records
    // before W, so two are lost and its first row stands 30 minutes after its start.
    ImageBuilder b;
    auto gen = [](uint32_t n) { return Bytes{static_cast<uint8_t>(n), 0, 0, 0, 0, 0}; };
    b.period(1).name("S").konfig(0x19, 0x83).start(2, 4, 24, 0, 0).records(12, 0, gen);
    b.period(14).name("S").konfig(0x19, 0x83).start(1, 4, 24, 12, 0).claim(0, 9000);
    b.ringBytes(12, {7, 0, 0, 0, 0, 0});
    b.running(0, 12);
    b.period(1).ringPointer(30000);  // the newer period's first record: survivors 12..29,999
    const RingWalk walk(b.image(), false);
    const PeriodVisit* v = walk.find(14);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->state, PeriodState::Partial);
    EXPECT_EQ(v->lostCount, 2u);
    const std::vector<std::string> r = rows(formatTxtFile(b.image(), *v, false));
    ASSERT_EQ(r.size(), (30000u - 12u) / 6u);
    EXPECT_EQ(r.front(), "1\t12:30\t04,01,24\t7\t0\t0\t0\t850");
}

TEST_F(TxtWriterTest, AllSyncRingEnds) {
    ImageBuilder b;
    for (uint32_t p = 0; p + 6 <= IntervalRingSize; p += 6) b.ringBytes(p, {10, 20, 1, 0, 0, 0x80});
    b.period(1).name("SYNC").konfig(0x19, 0x83).start(1, 1, 24, 0, 0).claim(0, 10);
    b.running(0, 60);
    const std::vector<std::string> r = rows(txtOf(b.image(), 1, false));
    ASSERT_EQ(r.size(), IntervalRingSize / 6);  // 9,550: the ring holds no more
    EXPECT_EQ(r.back().substr(0, 5), "9550\t");
}

TEST_F(TxtWriterTest, YearsPast2038) {
    ImageBuilder b;
    b.period(1).name("S").konfig(0x11, 0x80).start(31, 12, 45, 23, 50).records(0, 2, [](uint32_t n) {
        return Bytes{static_cast<uint8_t>(n), 1, 0};
    });
    b.running(0, 6);
    const std::vector<std::string> r = rows(txtOf(b.image(), 1, false));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "1\t00:00\t01,01,46\t0\t1");
    EXPECT_EQ(r[1], "2\t00:10\t01,01,46\t1\t1");
}

TEST_F(TxtWriterTest, WhichPeriodsGetAFile) {
    auto gen = [](uint32_t) { return Bytes{1, 2, 3, 4, 5, 0}; };
    {  // index 3: blocks 4, 3, 2, 1 with records; block 2 empty name; block 3 without configuration
        ImageBuilder b;
        uint32_t at = 0;
        for (unsigned k = 1; k <= 4; ++k)
            at = b.period(k).name("SITE").serial(1).konfig(0x19, 0x83).records(at, 3, gen);
        b.period(2).byte(hdr::SiteName, 0);
        b.period(3).konfig(0, 0);
        b.running(3, at);
        EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
        EXPECT_EQ(tree(), (std::vector<std::string>{"SITE____1", "SITE____1/03152024",
                                                    "SITE____1/03152024/SITE____01.txt",
                                                    "SITE____1/03152024/SITE____04.txt"}));
    }
    std::filesystem::remove_all(path("SITE____1"));
    {  // no period: index above 13, a write position outside the ring, an MXR record size of 0
        ImageBuilder b;
        b.period(1).name("SITE").serial(1).konfig(0x19, 0x83).records(0, 3, gen);
        b.running(14, 18);
        EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
        b.running(0, 57300);
        EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
        b.running(0, 18);
        b.period(1).konfig(0x00, 0x83);
        EXPECT_EQ(WriteTxtFiles(b.image(), 1, dir_, clock_), DataFilesOk);
        b.period(1).nAverage(0).konfig(0x19, 0x83);  // complete but without records
        EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
        EXPECT_TRUE(tree().empty());
        b.period(1).ringPointer(57300).nAverage(3);  // the period's own pointer outside the ring
        EXPECT_EQ(WriteTxtFiles(b.image(), 0, dir_, clock_), DataFilesOk);
        EXPECT_TRUE(tree().empty());
    }
}

// Foreign or damaged images: every writer stays inside the image and ends.
TEST_F(TxtWriterTest, RandomImagesStayBounded) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        ImageBuilder b = ImageBuilder::random(seed);
        b.set8(PeriodHeaderBase + hdr::PeriodIndex, static_cast<uint8_t>(seed % 14));
        b.set16(PeriodHeaderBase + hdr::RingPointer, static_cast<uint16_t>(seed * 2311 % IntervalRingSize));
        for (bool mxr : {false, true}) {
            for (unsigned k = 1; k <= PeriodCount; ++k) {
                EXPECT_FALSE(formatTvdFile(b.image(), k, mxr).empty());
                EXPECT_FALSE(formatStaFile(b.image(), k, mxr).empty());
            }
            for (const PeriodVisit& v : RingWalk(b.image(), mxr)) {
                if (!txtFileWanted(b.image(), v)) continue;
                const size_t n = rows(formatTxtFile(b.image(), v, mxr)).size();
                EXPECT_LE(n, IntervalRingSize / v.recordSize) << seed << " block " << v.block;
            }
        }
    }
}

}  // namespace
}  // namespace tavrel
