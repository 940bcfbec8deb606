// The parameter block codec, the configuration word, the field checks and the
// working copy's section of the settings file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafiles/LoggerImage.h"
#include "dialogs/HebBlock.h"

namespace tavrel {
namespace {

// The three Windrun and three Offset values differ by one, so the tests can tell which half and
// which position each lands in: indices 0 and 2 go to the first half, index 1 to the second.
HebMirror sample() {
    HebMirror m;
    m.statistic = 3;
    m.SerialNumber = 0xBEEF;
    m.SiteName = "NORDMAST";
    m.ZTime = 0x1234;
    m.CalmThreshold1 = 25;
    m.CalmThreshold2 = 200;
    m.Windrun = {700, 701, 702};
    m.Offset = {600, 601, 602};
    m.AnemometerType = 0x26;  // 2, 1, 2
    m.WindvaneType1 = 2;
    m.WindvaneType2 = 1;
    m.AverageTime = 30;
    m.ConfigByte = 0x1983;
    return m;
}

// The first block of statistic n is 899 + 8n and the second is four after it; for example,
// statistic 14 gives 899 + 112 = 1011 and 1015.
TEST(HebBlock, BlockNumbersOfEachStatistic) {
    struct Case {
        unsigned statistic;
        uint16_t first, second;
    };
    for (const Case& c : {Case{0, 899, 903}, Case{1, 907, 911}, Case{14, 1011, 1015}}) {
        EXPECT_EQ(HebFirstBlock(c.statistic), c.first) << c.statistic;
        EXPECT_EQ(HebSecondBlock(c.statistic), c.second) << c.statistic;
    }
}

TEST(HebBlock, HalvesCarryTheFieldsAndTheFixedBytes) {
    const HebMirror m = sample();
    const HebHalf first = BuildHebFirstHalf(m);
    const HebHalf second = BuildHebSecondHalf(m);

    // Bytes 0-31 of the first half stay zero, the name fills 32-39 and the tail fills 40-63.
    // Numbers are stored high byte first: Windrun[0] 700 = 0x02BC at 48, Offset[0] 600 = 0x0258 at
    // 50, Windrun[2] at 52, Offset[2] at 54 and ZTime at 56. The thresholds 25 and 200 sit at
    // 60-61, and the config word sits at 62-63 low byte first.
    HebHalf expectFirst{};
    const uint8_t name[] = {'N', 'O', 'R', 'D', 'M', 'A', 'S', 'T'};
    std::copy(std::begin(name), std::end(name), expectFirst.begin() + 32);
    const uint8_t tail[] = {0xBE, 0xEF, 2,    1,    1,    3,    0,  0,  0x02, 0xBC, 0x02, 0x58,
                            0x02, 0xBE, 0x02, 0x5A, 0x12, 0x34, 28, 13, 25,   200,  0x83, 0x19};
    std::copy(std::begin(tail), std::end(tail), expectFirst.begin() + 40);
    EXPECT_EQ(first, expectFirst);

    // The second half holds Windrun[1] 701 = 0x02BD and Offset[1] 601 = 0x0259 at 48-51, and
    // AverageTime and AnemometerType at 58-59. It repeats the thresholds and config word at 60-63,
    // and those repeated bytes are what CompareHebSecondHalf checks.
    HebHalf expectSecond{};
    expectSecond[42] = 1;
    const uint8_t second48[] = {0x02, 0xBD, 0x02, 0x59};
    std::copy(std::begin(second48), std::end(second48), expectSecond.begin() + 48);
    const uint8_t second58[] = {30, 0x26, 25, 200, 0x83, 0x19};
    std::copy(std::begin(second58), std::end(second58), expectSecond.begin() + 58);
    EXPECT_EQ(second, expectSecond);

    // And back: every field but the statistic number comes out as it went in.
    HebMirror back;
    // The statistic is copied by hand because the two reads do not restore it.
    back.statistic = m.statistic;
    ReadHebFirstHalf(first.data(), back);
    ReadHebSecondHalf(second.data(), back);
    EXPECT_EQ(back, m);
    EXPECT_FALSE(CompareHebSecondHalf(second.data(), back).any());
}

// The parameter block is the last 64 bytes of each half of its period header.
// A write's word is built from the boxes' bits, so what it writes the data files
// read in the four-anemometer layout, whatever word was held; a block read is
// taken by the layout it is in.
TEST(HebBlock, WrittenInTheLayoutItsWordNamesAndReadByTheLayoutItIsIn) {
    // Each held word has its low two bits set, so byte 62 is 0x83 in every case, while byte 63
    // carries the high byte 0x19, 0x38, 0x18 or 0x00 as given.
    for (const uint16_t held : {uint16_t{0x1983}, uint16_t{0x3803}, uint16_t{0x1803}, uint16_t{0x001F}}) {
        SCOPED_TRACE(held);
        HebMirror m = sample();
        m.ConfigByte = held;
        const unsigned statistic = 4;
        LoggerImage image;
        image.clear();
        // The halves go to the last 64 bytes of each 0x100-byte half of statistic 4's header, at
        // +0xC0 and +0x1C0.
        const size_t header = PeriodHeaderBase + PeriodHeaderSize * statistic;
        const HebHalf first = BuildHebFirstHalf(m), second = BuildHebSecondHalf(m);
        std::copy(first.begin(), first.end(), image.data() + header + 0xC0);
        std::copy(second.begin(), second.end(), image.data() + header + 0x1C0);
        const uint8_t konfig2 = static_cast<uint8_t>((held & 0x03) | 0x80);
        for (const HebHalf* h : {&first, &second}) {
            EXPECT_EQ((*h)[62], konfig2);
            EXPECT_EQ((*h)[63], held >> 8);
        }
        // Bit 7 set in byte 62 is what differs from the two-anemometer block further down, which
        // holds 0x03 there. Here the view reads back the thresholds and words that were built.
        const PeriodHeaderView view = image.header(statistic);
        EXPECT_TRUE(view.isFourAnemometerLayout());
        EXPECT_EQ(view.wsl1(), 25);
        EXPECT_EQ(view.wsl2(), 200);
        EXPECT_EQ(view.windrun(0), 700);
        EXPECT_EQ(view.offset(1), 601);
        EXPECT_EQ(view.windrun(2), 702);
        EXPECT_EQ(view.offset(2), 602);
        // Only the first half is read into a copy of m, so the second half's repeated thresholds
        // and word must agree with what the first half gave.
        HebMirror back = m;
        ReadHebFirstHalf(first.data(), back);
        EXPECT_FALSE(CompareHebSecondHalf(second.data(), back).any());
    }

    // A two-anemometer logger's block as it keeps it: thresholds 30/40 and 36
    // sectors where A3's constants would be. A3's words are the bytes as they
    // stand, so a write of what is shown puts them back.
    LoggerImage image;
    image.clear();
    // In statistic 0's header, WindrunHigh, Wsl1Two, Wsl2Two and SectorCount are the four bytes
    // that a four-anemometer block reads as Windrun[2] and Offset[2]. Wsl1Four holds 0x77, which
    // must not be taken as a threshold.
    uint8_t* h = image.data() + PeriodHeaderBase;
    h[hdr::WindrunHigh] = 0x05;
    h[hdr::Wsl1Two] = 30;
    h[hdr::Wsl2Two] = 40;
    h[hdr::SectorCount] = 36;
    h[hdr::Wsl1Four] = 0x77;
    h[hdr::Konfig2] = 0x03;
    h[hdr::Konfig] = 0x18;
    h[0x100 + hdr::Konfig2] = 0x03;
    h[0x100 + hdr::Konfig] = 0x18;
    ASSERT_FALSE(image.header(0).isFourAnemometerLayout());
    HebMirror read;
    ReadHebFirstHalf(h + 0xC0, read);
    ReadHebSecondHalf(h + 0x1C0, read);
    EXPECT_EQ(read.CalmThreshold1, 30);
    EXPECT_EQ(read.CalmThreshold2, 40);
    // Windrun[2] joins WindrunHigh and Wsl1Two into one word, 0x05 * 256 + 30 = 0x051E; Offset[2]
    // likewise joins 40 and 36.
    EXPECT_EQ(read.Windrun[2], 0x051E);
    EXPECT_EQ(read.Offset[2], 40 * 256 + 36);
    EXPECT_FALSE(CompareHebSecondHalf(h + 0x1C0, read).any()) << "it keeps no copies to compare";
    // Rebuilding from what was read returns those four bytes unchanged at 52-55 and places the
    // thresholds at the four-anemometer positions 60 and 61.
    const HebHalf first = BuildHebFirstHalf(read);
    EXPECT_TRUE(std::equal(first.begin() + 52, first.begin() + 56, h + hdr::WindrunHigh));
    EXPECT_EQ(first[60], 30);
    EXPECT_EQ(first[61], 40);
}

TEST(HebBlock, SiteNameIsCutToEightBytesAndReadUpToItsEnd) {
    HebMirror m;
    m.SiteName = "VERYLONGNAME";
    // The ninth character is dropped rather than written over the serial number's first byte.
    HebHalf first = BuildHebFirstHalf(m);
    EXPECT_EQ(std::string(first.begin() + 32, first.begin() + 40), "VERYLONG");
    EXPECT_EQ(first[40], 0x46);  // the serial number follows at once

    HebMirror back;
    back.SiteName = "SOMETHING ELSE ENTIRELY";
    // A read replaces the whole previous name. The shorter "AB" shows that the read stops at the
    // first zero byte within the eight.
    ReadHebFirstHalf(first.data(), back);
    EXPECT_EQ(back.SiteName, "VERYLONG");
    m.SiteName = "AB";
    first = BuildHebFirstHalf(m);
    ReadHebFirstHalf(first.data(), back);
    EXPECT_EQ(back.SiteName, "AB");
}

TEST(HebBlock, MismatchNamesEachDifferingValueInOrder) {
    const HebMirror m = sample();
    struct Case {
        int changed;  // offset in the second half, -1 none
        const char* text;
    };
    const Case cases[] = {
        {60, "Inconsistent Value: Calm Threshold 1"},
        {61, "Inconsistent Value: Calm Threshold 2"},
        {62, "Inconsistent Value: ConfigByte"},
        {63, "Inconsistent Value: ConfigByte"},
    };
    for (const Case& c : cases) {
        HebHalf second = BuildHebSecondHalf(m);
        // Flipping the low bit of one repeated byte makes exactly that field differ. Bytes 62 and
        // 63 both belong to the config word, so both give the same text.
        second[c.changed] ^= 0x01;
        const HebMismatch mismatch = CompareHebSecondHalf(second.data(), m);
        EXPECT_TRUE(mismatch.any());
        EXPECT_EQ(InconsistencyText(mismatch), c.text) << c.changed;
    }
    // With several mismatches the names follow one prefix in the fixed order threshold 1,
    // threshold 2, config word, separated by spaces.
    EXPECT_EQ(InconsistencyText({true, true, true}),
              "Inconsistent Value: Calm Threshold 1 Calm Threshold 2 ConfigByte");
}

TEST(ConfigByte, BuiltFromBoxesAndHeldLowByteFirst) {
    struct Case {
        uint16_t checked;
        uint16_t word;
    };
    // The word keeps bits 0-1 and 8-15 of the checked boxes, clears bits 2-6 and always sets bit
    // 7. So 0x007F becomes 0x0083, 0 becomes 0x0080 and 0xFFFF becomes 0xFF83.
    const Case cases[] = {
        {ConfigBits::T1 | ConfigBits::P1, 0x0083},
        {0x007F, 0x0083},  // bits 2-6 cleared
        {0, 0x0080},
        {ConfigBits::A1 | ConfigBits::A2 | ConfigBits::V1 | ConfigBits::T1, 0x1981},
        {0xFFFF, 0xFF83},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfigByteFromBoxes(c.checked), c.word) << c.checked;

    EXPECT_EQ(ConfigByteBytes(0x1983), (std::array<uint8_t, 2>{0x83, 0x19}));
    const uint8_t bytes[] = {0x83, 0x19};
    EXPECT_EQ(ConfigByteFromBytes(bytes), 0x1983);
    // The default 31 as the dialog shows it: only T1 and P1 of the boxes.
    std::vector<std::string> shown;
    // Of all the boxes, only P1 and T1 have a bit inside 31 = 0x1F, and they come out in
    // ConfigBoxes' order.
    for (const ConfigBox& box : ConfigBoxes)
        if (31 & box.bit) shown.push_back(box.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"P1", "T1"}));
}

