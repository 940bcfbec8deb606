/*
 * Tests that build logger memory images with ImageBuilder and check how the views read them back:
 * period header fields, year pivots and local start times, record layouts and decoding, block 0
 * accessors, and the ring walk with its record cursor. A RingWalk is built from an image and a
 * layout flag, and it lists the period blocks back from the current one with each block's state,
 * first position, record count and lost count. A PeriodRecordCursor takes one walk entry and steps
 * through that block's records, so the cursor tests build a walk first. Time tests pin the zone
 * with ZoneGuard so that local-time conversions come out the same on every host.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "datafiles/ImageBuilder.h"
#include "datafiles/LoggerImage.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::ImageBuilder;

// Sets TZ for the guard's lifetime; tzset makes the C library's local-time conversions see the new
// zone at once. On destruction TZ becomes UTC0 whatever it was before, so later tests run in UTC.
class ZoneGuard {
  public:
    explicit ZoneGuard(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// POSIX zone string: one hour east of UTC, with summer time from the last Sunday of March until
// the last Sunday of October at 03:00.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

// --- Header fields --------------------------------------------------------------

TEST(LoggerImageHeader, SiteNameRule) {
    struct Case {
        Bytes raw;
        const char* name;
        bool empty;
    };
    // The expected names follow one rule: each byte is masked to 7 bits, and every byte here that
    // is not a letter or digit shows as '_'. For example 0xC1 becomes 0x41 'A' and 0x80 becomes 0,
    // which shows as '_'. Emptiness is judged by the raw first byte being zero, so '_BCDEFGH'
    // still counts as empty.
    const Case cases[] = {
        {{'W', 'S', '-', '1', 0, 0, 0, 0}, "WS_1____", false},
        {{'A', 'B', ' ', 0, 0, 0, 0, 0}, "AB______", false},
        {{'S', 'T', 'A', 'T', 'I', 'O', 'N', '1'}, "STATION1", false},
        {{0xC1, 0xE2, 0xB3, 0x80, '.', '/', 'z', 'Z'}, "Ab3___zZ", false},  // cut to 7 bits first
        {{0, 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "_BCDEFGH", true},         // empty by the raw first byte
    };
    for (const Case& c : cases) {
        ImageBuilder b;
        // Writes the eight raw bytes at the site-name offset of block 5, leaving every other byte
        // of the image zero.
        for (size_t i = 0; i < 8; ++i) b.period(5).byte(hdr::SiteName + i, c.raw[i]);
        const PeriodHeaderView h = b.image().header(5);
        EXPECT_EQ(h.siteName(), c.name);
        EXPECT_EQ(h.isEmpty(), c.empty) << c.name;
    }
}

TEST(LoggerImageHeader, WordsAreBigEndianAndHalvesApart) {
    ImageBuilder b;
    // Each channel's pair gets values 10 apart so the loop below can expect 11+10*ch and 12+10*ch.
    // Channel 0 is at Windrun/Offset, 1 at 0x1F0/0x1F2, 2 at WindrunHigh/OffsetHigh and 3 at
    // 0x1F4/0x1F6. Fields repeated at +0x100 are the second half, read back with index 1.
    b.period(7)
        .word(hdr::Serial, 0x04D2)
        .nAverage(4464)
        .word(hdr::SpeedClasses + 2 * 27, 0x0102)
        .word(0x100 + hdr::SpeedClasses + 2 * 27, 0x0304)
        .byte(hdr::StoredMean, 20)
        .byte(0x100 + hdr::StoredMean, 21)
        .word(hdr::Windrun, 11)
        .word(hdr::Offset, 12)
        .word(0x1F0, 21)
        .word(0x1F2, 22)
        .word(hdr::WindrunHigh, 31)
        .word(hdr::OffsetHigh, 32)
        .word(0x1F4, 41)
        .word(0x1F6, 42);
    const PeriodHeaderView h = b.image().header(7);
    // Header blocks are 512 bytes from 0xE000, so block 7 starts at 0xEE00.
    EXPECT_EQ(h.imageOffset(), 0xE000u + 512 * 7);
    // 0x04D2 is stored high byte first, so the first byte is 0x04 and the word reads back as 1234.
    EXPECT_EQ(b.image().byteAt(0xE000 + 512 * 7 + hdr::Serial), 0x04);
    EXPECT_EQ(h.serialNumber(), 1234);
    EXPECT_EQ(h.nAverage(), 4464);
    EXPECT_EQ(h.speedClass(0, 27), 0x0102);
    EXPECT_EQ(h.speedClass(1, 27), 0x0304);
    EXPECT_EQ(h.storedMean(0), 20);
    EXPECT_EQ(h.storedMean(1), 21);
    for (unsigned ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(h.windrun(ch), 11 + 10 * ch) << ch;
        EXPECT_EQ(h.offset(ch), 12 + 10 * ch) << ch;
    }
}

TEST(LoggerImageHeader, LayoutIntervalBatteryAndSectors) {
    struct Case {
        uint8_t konfig, konfig2;
        bool four;
    };
    // In these cases the four-anemometer layout is on with 0x80 in konfig2 or with konfig 0x20;
    // konfig2 0x03 alone leaves it off.
    for (const Case& c :
         {Case{0x19, 0x00, false}, Case{0x19, 0x03, false}, Case{0x19, 0x80, true}, Case{0x20, 0x00, true}}) {
        ImageBuilder b;
        b.period(1)
            .konfig(c.konfig, c.konfig2)
            .byte(hdr::Wsl1Two, 2)
            .byte(hdr::Wsl2Two, 3)
            .byte(hdr::Wsl1Four, 4)
            .byte(hdr::Wsl2Four, 5);
        const PeriodHeaderView h = b.image().header(1);
        EXPECT_EQ(h.isFourAnemometerLayout(), c.four);
        // Each layout has its own threshold bytes, so the values 2/3 or 4/5 show which pair was
        // read.
        EXPECT_EQ(h.wsl1(), c.four ? 4 : 2);
        EXPECT_EQ(h.wsl2(), c.four ? 5 : 3);
        // The config word joins konfig2 as the high byte and konfig as the low byte, e.g. 0x80 and
        // 0x19 give 0x8019.
        EXPECT_EQ(h.configWord(), c.konfig2 << 8 | c.konfig);
    }

    // Raw 0 and anything above 60 fall back to 10 minutes; 1 to 60 are taken as they are.
    const std::pair<uint8_t, unsigned> intervals[] = {{0, 10}, {1, 1}, {5, 5}, {60, 60}, {61, 10}, {255, 10}};
    for (auto [raw, minutes] : intervals) {
        ImageBuilder b;
        b.period(2).interval(raw);
        EXPECT_EQ(b.image().header(2).intervalMinutes(), minutes) << int(raw);
        EXPECT_EQ(b.image().header(2).stepSeconds(false), 60 * int64_t(minutes));
        // With the MXR flag the step is 600 seconds whatever the interval byte holds.
        EXPECT_EQ(b.image().header(2).stepSeconds(true), 600);
    }

    ImageBuilder b;
    b.period(3).byte(hdr::Battery, 100).byte(hdr::AnemometerTypes, 0x24);
    // A raw byte of 100 reads 3.1365 V, while block 4, never written, reads exactly 0 V.
    EXPECT_NEAR(b.image().header(3).batteryVolts(), 3.1365, 1e-9);
    EXPECT_EQ(b.image().header(4).batteryVolts(), 0.0);
    // 0x24 holds two bits per anemometer, lowest first: bits 1-0 are 00, bits 3-2 are 01 and bits
    // 5-4 are 10.
    EXPECT_EQ(b.image().header(3).anemometerType(0), 0);
    EXPECT_EQ(b.image().header(3).anemometerType(1), 1);
    EXPECT_EQ(b.image().header(3).anemometerType(2), 2);
    EXPECT_EQ(b.image().header(3).sectorCount(), 12u);  // 0 means 12
    b.period(3).byte(hdr::SectorCount, 36);
    EXPECT_EQ(b.image().header(3).sectorCount(), 36u);
}

// --- Years and times ------------------------------------------------------------

TEST(LoggerImageTime, YearPivotsDifferAtFifty) {
    struct Case {
        uint8_t byte;
        int image, clock;
    };
    // Only byte 50 differs: imageYear puts 0 to 50 in the 2000s, while loggerClockYear puts only 0
    // to 49 there.
    const Case cases[] = {{0, 2000, 2000},  {24, 2024, 2024}, {49, 2049, 2049},
                          {50, 2050, 1950}, {51, 1951, 1951}, {99, 1999, 1999}};
    for (const Case& c : cases) {
        EXPECT_EQ(imageYear(c.byte), c.image) << int(c.byte);
        EXPECT_EQ(loggerClockYear(c.byte), c.clock) << int(c.byte);
    }
}

TEST(LoggerImageTime, StartTimeIsLocalAndSixtyFourBit) {
    ZoneGuard zone(kCet);
    struct Case {
        uint8_t day, month, year, hour, minute;
        int64_t expected;
    };
    // Each expectation is UTC midnight (or 10:00 UTC for July) minus the zone offset. March 15
    // falls before the switch, so one hour is taken off; July is summer time, so 12:00 local is
    // 1719828000. 2045 needs more than 32 bits, year byte 50 reads as 2050 here, and 51 gives a
    // negative time.
    const Case cases[] = {
        {15, 3, 24, 0, 0, 1710460800 - 3600},  // winter time, UTC+1
        {1, 7, 24, 12, 0, 1719828000},         // summer time, UTC+2
        {1, 1, 45, 0, 0, 2366841600 - 3600},   // beyond 2038
        {1, 6, 50, 0, 0, 2537654400 - 7200},   // byte 50 is 2050 here
        {1, 1, 51, 0, 0, -599616000 - 3600},   // byte 51 is 1951
    };
    for (const Case& c : cases) {
        ImageBuilder b;
        b.period(1).start(c.day, c.month, c.year, c.hour, c.minute);
        EXPECT_EQ(b.image().header(1).startTime(), c.expected) << int(c.year);
    }
    // Through the logger clock pivot byte 50 is 1950, so midnight local time on January 1 lies
    // before 1970 and comes out negative.
    EXPECT_EQ(localTimeToSeconds(loggerClockYear(50), 1, 1, 0, 0, 0), -631152000 - 3600);  // 1950
}

// --- Records ----------------------------------------------------------------------

TEST(IntervalRecord, LayoutPerKonfig) {
    struct Case {
        uint8_t konfig, konfig2;
        bool mxr;
        unsigned size;
        std::vector<std::pair<Channel, int>> offsets;
    };
    // An offset of -1 means the channel has no byte in that layout. In MXR mode the same 0x19/0x83
    // bytes give only A1, A2 and V1 (3 bytes), dropping T1, P1 and status, and konfig 0/0 gives an
    // empty record.
    const Case cases[] = {
        {0x19,
         0x83,
         false,
         6,
         {{Channel::A1, 0},
          {Channel::A2, 1},
          {Channel::V1, 2},
          {Channel::T1, 3},
          {Channel::P1, 4},
          {Channel::Status, 5},
          {Channel::A1s, -1}}},
        {0x19, 0x83, true, 3, {{Channel::A1, 0}, {Channel::V1, 2}, {Channel::T1, -1}, {Channel::Status, -1}}},
        {0x19,
         0x80,
         false,
         4,
         {{Channel::V1, 2}, {Channel::Status, 3}, {Channel::A3, -1}, {Channel::V2, -1}}},
        {0x3D,
         0x00,
         false,
         5,
         {{Channel::A1, 0}, {Channel::A2, 1}, {Channel::A1s, 2}, {Channel::A3, 3}, {Channel::V1, 4}}},
        {0x7F, 0x00, false, 7, {{Channel::A2s, 3}, {Channel::A3, 4}, {Channel::A3s, 5}, {Channel::V1, 6}}},
        {0x11, 0x83, false, 5, {{Channel::A1, 0}, {Channel::V1, 1}, {Channel::T1, 2}, {Channel::P1, 3}}},
        {0x90, 0x82, false, 4, {{Channel::V2, 1}, {Channel::P1, 2}, {Channel::Status, 3}}},
        // Bits 2..6 of Konfig2 take bytes; the status byte stays last.
        {0x10, 0x84, false, 3, {{Channel::A1, 0}, {Channel::Status, 2}}},
        {0x00, 0x00, false, 0, {{Channel::A1, -1}}},
    };
    for (const Case& c : cases) {
        const RecordLayout l(c.konfig, c.konfig2, c.mxr);
        EXPECT_EQ(l.size(), c.size) << int(c.konfig) << "/" << int(c.konfig2);
        for (auto [ch, off] : c.offsets) EXPECT_EQ(l.offset(ch), off) << int(c.konfig) << " ch " << int(ch);
        // Integer division of the ring by the record size, e.g. 57,300 / 6 = 9,550; a size of 0 is
        // expected to give 0 records.
        EXPECT_EQ(l.maxRecords(), c.size ? IntervalRingSize / c.size : 0u);
        ImageBuilder b;
        b.period(1).konfig(c.konfig, c.konfig2);
        EXPECT_EQ(b.image().header(1).recordSize(c.mxr), c.size);
    }
}

TEST(IntervalRecord, DecodesValuesAndFlags) {
    ImageBuilder b;
    // A1, A2, V1, T1, P1, status; A1 0x2C with status bit 0 is 300.
    b.ringBytes(600,
                {0x2C, 0x2D, 0xC5, 0xFB, 163, statusBit::Sync | statusBit::Sector2 | statusBit::NinthA1});
    // The 0x19/0x83 layout without MXR: six bytes ending in the status byte written above.
    const RecordLayout withStatus(0x19, 0x83, false);
    const IntervalRecordView r(b.image(), 600, withStatus);
    // The status byte's ninth-bit flag adds 256 to A1's byte: 0x2C + 256 = 300.
    EXPECT_EQ(r.speed(Channel::A1), 300u);
    EXPECT_EQ(r.speed(Channel::A2), 0x2Du);
    // Only V1's low bits count as direction: 0xC5 gives 0x05.
    EXPECT_EQ(r.direction(Channel::V1), 0x05);
    // T1 is a signed byte, so 0xFB reads as -5.
    EXPECT_EQ(r.temperature(), -5);
    // Pressure reads as 850 plus the byte: 163 gives 1013.
    EXPECT_EQ(r.pressure(), 1013u);
    EXPECT_EQ(r.lastByte(), 0x91);
    RecordFlags f = r.flags();
    EXPECT_TRUE(f.sync && f.sector2);
    EXPECT_FALSE(f.sector || f.lowBat);

    // The same bytes in an MXR image: 3 bytes, V1 carries its own flags, no ninth bit.
    const RecordLayout mxr(0x19, 0x83, true);
    // In the 3-byte MXR layout the fourth byte at 600 is not part of the record, so A1 loses the
    // ninth bit and reads 0x2C.
    const IntervalRecordView m(b.image(), 600, mxr);
    EXPECT_EQ(m.speed(Channel::A1), 0x2Cu);
    EXPECT_EQ(m.direction(Channel::V1), 0x05);
    // The flags now come from V1's upper bits (0xC5), giving sync and sector; the status-byte
    // flags do not apply.
    f = m.flags();
    EXPECT_TRUE(f.sync && f.sector);
    EXPECT_FALSE(f.lowBat || f.sector2);
    // A channel the layout lacks reads raw 0.
    EXPECT_EQ(m.raw(Channel::T1), 0);

    // V2 keeps six bits.
    b.ringBytes(700, {0xFF});
    // The layout 0x80/0 is expected to put V2 at byte 0; its upper two bits are dropped, so 0xFF
    // reads 0x3F.
    EXPECT_EQ(IntervalRecordView(b.image(), 700, RecordLayout(0x80, 0, false)).direction(Channel::V2), 0x3F);
}

TEST(IntervalRecord, RecordAcrossTheRingEnd) {
    // Seven-byte records do not divide 57,300: one straddles the end.
    ImageBuilder b;
    // 57,295 to 57,299 are the ring's last five bytes, and 57,300 and 57,301 lie past it in the
    // image.
    for (unsigned i = 0; i < 7; ++i)
        b.set8(57295 + i, static_cast<uint8_t>(0x10 + i));  // 5 in the ring, 2 spare
    b.ringBytes(0, {0xA0, 0xA1});
    const RecordLayout l(0x7F, 0, false);
    // Modulo wraps byte 5 of the record to ring offset 0, so it reads 0xA0 and 0xA1.
    const IntervalRecordView modulo(b.image(), 57295, l, RingStep::Modulo);
    // RestartAtZero reads the record straight on past the ring end, into the two spare bytes 0x15
    // and 0x16.
    const IntervalRecordView onward(b.image(), 57295, l, RingStep::RestartAtZero);
    EXPECT_EQ(modulo.byte(4), 0x14);
    EXPECT_EQ(modulo.byte(5), 0xA0);
    EXPECT_EQ(modulo.byte(6), 0xA1);
    EXPECT_EQ(onward.byte(5), 0x15);
    EXPECT_EQ(onward.byte(6), 0x16);
    // A start beyond the ring is reduced into it.
    EXPECT_EQ(IntervalRecordView(b.image(), 57300, l).start(), 0u);
}

// --- Block 0 accessors --------------------------------------------------------------

TEST(LoggerImageRunning, EngineAccessors) {
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);

    ImageBuilder b;
    // Block 0 channel words in the order the loop expects: channel ch gets windrun 2ch+1 and
    // offset 2ch+2, at Windrun/Offset, 0x1F0/0x1F2, 0xF4/0xF6 and 0x1F4/0x1F6.
    b.period(0)
        .name("AB ")
        .serial(0xBEEF)
        .word(hdr::Windrun, 1)
        .word(hdr::Offset, 2)
        .word(0x1F0, 3)
        .word(0x1F2, 4)
        .word(0xF4, 5)
        .word(0xF6, 6)
        .word(0x1F4, 7)
        .word(0x1F6, 8);
    char name[9];
    // Filling the buffer with 'x' shows that all eight characters and the terminator are written.
    std::fill(name, name + 9, 'x');
    uint16_t serial = 0;
    // The name "AB " is padded and cleaned like a header site name, so it reads "AB______".
    ReadSiteIdentity(b.image(), name, &serial);
    EXPECT_STREQ(name, "AB______");
    EXPECT_EQ(serial, 0xBEEF);

    for (unsigned ch = 0; ch < 4; ++ch) {
        uint16_t windrun = 0, offset = 0;
        EXPECT_EQ(ReadChannelWords(b.image(), ch, &windrun, &offset), 0);
        EXPECT_EQ(windrun, 2 * ch + 1);
        EXPECT_EQ(offset, 2 * ch + 2);
    }
    uint16_t one = 0;
    // Channel 4 is out of range: 1 is returned and neither output is touched.
    EXPECT_EQ(ReadChannelWords(b.image(), 4, &one, &one), 1);
    EXPECT_EQ(one, 0);
    // A null offset pointer also returns 1, but the windrun word is still written.
    EXPECT_EQ(ReadChannelWords(b.image(), 1, &one, nullptr), 1);
    EXPECT_EQ(one, 3);  // the other one is still filled

    uint32_t pos = 0;
    // The low word is read big-endian from 0xE0F8 and the high word from 0xE1F8, so the position
    // is 0x1234 + 0x10000 = 70,196. That lies beyond the 57,300-byte ring, so the call returns 2
    // but still fills pos.
    b.set8(0xE0F8, 0x12).set8(0xE0F9, 0x34).set8(0xE1F8, 0x00).set8(0xE1F9, 0x01);
    EXPECT_EQ(ReadRingPointers(b.image(), &pos), 2);  // not a ring position
    EXPECT_EQ(pos, 70196u);
    // 57,299 is the last valid ring byte; 57,300 is already out of range.
    b.running(0, 57299);
    EXPECT_EQ(ReadRingPointers(b.image(), &pos), 0);
    EXPECT_EQ(pos, 57299u);
    b.running(0, 57300);
    EXPECT_EQ(ReadRingPointers(b.image(), &pos), 2);
    // A null output pointer returns 1 before any range check.
    EXPECT_EQ(ReadRingPointers(b.image(), nullptr), 1);
}

TEST(LoggerImageRunning, CurrentPeriodBlock) {
    // Index 0 to 13 names block index+1; 14 or 0xFF means there is no current period, and block 0
    // is returned.
    const std::pair<uint8_t, unsigned> cases[] = {{0, 1}, {3, 4}, {13, 14}, {14, 0}, {0xFF, 0}};
    for (auto [index, block] : cases) {
        ImageBuilder b;
        b.running(index, 0);
        EXPECT_EQ(b.image().currentPeriodBlock(), block) << int(index);
        EXPECT_EQ(b.image().hasCurrentPeriod(), index <= 13);
    }
    // Going back from block 1 wraps to 14; block 0 is not part of the cycle.
    EXPECT_EQ(LoggerImage::previousBlock(1), 14u);
    EXPECT_EQ(LoggerImage::previousBlock(14), 13u);
}

// --- Ring walk ----------------------------------------------------------------------

Bytes sixBytes(uint32_t n) {
    // A six-byte 0x19/0x83 record with the low byte of n in A1 and zeros elsewhere.
    return {static_cast<uint8_t>(n), 0, 0, 0, 0, 0};
}

TEST(RingWalk, NoWrapAllComplete) {
    ImageBuilder b;
    for (unsigned k = 1; k <= 3; ++k) b.period(k).name("SITE").konfig(0x19, 0x83);
    // records returns the next free position: 100×6 = 600, 600 + 50×6 = 900, and 900 + 10×6 = 960,
    // which becomes the write position.
    uint32_t p = b.period(1).records(0, 100, sixBytes);
    p = b.period(2).records(p, 50, sixBytes);
    p = b.period(3).records(p, 10, sixBytes);
    // Index 2 makes block 3 the current period.
    b.running(2, p);
    const RingWalk walk(b.image(), false);
    ASSERT_EQ(walk.size(), 14u);
    // The walk starts at the current block and steps back through previousBlock, wrapping from 1
    // to 14.
    const unsigned order[] = {3, 2, 1, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4};
    for (size_t j = 0; j < 14; ++j) {
        EXPECT_EQ(walk[j].block, order[j]);
        EXPECT_EQ(walk[j].state, PeriodState::Complete) << j;
    }
    EXPECT_EQ(walk[0].firstPosition, 900);
    EXPECT_EQ(walk[0].recordCount, 10u);
    EXPECT_EQ(walk[1].firstPosition, 600);
    EXPECT_EQ(walk[2].recordCount, 100u);
    EXPECT_EQ(walk[3].recordCount, 0u);  // empty blocks have no records
    EXPECT_EQ(walk.find(1)->firstPosition, 0);
    // Block 0 is not a period block, so the walk never holds it.
    EXPECT_EQ(walk.find(0), nullptr);
}

TEST(RingWalk, WrapScenario) {
    const ImageBuilder b = ImageBuilder::ringWrapScenario();
    const RingWalk walk(b.image(), false);
    ASSERT_EQ(walk.size(), 14u);
    // The scenario puts block 3's 1,000 records at 53,568; 53,568 + 6,000 = 59,568, which wraps to
    // 2,268.
    EXPECT_EQ(walk.writePosition(), 2268);

    EXPECT_EQ(walk[0].block, 3u);
    EXPECT_EQ(walk[0].state, PeriodState::Complete);
    // Block 2 is the 4,464 records just below block 3; 4,464×6 = 26,784 bytes, so it starts at
    // 26,784.
    EXPECT_EQ(walk[0].firstPosition, 53568);
    EXPECT_EQ(walk[0].recordCount, 1000u);

    EXPECT_EQ(walk[1].block, 2u);
    EXPECT_EQ(walk[1].state, PeriodState::Complete);
    EXPECT_EQ(walk[1].recordCount, 4464u);

    EXPECT_EQ(walk[2].block, 1u);
    EXPECT_EQ(walk[2].state, PeriodState::Partial);
    EXPECT_EQ(walk[2].firstPosition, 2268);
    // Block 1 filled 0 to 26,784, but its first 2,268 bytes were overwritten: (26,784 - 2,268) / 6
    // = 4,086 survive and 2,268 / 6 = 378 are lost.
    EXPECT_EQ(walk[2].recordCount, 4086u);
    EXPECT_EQ(walk[2].lostCount, 378u);
    EXPECT_EQ(walk[2].recordSize, 6u);

    for (size_t j = 3; j < 14; ++j) EXPECT_EQ(walk[j].state, PeriodState::Lost) << walk[j].block;

    // The survivors are block 1's last 4,086 records.
    PeriodRecordCursor partial(b.image(), walk[2], false, RingStep::Modulo, true);
    uint32_t rows = 0, firstN = 0, lastN = 0;
    while (partial.next()) {
        const IntervalRecordView r = partial.record();
        // The scenario numbers each record in A1 (low byte) and A2 (high byte), so survivors run
        // from 378 to 4,463.
        const uint32_t n = r.raw(Channel::A1) | r.raw(Channel::A2) << 8;
        if (rows++ == 0) firstN = n;
        lastN = n;
        EXPECT_EQ(r.raw(Channel::V1), 1);
    }
    EXPECT_EQ(rows, 4086u);
    EXPECT_EQ(firstN, 378u);
    EXPECT_EQ(lastN, 4463u);

    // Block 3 crosses the ring end after 622 records.
    PeriodRecordCursor current(b.image(), walk[0], false, RingStep::Modulo, false);
    // (57,300 - 53,568) / 6 = 622 records fit before the ring end, so the 623rd record starts at
    // position 0.
    for (int i = 0; i < 623; ++i) ASSERT_TRUE(current.next());
    EXPECT_EQ(current.record().start(), 0u);
    EXPECT_EQ(current.record().raw(Channel::A1), 622 & 0xFF);
    EXPECT_EQ(current.record().raw(Channel::V1), 3);
}

TEST(RingWalk, WrapBetweenOlderPeriods) {
    // W = 100: the current period is complete, the one before it lies above both its newer
    // neighbour and W (wrapped once, between them), the next older one is partly overwritten.
    ImageBuilder b;
    // konfig 0x10 with konfig2 0x80 gives 2-byte records, so positions advance by 2 per record.
    for (unsigned k = 1; k <= 5; ++k) b.period(k).name("S").konfig(0x10, 0x80);  // 2-byte records
    b.period(5).claim(50, 25);
    // 30,000 + 13,675×2 = 57,350, which wraps to 50, where block 5 begins; block 5's 25 records
    // end at W = 100.
    b.period(4).claim(30000, 13675);
    b.period(3).claim(20, 5000);
    b.period(2).claim(10, 5);
    b.running(4, 100);
    const RingWalk walk(b.image(), false);
    EXPECT_EQ(walk[0].state, PeriodState::Complete);
    EXPECT_EQ(walk[1].state, PeriodState::Complete);
    EXPECT_EQ(walk[1].firstPosition, 30000);
    EXPECT_EQ(walk[2].state, PeriodState::Partial);
    EXPECT_EQ(walk[2].firstPosition, 100);
    // Block 3's survivors run from W up to block 4's start, not to the end of its own claim of
    // 5,000 records.
    EXPECT_EQ(walk[2].recordCount, (30000u - 100) / 2);
    EXPECT_EQ(walk[2].lostCount, 40u);  // (100 - 20) / 2
    EXPECT_EQ(walk[3].state, PeriodState::Lost);
}

TEST(RingWalk, LostCountRules) {
    struct Case {
        uint16_t block1Start, block2Start, nAverage;
        uint32_t survivors, lost;
    };
    // With nAverage 4,464 the lost count is (W - start) / 6, rounded up. With other values here it
    // is a full month (4,464 or 4,320) minus the survivors, never below 0; block2Start 30,000
    // gives (30,000 - 2,268) / 6 = 4,622 survivors.
    const Case cases[] = {
        {0, 26784, 4464, 4086, 378},    // (2268 - 0) / 6
        {601, 26784, 4464, 4086, 278},  // 1667 / 6 raised to 278
        {601, 26784, 4462, 4086, 378},  // a 31-day month: 4,464 - survivors
        {601, 26784, 4318, 4086, 234},  // a 30-day month: 4,320 - survivors
        {601, 30000, 4461, 4622, 0},    // more survivors than the month holds: not below 0
    };
    for (const Case& c : cases) {
        ImageBuilder b = ImageBuilder::ringWrapScenario();
        // Moves block 1's start and nAverage while block 3 and W stay at 2,268.
        b.period(1).ringPointer(c.block1Start).nAverage(c.nAverage);
        b.period(2).ringPointer(c.block2Start);
        const RingWalk walk(b.image(), false);
        ASSERT_EQ(walk[2].state, PeriodState::Partial);
        EXPECT_EQ(walk[2].recordCount, c.survivors) << c.block1Start << "/" << c.nAverage;
        EXPECT_EQ(walk[2].lostCount, c.lost) << c.block1Start << "/" << c.nAverage;
    }
}

TEST(RingWalk, RecordSizeFollowsTheLayoutFlag) {
    const ImageBuilder b = ImageBuilder::ringWrapScenario();
    // The same 24,516 surviving bytes in 3-byte records give 8,172 records, and the 2,268
    // overwritten bytes give 756 lost.
    const RingWalk mxr(b.image(), true);  // 3-byte records: the same bytes, twice the survivors
    EXPECT_EQ(mxr[2].recordSize, 3u);
    EXPECT_EQ(mxr[2].recordCount, 8172u);
    EXPECT_EQ(mxr[2].lostCount, 756u);
}

TEST(RingWalk, InvalidPositionsAndIndexes) {
    // Write position outside the ring, or no current period: nothing is located.
    for (uint32_t w : {57300u, 57343u, 60000u, 65535u}) {
        ImageBuilder b = ImageBuilder::ringWrapScenario();
        // Any write position from 57,300 up is outside the ring, so the walk is empty.
        b.running(2, w);
        EXPECT_TRUE(RingWalk(b.image(), false).empty()) << w;
    }
    // Both values mean there is no current period, so nothing can be located.
    for (uint8_t index : {uint8_t(14), uint8_t(0xFF)}) {
        ImageBuilder b = ImageBuilder::ringWrapScenario();
        b.running(index, 2268);
        EXPECT_TRUE(RingWalk(b.image(), false).empty()) << int(index);
    }
    // A period pointer outside the ring stops the chain there.
    ImageBuilder b = ImageBuilder::ringWrapScenario();
    b.period(2).ringPointer(57300);
    const RingWalk walk(b.image(), false);
    // The walk still lists all 14 blocks, but from block 2 onward each is Invalid and has no
    // records.
    ASSERT_EQ(walk.size(), 14u);
    EXPECT_EQ(walk[0].state, PeriodState::Complete);
    for (size_t j = 1; j < 14; ++j) {
        EXPECT_EQ(walk[j].state, PeriodState::Invalid) << walk[j].block;
        EXPECT_FALSE(walk[j].hasRecords());
    }
}

TEST(RingWalk, RecordSizeZero) {
    ImageBuilder b = ImageBuilder::ringWrapScenario();
    // A record size of 0 must not be divided by: counts stay 0 and the cursor yields nothing.
    b.period(1).konfig(0, 0);  // partial period without channels
    const RingWalk walk(b.image(), false);
    EXPECT_EQ(walk[2].state, PeriodState::Partial);
    EXPECT_EQ(walk[2].recordCount, 0u);
    EXPECT_EQ(walk[2].lostCount, 0u);
    PeriodRecordCursor none(b.image(), walk[2], false, RingStep::Modulo, true);
    EXPECT_FALSE(none.next());
}

// 6-byte records, 9,550 to the ring; block 1 from 6,000, block 2 (current) after it.
TEST(RingWalk, PeriodsThatFillTheRing) {
    struct Visit {
        PeriodState state;
        uint16_t first;
        uint32_t count, lost;
    };
    // With block 1 from 6,000 and block 2 after it: 2,000 older records end at 18,000. 9,551
    // current records push W to 18,006, and 19,223 records wrap to 18,738 (9,673 lost). 12,000
    // older records wrap to 20,700, and 500 current records then move W to 23,700.
    const struct {
        uint32_t older, current;
        Visit block2, block1;
    } cases[] = {
        // Exactly the ring: all of the current period, nothing older.
        {2000, 9550, {PeriodState::Complete, 18000, 9550, 0}, {PeriodState::Lost, 0, 0, 0}},
        {2000, 9551, {PeriodState::Partial, 18006, 9550, 1}, {PeriodState::Lost, 0, 0, 0}},
        {2000, 19223, {PeriodState::Partial, 18738, 9550, 9673}, {PeriodState::Lost, 0, 0, 0}},
        // A closed period that filled the ring keeps what the newer one has not overwritten.
        {9550, 10, {PeriodState::Complete, 6000, 10, 0}, {PeriodState::Partial, 6060, 9540, 10}},
        {12000, 0, {PeriodState::Complete, 20700, 0, 0}, {PeriodState::Partial, 20700, 9550, 2450}},
        {12000, 500, {PeriodState::Complete, 20700, 500, 0}, {PeriodState::Partial, 23700, 9050, 2950}},
    };
    for (const auto& c : cases) {
        const ImageBuilder b = ImageBuilder::longPeriodScenario(c.older, c.current);
        const RingWalk walk(b.image(), false);
        ASSERT_EQ(walk.size(), 14u);
        for (const auto& [visit, want] : {std::pair{walk[0], c.block2}, std::pair{walk[1], c.block1}}) {
            SCOPED_TRACE(std::to_string(c.older) + "/" + std::to_string(c.current) + " block " +
                         std::to_string(visit.block));
            EXPECT_EQ(visit.state, want.state);
            EXPECT_EQ(visit.recordCount, want.count);
            EXPECT_EQ(visit.lostCount, want.lost);
            // Lost blocks have no position, so firstPosition is checked only for blocks that were
            // found.
            if (visit.found()) {
                EXPECT_EQ(visit.firstPosition, want.first);
            }
        }
        // Every block older than block 1 has been overwritten.
        for (size_t j = 2; j < 14; ++j) EXPECT_FALSE(walk[j].hasRecords()) << walk[j].block;
    }
}

TEST(PeriodRecordCursor, SyncRecordsAddRowsUpToTheRingCapacity) {
    // Second record carries Sync: nAverage + 1 rows in a complete period.
    ImageBuilder b;
    b.period(1).name("S").konfig(0x19, 0x83);
    // Three 6-byte records in block 1; only the second sets Sync.
    b.period(1).records(0, 3, [](uint32_t n) {
        return Bytes{1, 2, 3, 4, 5, static_cast<uint8_t>(n == 1 ? statusBit::Sync : 0)};
    });
    // Three records of 6 bytes end at 18, the write position.
    b.running(0, 18);
    RingWalk walk(b.image(), false);
    PeriodRecordCursor c(b.image(), walk[0], false, RingStep::RestartAtZero, true);
    uint32_t rows = 0;
    while (c.next()) ++rows;
    // With the last argument true, a Sync record adds a row; with false the cursor yields just the
    // three records.
    EXPECT_EQ(rows, 4u);
    PeriodRecordCursor plain(b.image(), walk[0], false, RingStep::RestartAtZero, false);
    rows = 0;
    while (plain.next()) ++rows;
    EXPECT_EQ(rows, 3u);

    // Every byte of the ring says Sync: the rows still end.
    ImageBuilder all;
    for (uint32_t i = 0; i < IntervalRingSize; ++i) all.set8(i, 0xFF);
    // claim gives 10 records, yet with every byte set to 0xFF each record says Sync.
    all.period(1).name("S").konfig(0x19, 0x83).claim(0, 10);
    all.running(0, 60);
    walk = RingWalk(all.image(), false);
    PeriodRecordCursor sync(all.image(), walk[0], false, RingStep::RestartAtZero, true);
    rows = 0;
    while (sync.next()) ++rows;
    // The extra rows stop at the ring capacity, 57,300 / 6 = 9,550.
    EXPECT_EQ(rows, 9550u);
}

TEST(PeriodRecordCursor, StepRulesAtTheRingEnd) {
    ImageBuilder b;
    // Two 7-byte records from 57,295; the first runs past the ring end.
    b.period(1).name("S").konfig(0x7F, 0).claim(57295, 2);  // 7-byte records
    b.running(0, 2);
    const RingWalk walk(b.image(), false);
    ASSERT_EQ(walk[0].state, PeriodState::Complete);
    PeriodRecordCursor modulo(b.image(), walk[0], false, RingStep::Modulo, false);
    PeriodRecordCursor restart(b.image(), walk[0], false, RingStep::RestartAtZero, false);
    ASSERT_TRUE(modulo.next() && modulo.next());
    ASSERT_TRUE(restart.next() && restart.next());
    // Modulo starts the second record at (57,295 + 7) mod 57,300 = 2, while RestartAtZero starts
    // it at 0; after two records the modulo cursor ends.
    EXPECT_EQ(modulo.record().start(), 2u);
    EXPECT_EQ(restart.record().start(), 0u);
    EXPECT_FALSE(modulo.next());
}

}  // namespace
}  // namespace tavrel
