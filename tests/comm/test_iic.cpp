/*
 * Tests for the comm/Iic routines: a chainable CRC-16, checks of a firmware image's trailer (name,
 * version, CRC), building of the addressed 64-byte firmware blocks for three bank selectors with
 * relocation in bank 1, lookups in option tables, and a site log that appends and reads back
 * lines. The helpers build a seeded image and the full request stream of one bank, which several
 * tests share. The SiteLog fixture pins the time zone, gives each test a fresh temporary directory
 * and installs a simulated clock, which TearDown removes before deleting the directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/Iic.h"
#include "platform/Clock.h"

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// 12/14/2026 09:30:05 in the pinned zone (08:30:05 UTC).
constexpr int64_t kDecember14 = 1797237005;

// Crc16Update changes the passed register in place, so a non-zero start continues an earlier run,
// as the chaining test needs.
uint16_t crcOf(const std::vector<uint8_t>& bytes, uint16_t start = 0) {
    uint16_t crc = start;
    Crc16Update(bytes.data(), bytes.size(), crc);
    return crc;
}

std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// A program image with pseudo-random words, a name, a version and its CRC.
std::vector<uint8_t> makeImage(uint32_t seed = 12345) {
    // A linear congruential sequence keeps bits 16 to 23 of each step, so the same seed always
    // yields the same image.
    std::vector<uint8_t> img(FirmwareImageSize);
    for (auto& b : img) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    // The name sits at offset 512 (16 bytes) and the version at 528 (4 bytes); the damage tests
    // below flip bytes in exactly these areas.
    std::memcpy(img.data() + 512, "ORVI-FW-TEST-123", 16);
    const uint8_t version[4] = {1, 30, 0, 7};
    std::memcpy(img.data() + 528, version, 4);
    uint16_t crc = 0;
    Crc16Update(img.data(), FirmwareImageSize - 2, crc);
    // The CRC is stored high byte first, so running the CRC over the whole image, trailer
    // included, ends at zero (compare 0x9D, 0xD6 after 0x9DD6).
    img[FirmwareImageSize - 2] = static_cast<uint8_t>(crc >> 8);
    img[FirmwareImageSize - 1] = static_cast<uint8_t>(crc);
    return img;
}

// All 480 requests of one bank download, data bytes only, and the address of each block.
std::vector<uint8_t> buildStream(uint8_t selector, const std::vector<uint8_t>& image,
                                 std::vector<uint16_t>* addresses = nullptr) {
    // Each request holds a big-endian address in bytes 0 and 1 and the block data after them; only
    // the data goes into the stream, so the result can be compared byte for byte with the image.
    std::vector<uint8_t> stream;
    uint16_t counter = 0;
    for (unsigned n = 0; n < FirmwareBlockCount; ++n) {
        uint8_t request[2 + FirmwareBlockSize];
        std::memcpy(request + 2, image.data() + n * FirmwareBlockSize, FirmwareBlockSize);
        // The counter is passed by reference and BuildFirmwareBlock advances it, so the block
        // number is never set here; after the last call it must equal FirmwareBlockCount.
        EXPECT_EQ(BuildFirmwareBlock(selector, counter, FirmwareBlockSize, request), 1);
        if (addresses) addresses->push_back(static_cast<uint16_t>(request[0] << 8 | request[1]));
        stream.insert(stream.end(), request + 2, request + 2 + FirmwareBlockSize);
    }
    EXPECT_EQ(counter, FirmwareBlockCount);
    return stream;
}

TEST(Crc16, KnownValuesAndChaining) {
    EXPECT_EQ(crcOf(bytesOf("abc")), 0x9DD6);
    EXPECT_EQ(crcOf(bytesOf("123456789")), 0x31C3);
    EXPECT_EQ(crcOf({}), 0x0000);
    EXPECT_EQ(crcOf({}, 0x1234), 0x1234);  // no bytes leave the start value
    // Feeding a CRC's own bytes, high first, after that CRC gives zero, which is the property the
    // image trailer checks rely on.
    EXPECT_EQ(crcOf({0x9D, 0xD6}, 0x9DD6), 0x0000);
    // Splitting "123456789" into "12345" and "6789" and chaining the register gives the same
    // 0x31C3 as one pass.
    EXPECT_EQ(crcOf(bytesOf("6789"), crcOf(bytesOf("12345"))), 0x31C3);
}

TEST(FirmwareImage, ValidImageGivesNameAndVersion) {
    auto img = makeImage();
    char name[17];
    uint8_t version[4];
    ASSERT_EQ(ReadImageTrailer(img.size(), img.data(), name, version), 1);
    EXPECT_STREQ(name, "ORVI-FW-TEST-123");
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{1, 30, 0, 7}));
}

TEST(FirmwareImage, DamagedOrForeignImagesAreInvalid) {
    const auto good = makeImage();
    // The offsets hit the first byte, the name, the version, the middle, and the last three bytes,
    // including both CRC bytes; each is flipped in its lowest and its highest bit.
    for (size_t at :
         {size_t{0}, size_t{512}, size_t{530}, size_t{15000}, size_t{30717}, size_t{30718}, size_t{30719}}) {
        for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}}) {
            auto img = good;
            img[at] ^= mask;
            char name[17] = "stale";
            uint8_t version[4] = {9, 9, 9, 9};
            EXPECT_EQ(ReadImageTrailer(img.size(), img.data(), name, version), 0) << at;
            // A refused image still clears the outputs: the "stale" name and the 9s in the version
            // must be overwritten with an empty string and zeros.
            EXPECT_STREQ(name, "");
            EXPECT_EQ(std::vector<uint8_t>(version, version + 4), std::vector<uint8_t>(4, 0));
        }
    }

    char name[17];
    uint8_t version[4];
    // 30,719 bytes whose last two are the CRC of the rest: still not an image.
    std::vector<uint8_t> shortImg(good.begin(), good.end() - 3);
    uint16_t crc = crcOf(shortImg);
    shortImg.push_back(static_cast<uint8_t>(crc >> 8));
    shortImg.push_back(static_cast<uint8_t>(crc));
    ASSERT_EQ(shortImg.size(), 30719u);
    // The CRC still comes out zero, so only the length of 30,719 bytes can be the reason for the
    // refusal.
    ASSERT_EQ(crcOf(shortImg), 0);
    EXPECT_EQ(ReadImageTrailer(shortImg.size(), shortImg.data(), name, version), 0);
    // A file that is longer is just as foreign.
    std::vector<uint8_t> longImg = good;
    longImg.push_back(0);
    longImg.push_back(0);
    // Two appended zero bytes keep the CRC at zero, so again the extra length alone must cause the
    // refusal.
    ASSERT_EQ(crcOf(longImg), 0);
    EXPECT_EQ(ReadImageTrailer(longImg.size(), longImg.data(), name, version), 0);
    // An empty buffer given as a null pointer with size 0 is refused, not read.
    EXPECT_EQ(ReadImageTrailer(0, nullptr, name, version), 0);
    // A tiny buffer must not be read past its end (the sanitizer build checks this).
    std::vector<uint8_t> tiny(3, 0);
    EXPECT_EQ(ReadImageTrailer(tiny.size(), tiny.data(), name, version), 0);
}

// With its CRC right, an image that names no firmware (the first name byte 0,
// as an empty block in the logger's memory) is none: zeros pass the CRC.
TEST(FirmwareImage, AnImageThatNamesNoFirmwareIsRefused) {
    // The lambda recomputes the trailer after an edit, so that in the cases below only the name,
    // not the CRC, decides the result.
    auto withCrc = [](std::vector<uint8_t> img) {
        uint16_t crc = 0;
        Crc16Update(img.data(), FirmwareImageSize - 2, crc);
        img[FirmwareImageSize - 2] = static_cast<uint8_t>(crc >> 8);
        img[FirmwareImageSize - 1] = static_cast<uint8_t>(crc);
        return img;
    };
    auto program = makeImage();
    auto nameless = program;
    std::memset(nameless.data() + 512, 0, 16);
    auto nameAfterZero = program;
    nameAfterZero[512] = 0;
    auto oneLetter = program;
    std::memset(oneLetter.data() + 513, 0, 15);
    auto erased = std::vector<uint8_t>(FirmwareImageSize, 0xFF);
    auto damaged = program;
    damaged[15000] ^= 0x01;
    using C = FirmwareImageCheck;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        C check;
    };
    // An image is NoFirmware only when its first name byte is 0 and its CRC holds; a one-letter
    // name or an all-0xFF bank counts as Valid, and a bad CRC or a wrong length counts as
    // NotValid.
    const Case cases[] = {
        {"zeros", std::vector<uint8_t>(FirmwareImageSize, 0), C::NoFirmware},
        {"a program without a name", withCrc(nameless), C::NoFirmware},
        {"a name after a zero first byte", withCrc(nameAfterZero), C::NoFirmware},
        {"a real image", program, C::Valid},
        {"a one-letter name", withCrc(oneLetter), C::Valid},
        {"an erased bank as an upload writes it", withCrc(erased), C::Valid},
        {"a bad CRC", damaged, C::NotValid},
        {"zeros, one short", std::vector<uint8_t>(FirmwareImageSize - 1, 0), C::NotValid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckFirmwareImage(c.image.size(), c.image.data()), c.check) << c.what;
        char name[17] = "stale";
        uint8_t version[4] = {9, 9, 9, 9};
        // ReadImageTrailer gives 1 only for Valid, so NoFirmware and NotValid both give 0 and must
        // leave an empty name.
        const bool taken = c.check == C::Valid;
        EXPECT_EQ(ReadImageTrailer(c.image.size(), c.image.data(), name, version), taken ? 1 : 0) << c.what;
        if (!taken) {
            EXPECT_STREQ(name, "") << c.what;
        }
    }
}

TEST(FirmwareBlock, AddressesOfFirstAndLastBlockPerBank) {
    struct Case {
        uint8_t selector;
        uint16_t block;
        uint8_t hi, lo;
    };
    // Selector 0 starts at 0x0800, selector 1 at 0x8800 and selector 2 at 0x0000, with 0x40 per
    // block; for example block 479 of selector 0 is 0x0800 + 479 * 64 = 0x7FC0.
    const Case cases[] = {
        {0, 0, 0x08, 0x00}, {0, 1, 0x08, 0x40},   {0, 479, 0x7F, 0xC0}, {1, 0, 0x88, 0x00},
        {1, 1, 0x88, 0x40}, {1, 479, 0xFF, 0xC0}, {2, 0, 0x00, 0x00},   {2, 479, 0x77, 0xC0},
    };
    for (const Case& c : cases) {
        uint8_t request[2 + FirmwareBlockSize] = {};
        uint16_t counter = c.block;
        BuildFirmwareBlock(c.selector, counter, FirmwareBlockSize, request);
        EXPECT_EQ(request[0], c.hi) << int(c.selector) << "/" << c.block;
        EXPECT_EQ(request[1], c.lo) << int(c.selector) << "/" << c.block;
        EXPECT_EQ(counter, c.block + 1);
    }
    std::vector<uint16_t> addresses;
    buildStream(1, makeImage(), &addresses);
    // Over a whole bank 1 download the addresses follow one another without a gap, from 0x8800 up
    // in steps of 64.
    for (unsigned n = 0; n < FirmwareBlockCount; ++n) ASSERT_EQ(addresses[n], 0x8800 + n * 64) << n;
}

// Words are little-endian: {low, high}.
std::vector<uint8_t> relocateOne(uint8_t selector, std::vector<uint8_t> words) {
    // The block is zero-filled around the given words, and only as many bytes as were given are
    // copied back out.
    uint8_t request[2 + FirmwareBlockSize] = {};
    std::memcpy(request + 2, words.data(), words.size());
    // Starting at counter 0 also starts with a clean relocation state, as the block-zero test
    // shows.
    uint16_t counter = 0;
    BuildFirmwareBlock(selector, counter, FirmwareBlockSize, request);
    return std::vector<uint8_t>(request + 2, request + 2 + words.size());
}

TEST(FirmwareBlock, RelocatesSecondWordsOfCallAndGotoInBankOne) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in, bank1;
    };
    // In bank 1 a word whose high byte is 0xEC, 0xED or 0xEF arms the relocation; the next word
    // with high nibble F gets bit 6 of its low byte set, e.g. 0xF012 becomes 0xF052, while 0xF000
    // is left as it is; only one word is changed per armed word.
    const std::vector<Case> cases = {
        {"CALL", {0x34, 0xEC, 0x12, 0xF0}, {0x34, 0xEC, 0x52, 0xF0}},
        {"CALL fast", {0x34, 0xED, 0x12, 0xF0}, {0x34, 0xED, 0x52, 0xF0}},
        {"GOTO", {0x34, 0xEF, 0x01, 0xF3}, {0x34, 0xEF, 0x41, 0xF3}},
        {"target in first 256 words", {0x34, 0xEC, 0x00, 0xF0}, {0x34, 0xEC, 0x00, 0xF0}},
        {"high nibble only", {0x34, 0xEC, 0x00, 0xF1}, {0x34, 0xEC, 0x40, 0xF1}},
        {"no CALL before", {0x12, 0xF0, 0x12, 0xF0}, {0x12, 0xF0, 0x12, 0xF0}},
        {"words in between keep the state",
         {0x00, 0xEC, 0x11, 0x0E, 0x12, 0xF0},
         {0x00, 0xEC, 0x11, 0x0E, 0x52, 0xF0}},
        {"one second word per CALL",
         {0x00, 0xEC, 0x12, 0xF0, 0x12, 0xF0},
         {0x00, 0xEC, 0x52, 0xF0, 0x12, 0xF0}},
        {"bit already set", {0x00, 0xEF, 0x52, 0xF0}, {0x00, 0xEF, 0x52, 0xF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relocateOne(1, c.in), c.bank1);
        // Selectors 0 and 2 never change the data.
        EXPECT_EQ(relocateOne(0, c.in), c.in);
        EXPECT_EQ(relocateOne(2, c.in), c.in);
    }
}

TEST(FirmwareBlock, CallSplitAcrossBlocksIsRelocatedAndStateResetsAtBlockZero) {
    uint8_t first[2 + FirmwareBlockSize] = {};
    uint8_t second[2 + FirmwareBlockSize] = {};
    first[2 + 62] = 0x34;
    first[2 + 63] = 0xEC;  // CALL as the last word of block 0
    second[2 + 0] = 0x12;
    second[2 + 1] = 0xF0;  // its second word opens block 1
    uint16_t counter = 0;
    // The relocation state outlives a call, so a CALL in the last word of block 0 still relocates
    // the first word of block 1.
    BuildFirmwareBlock(1, counter, FirmwareBlockSize, first);
    BuildFirmwareBlock(1, counter, FirmwareBlockSize, second);
    EXPECT_EQ(second[2], 0x52);
    EXPECT_EQ(second[3], 0xF0);

    // A download broken off after the CALL: a new one from block 0 starts clean.
    uint8_t again[2 + FirmwareBlockSize] = {};
    counter = 0;
    BuildFirmwareBlock(1, counter, FirmwareBlockSize, first);
    counter = 0;
    again[2] = 0x12;
    again[3] = 0xF0;
    // The counter is 0 again, so the state armed by the earlier block is dropped and 0xF012 stays
    // as it is.
    BuildFirmwareBlock(1, counter, FirmwareBlockSize, again);
    EXPECT_EQ(again[2], 0x12);
}

TEST(FirmwareBlock, EveryBankStreamEndsWithTheCrcOfWhatWasSent) {
    const auto img = makeImage();
    for (uint8_t selector : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(int(selector));
        auto stream = buildStream(selector, img);
        ASSERT_EQ(stream.size(), FirmwareImageSize);
        // Even in bank 1, where words change, the stream's CRC is zero, so the trailer must be
        // rewritten with the CRC of the bytes actually sent.
        EXPECT_EQ(crcOf(stream), 0);
        if (selector == 1) {
            size_t changed = 0;
            // The loop stops before the last two bytes because the trailer legitimately changes
            // whenever any word does.
            for (size_t i = 0; i + 2 < stream.size(); ++i) {
                if (stream[i] == img[i]) continue;
                ++changed;
                // Only bit 6 of a second word's low byte may differ.
                EXPECT_EQ(stream[i] ^ img[i], 0x40) << i;
                EXPECT_EQ(i % 2, 0u) << i;
                EXPECT_EQ(img[i + 1] & 0xF0, 0xF0) << i;
            }
            EXPECT_GT(changed, 0u);  // random words hold plenty of CALLs
        } else {
            EXPECT_EQ(stream, img);  // unrelocated: the image's own CRC comes out again
        }
        // Building the same bank again gives the same bytes.
        EXPECT_EQ(buildStream(selector, img), stream);
    }
    // The CRC goes in even when the image's own trailer is wrong.
    auto broken = img;
    broken[FirmwareImageSize - 1] ^= 0xFF;
    // A corrupted trailer in the source is overwritten with the correct CRC, so the stream matches
    // the intact image.
    EXPECT_EQ(buildStream(0, broken), img);
}

// The table holds a duplicate value (2400) and a zero value under the label "Auto", which exercise
// first-match and zero lookups.
const OptionRow kBaudRates[] = {
    {"1200", 1200}, {"2400", 2400}, {"9600", 9600}, {"Auto", 0}, {"2400 (again)", 2400},
};
constexpr size_t kRows = sizeof kBaudRates / sizeof kBaudRates[0];

TEST(OptionTable, FindValueIndex) {
    struct Case {
        uint32_t value;
        size_t rows;
        uint8_t result;
        size_t index;
    };
    // A hit returns 1 with the first matching row; a miss returns 0 with the index set to the
    // number of rows searched, so 9600 searched in 2 rows gives index 2.
    const Case cases[] = {
        {1200, kRows, 1, 0}, {2400, kRows, 1, 1},  // the first of two equal values
        {0, kRows, 1, 3},    {19200, kRows, 0, kRows}, {9600, 2, 0, 2}, {1200, 0, 0, 0},
    };
    for (const Case& c : cases) {
        size_t index = 99;
        EXPECT_EQ(FindValueIndex(c.value, c.rows, kBaudRates, index), c.result) << c.value << "/" << c.rows;
        EXPECT_EQ(index, c.index) << c.value << "/" << c.rows;
    }
}

TEST(OptionTable, FindTextIndex) {
    struct Case {
        const char* text;
        size_t rows;
        uint8_t result;
        size_t index;
    };
    // Text must match a label exactly, with the same case and no extra or missing characters; a
    // null or empty text is a miss, and a row count of 3 hides "Auto" at index 3.
    const Case cases[] = {
        {"9600", kRows, 1, 2},      {"Auto", kRows, 1, 3},    {"auto", kRows, 0, kRows},
        {"9600 ", kRows, 0, kRows}, {"960", kRows, 0, kRows}, {"", kRows, 0, kRows},
        {"Auto", 3, 0, 3},          {"1200", 0, 0, 0},        {nullptr, kRows, 0, kRows},
    };
    for (const Case& c : cases) {
        size_t index = 99;
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(FindTextIndex(c.text, c.rows, kBaudRates, index), c.result) << shown << "/" << c.rows;
        EXPECT_EQ(index, c.index) << shown << "/" << c.rows;
    }
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SiteLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pinned zone is one hour ahead of UTC in winter and two in summer, which the expected
        // timestamps assume.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        std::string tmpl = (fs::path(::testing::TempDir()) / "iicXXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the string's own buffer, so tmpl holds the created
        // directory's name afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setAppClock(&clock_);
    }
    void TearDown() override {
        // The clock is uninstalled before the directory goes, so no later test sees this fixture's
        // clock.
        setAppClock(nullptr);
        fs::remove_all(dir_);
    }
    std::string path() const { return (dir_ / "Hill7.log").string(); }
    void write(const std::string& text) {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Calls as the site view does: from 0 until the position comes back 0.
    std::vector<std::string> readBack(uint16_t serial) {
        std::vector<std::string> out;
        long position = 0;
        // The guard bounds the loop at 1000 calls in case the position never comes back to 0.
        for (int guard = 0; guard < 1000; ++guard) {
            std::string text = "stale";
            uint8_t r = ReadLastLogLine(path(), "ignored", serial, text, position);
            if (r)
                out.push_back(text);
            else
                EXPECT_EQ(text, "");
            if (position == 0) break;
        }
        return out;
    }

    fs::path dir_;
    // The clock starts at kDecember14 in seconds, while advance takes milliseconds, as the
    // one-second step from advance(1000) shows.
    SimClock clock_{kDecember14};
};

TEST_F(SiteLog, AppendWritesTheExactLine) {
    EXPECT_EQ(AppendLogLine(path(), "Hill7", 123, "Site created!!!"), 0);
    // Two hundred days after December 14 lands on July 2, 2027, and summer time makes the hour 10
    // instead of 09.
    clock_.advance(int64_t{3'600'000} * 24 * 200);  // into summer time
    EXPECT_EQ(AppendLogLine(path(), "Hill7", 65535, "Alarm raised: Door!!!"), 0);
    clock_.advance(1000);
    // Each carriage return and line feed in the message becomes a space, which gives "two  lines";
    // the serial is padded to five digits.
    EXPECT_EQ(AppendLogLine(path(), "Hill7", 0, "two\r\nlines"), 0);
    EXPECT_EQ(readAll(path()),
              "12/14/2026 09:30:05 Hill7_00123 : Site created!!!\r\n"
              "07/02/2027 10:30:05 Hill7_65535 : Alarm raised: Door!!!\r\n"
              "07/02/2027 10:30:06 Hill7_00000 : two  lines\r\n");
}

TEST_F(SiteLog, AppendCreatesNoDirectories) {
    const std::string inMissing = (dir_ / "missing" / "site.log").string();
    // The return is 0 here as for the successful appends, so the check that matters is that no
    // directory was created.
    EXPECT_EQ(AppendLogLine(inMissing, "Hill7", 1, "lost"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(AppendLogLine("", "Hill7", 1, "lost"), 0);
}

TEST_F(SiteLog, ReadsOneSerialNewestFirst) {
    // First line without a line feed before it; mixed "\r\n" and "\r\r\n" ends.
    write(
        "12/01/2026 08:00:00 Hill7_00123 : first\r\n"
        "12/01/2026 08:05:00 Other_00456 : other a\r\r\n"
        "12/02/2026 09:00:00 Hill7_00123 : second\r\r\n"
        "12/02/2026 09:10:00 Other_00456 : other b\r\n"
        "12/02/2026 09:20:00 Hill7_01234 : near miss\r\n"
        "12/03/2026 10:00:00 Hill7_00123 : third\r\n");
    // Lines are matched on the exact five-digit serial, so 01234 does not match 123, and each line
    // is returned as its timestamp, ": " and the message, without the site name.
    EXPECT_EQ(readBack(123),
              (std::vector<std::string>{"12/03/2026 10:00:00: third", "12/02/2026 09:00:00: second",
                                        "12/01/2026 08:00:00: first"}));
    EXPECT_EQ(readBack(456),
              (std::vector<std::string>{"12/02/2026 09:10:00: other b", "12/01/2026 08:05:00: other a"}));
    EXPECT_EQ(readBack(1234), (std::vector<std::string>{"12/02/2026 09:20:00: near miss"}));
    EXPECT_EQ(readBack(789), std::vector<std::string>{});
}

TEST_F(SiteLog, PositionStepsBackTwentyBytesBeforeTheLineFeedFound) {
    const std::string a = "12/01/2026 08:00:00 Hill7_00123 : first\r\n";
    const std::string b = "12/02/2026 09:00:00 Hill7_00123 : second\r\n";
    write(a + b);
    long position = 0;
    std::string text;
    ASSERT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 1);
    EXPECT_EQ(text, "12/02/2026 09:00:00: second");
    // After the last line the position is 20 bytes before the line feed that ends the first line.
    EXPECT_EQ(position, static_cast<long>(a.size()) - 1 - 20);
    ASSERT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 1);
    EXPECT_EQ(text, "12/01/2026 08:00:00: first");
    // Reaching the start of the file returns the first line and a position of 0, which ends a
    // read-back.
    EXPECT_EQ(position, 0);
}

TEST_F(SiteLog, OddFilesAndPositions) {
    long position = 0;
    std::string text = "stale";
    EXPECT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 0);  // missing file
    EXPECT_EQ(position, 0);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(fs::exists(path()));  // reading creates nothing

    write("");
    position = 0;
    EXPECT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 0);
    EXPECT_EQ(position, 0);

    // Last line without its line end, and a position left from a longer file.
    write("12/01/2026 08:00:00 Hill7_00123 : first\r\n12/02/2026 09:00:00 Hill7_00123 : last");
    // A position far past the end of a shorter file still finds the last line, even though it has
    // no line end.
    position = 100000;
    ASSERT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 1);
    EXPECT_EQ(text, "12/02/2026 09:00:00: last");
    EXPECT_EQ(readBack(123),
              (std::vector<std::string>{"12/02/2026 09:00:00: last", "12/01/2026 08:00:00: first"}));

    // An over-long line is read only up to the text's 199 characters.
    write("12/01/2026 08:00:00 Hill7_00123 : " + std::string(400, 'x') + "\r\n");
    position = 0;
    ASSERT_EQ(ReadLastLogLine(path(), "Hill7", 123, text, position), 1);
    // The 34-character prefix leaves 199 - 34 = 165 message characters in the 199 that are read.
    EXPECT_EQ(text, "12/01/2026 08:00:00: " + std::string(199 - 34, 'x'));
}

TEST_F(SiteLog, AppendedLinesReadBack) {
    for (int i = 0; i < 5; ++i) {
        // Even events use serial 123 and odd ones 456, one minute apart, so only events 0, 2 and 4
        // come back, newest first.
        AppendLogLine(path(), "Hill7", static_cast<uint16_t>(i % 2 ? 456 : 123),
                      "event " + std::to_string(i));
        clock_.advance(60'000);
    }
    EXPECT_EQ(readBack(123),
              (std::vector<std::string>{"12/14/2026 09:34:05: event 4", "12/14/2026 09:32:05: event 2",
                                        "12/14/2026 09:30:05: event 0"}));
}

}  // namespace