TEST(HebFields, NumbersThatDoNotFitAreRefused) {
    struct Case {
        const char* text;
        uint32_t max;
        std::optional<uint32_t> value;
    };
    // Leading digits are taken and the rest is ignored, so "30x" gives 30 and both "" and "abc"
    // give 0. A value above max, even one too large for any integer type, gives no value instead
    // of wrapping.
    const Case cases[] = {
        {"", 255, 0},
        {"0", 255, 0},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"30x", 255, 30},
        {"abc", 255, 0},
        {"65535", 0xFFFF, 65535},
        {"65536", 0xFFFF, std::nullopt},
        {"99999999999999999999", 0xFFFF, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFieldNumber(c.text, c.max), c.value) << c.text;
    // The names are joined with spaces after one fixed prefix.
    EXPECT_EQ(OutOfRangeText({"Calm Threshold 1", "ZTime"}), "Value out of range: Calm Threshold 1 ZTime");
}

class HebSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp gives each test its own directory, which TearDown removes again, so no test sees
        // another test's settings file.
        char tmpl[] = "/tmp/tavrel-heb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = (dir_ / "Tavrel.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string text() const {
        // The file is read in binary mode so its text is compared exactly as written.
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
    std::string file_;
};

TEST_F(HebSettings, MissingKeysGiveTheDefaults) {
    std::ofstream(file_) << "[ORVI-RC Setup]\nZTime=77\n";
    HebMirror keep;
    keep.statistic = 9;
    // Only ZTime is in the file, so every other field keeps HebMirror's default, and the statistic
    // comes from the mirror passed in, not from the file.
    const HebMirror m = LoadHebMirror(IniSection(file_, HebSection), keep);
    HebMirror expected;
    expected.statistic = 9;
    expected.ZTime = 77;
    EXPECT_EQ(m, expected);
}

TEST_F(HebSettings, SaveWritesEveryKeyInOrderAndLoadsBack) {
    HebMirror m = sample();
    // 31 characters is the longest name that a load returns in full.
    m.SiteName = std::string(31, 'N');
    ASSERT_TRUE(SaveHebMirror(IniSection(file_, HebSection), m));
    const std::string written = text();
    const char* keys[] = {"SiteName",       "SerialNumber",   "ConfigByte",    "ZTime",
                          "CalmThreshold1", "CalmThreshold2", "Windrun1",      "Windrun2",
                          "Windrun3",       "Offset1",        "Offset2",       "Offset3",
                          "AnemometerType", "WindvaneType1",  "WindvaneType2", "AverageTime"};
    // Each key is searched for from where the previous one was found, so the keys must appear in
    // this order.
    size_t at = 0;
    for (const char* key : keys) {
        const size_t found = written.find(std::string(key) + "=", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // 0x1983 is stored as decimal 6531, and the statistic is never written.
    EXPECT_NE(written.find("ConfigByte=6531"), std::string::npos);
    EXPECT_EQ(written.find("statistic"), std::string::npos);

    HebMirror keep;
    keep.statistic = m.statistic;
    EXPECT_EQ(LoadHebMirror(IniSection(file_, HebSection), keep), m);
}

TEST_F(HebSettings, LongSiteNameIsReadAsItsFirst31Characters) {
    std::ofstream(file_) << "[ORVI-RC Setup]\nSiteName=" << std::string(40, 'x') << "\nAnemometerType=300\n";
    const HebMirror m = LoadHebMirror(IniSection(file_, HebSection));
    EXPECT_EQ(m.SiteName, std::string(31, 'x'));
    // 300 & 0xFF = 44.
    EXPECT_EQ(m.AnemometerType, 300 & 0xFF) << "the low 8 bits of the stored number";
}

}  // namespace
}  // namespace tavrel
