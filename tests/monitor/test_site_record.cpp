/*
 * Pins down the byte layout of SiteRecord. Each golden test builds an expected record by copying
 * Patch byte runs into a freshly made SiteRecord, then compares it byte by byte with what
 * InitSiteRecord or InitRegionRecord wrote over a record first filled with 0xAA. Every byte that
 * no patch covers must keep the value a fresh record has. The other tests check that setters store
 * numbers little-endian at fixed offsets, that text accessors stop at their field's end, that
 * alarm accessors index by source, and that DefaultSiteFiles builds file names from the site name
 * and serial.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "monitor/SiteRecord.h"
#include "platform/Clock.h"

namespace tavrel {
namespace {

// A run of bytes copied into an expected record at offset; where runs in one list overlap, the
// later run wins because expectedRecord applies them in order.
struct Patch {
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Copies only the characters of s, with no terminator, so the field's remaining bytes stay as a
// fresh record has them; textAt(14, "Unknown") covers offsets 14 to 20.
Patch textAt(size_t offset, const std::string& s) {
    return Patch{offset, std::vector<uint8_t>(s.begin(), s.end())};
}

// Twelve little-endian words first, first + 1, ...
Patch wordsAt(size_t offset, uint16_t first) {
    Patch p{offset, {}};
    for (uint16_t j = 0; j < 12; ++j) {
        // The cast keeps only the low byte, so first + j must stay below 256; wordsAt(3839, 1)
        // yields 1,0,2,0,...,12,0, which is 24 bytes.
        p.bytes.push_back(static_cast<uint8_t>(first + j));
        p.bytes.push_back(0);
    }
    return p;
}

// memcpy does no bounds check, so each patch's offset plus its length must fit within
// SiteRecord::Size.
std::unique_ptr<SiteRecord> expectedRecord(const std::vector<Patch>& patches) {
    auto r = std::make_unique<SiteRecord>();
    for (const Patch& p : patches) std::memcpy(r->data() + p.offset, p.bytes.data(), p.bytes.size());
    return r;
}

// Reports only the first differing offset and then stops, so a single shifted field does not bury
// the output in failures; a full match adds nothing.
void expectSameBytes(const SiteRecord& actual, const SiteRecord& expected) {
    for (size_t i = 0; i < SiteRecord::Size; ++i) {
        if (actual.data()[i] != expected.data()[i]) {
            ADD_FAILURE() << "first difference at offset " << i << ": " << int(actual.data()[i])
                          << " instead of " << int(expected.data()[i]);
            return;
        }
    }
}

// The default alarm mask, 18 rows of 8 bytes.
// clang-format off
const std::vector<uint8_t> DefaultMaskBytes = {
    4, 1, 0,   1,   0, 0, 0, 0,  // Heartbeat
    4, 1, 0,   1,   0, 0, 0, 0,  // Communication
    4, 1, 1,   0,   5, 0, 0, 0,  // Login
    1, 1, 0,   1,   0, 0, 0, 0,  // Reboot
    4, 1, 0,   1,   0, 0, 0, 0,  // Door
    4, 1, 0,   1,   0, 0, 0, 0,  // I2C
    4, 0, 32,  35,  0, 0, 0, 0,  // Internal Battery
    4, 0, 100, 120, 0, 0, 0, 0,  // External Battery
    4, 1, 70,  80,  0, 0, 0, 0,  // Temperature
    0, 0, 232, 132, 0, 0, 0, 0,  // Pressure
    0, 3, 200, 210, 0, 0, 0, 0,  // Windspeed 1
    0, 3, 200, 210, 0, 0, 0, 0,  // Windspeed 2
    0, 3, 200, 210, 0, 0, 0, 0,  // Windspeed 3
    0, 3, 200, 210, 0, 0, 0, 0,  // Windspeed 4
    3, 7, 36,  35,  0, 0, 0, 0,  // Synch 1
    3, 7, 36,  35,  0, 0, 0, 0,  // Synch 2
    0, 1, 0,   1,   0, 0, 0, 0,  // External Input 1
    0, 1, 0,   1,   0, 0, 0, 0,  // External Input 2
};
// clang-format on

std::vector<Patch> newSitePatches(uint8_t type, const std::string& name) {
    // Lists every byte InitSiteRecord is expected to set for a new site. The type goes to offset
    // 36, and the name feeds both file names at 295 and 536 and the name field at 65215; the
    // 144-byte DefaultMaskBytes table lands at 64181.
    return {
        {0, {2}},
        {1, {1}},
        {2, {1}},
        {12, {0x39, 0x30}},  // serial 12345
        textAt(14, "Unknown"),
        {36, {type}},
        {37, {0x01}},
        {38, {15}},
        {39, {0x01}},
        {42, {4}},
        {43, {15}},
        {50, {0x00, 0xD2, 0x49, 0x6B}},  // 1,800,000,000
        // Files of its own, named after the new name (which ends in the serial).
        textAt(295, name + ".hex"),
        textAt(536, name + ".log"),
        textAt(777, "LodmXE0"),
        textAt(786, "UserID2"),
        textAt(795, "LodmXE0"),
        textAt(804, "UserID2"),
        textAt(813, "Brombeer"),
        textAt(822, "Brombeer"),
        textAt(831, "Brombeer"),
        textAt(840, "Brombeer"),
        textAt(849, "0"),
        textAt(882, "0"),
        textAt(915, "AT"),
        textAt(931, "AT&FE0S0=2&S0&D0\\Q0+CBST=7,0,1;+IPR=9600"),
        textAt(980, "ATX3DT"),
        textAt(997, "ATH"),
        {1032, {10}},
        {1033, {0x80, 0x00}},
        {3765, {12}},
        wordsAt(3767, 0),
        wordsAt(3839, 1),
        wordsAt(3911, 0),
        {64181, DefaultMaskBytes},
        textAt(65215, name),
    };
}

TEST(SiteRecordInit, NewSiteGoldenBytes) {
    // The clock's fixed value is the one the patch at offset 50 expects.
    SimClock clock(1'800'000'000);
    auto r = std::make_unique<SiteRecord>();
    // Filling the record with 0xAA first means any byte the init skips shows up as a difference.
    std::memset(r->data(), 0xAA, SiteRecord::Size);  // nothing of an earlier record may remain
    InitSiteRecord(DeviceType::OrviRc, 12345, *r, NewSiteCredentials{}, clock);
    expectSameBytes(*r, *expectedRecord(newSitePatches(0, "RC_12345")));

    // The second init reuses the already written RC record, so it must overwrite everything the
    // first one set; the expected bytes differ only in type 1 and the PC_12345 names.
    InitSiteRecord(DeviceType::OrviPc, 12345, *r, NewSiteCredentials{}, clock);
    expectSameBytes(*r, *expectedRecord(newSitePatches(1, "PC_12345")));
}

TEST(SiteRecordInit, NewRegionGoldenBytes) {
    auto r = std::make_unique<SiteRecord>();
    std::memset(r->data(), 0xAA, SiteRecord::Size);
    InitRegionRecord("NewSites", *r);
    // A region record sets only its three leading bytes and its name; every other byte must match
    // a fresh record.
    expectSameBytes(*r, *expectedRecord({{0, {1}}, {1, {1}}, {2, {1}}, textAt(65215, "NewSites")}));
}

TEST(SiteRecordInit, CredentialsComeFromTheSettings) {
    SimClock clock(1'800'000'000);
    // The provider takes the place of the explicit credentials argument and is cleared right after
    // the init, so later code gets the default credentials again, as the last check here confirms.
    setNewSiteCredentialsProvider([] { return NewSiteCredentials{"ABCDEFGH", "pw345678"}; });
    auto r = std::make_unique<SiteRecord>();
    InitSiteRecord(DeviceType::OrviRc, 0, *r, clock);
    setNewSiteCredentialsProvider(nullptr);
    // Only user slot 0 takes the provided id while slot 1 keeps its default; both password slots,
    // and their logger copies, take the provided password.
    EXPECT_EQ(r->userId(0), "ABCDEFGH");
    EXPECT_EQ(r->userIdInLogger(0), "ABCDEFGH");
    EXPECT_EQ(r->userId(1), "UserID2");
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(r->password(i), "pw345678");
        EXPECT_EQ(r->passwordInLogger(i), "pw345678");
    }
    // Serial 0 still produces a name, RC_0.
    EXPECT_EQ(r->name(), "RC_0");
    EXPECT_EQ(newSiteCredentials().password, "Brombeer");
}

// Expected offsets are: own id at 4, parent id at 8, serial at 12, last call time at 46, ring
// position at 64177, windrun slot 3 at 1020, and the config value at 1033, each stored low byte
// first.
TEST(SiteRecordFields, NumbersAreLittleEndianAtTheirOffsets) {
    auto r = std::make_unique<SiteRecord>();
    r->setOwnId(0x01020304);
    r->setParentId(7);
    r->setSerial(0xBEEF);
    r->setLastCallTime(0xFFFFFFFEu);
    r->setRingPosition(0xA1B2C3D4);
    r->setWindrun(3, 0x1234);
    // setConfigByte stores two bytes: 0x80 at 1033 and 0x01 at 1034.
    r->setConfigByte(0x0180);
    const uint8_t* b = r->data();
    EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 12), (std::vector<uint8_t>{4, 3, 2, 1, 7, 0, 0, 0}));
    EXPECT_EQ(b[12], 0xEF);
    EXPECT_EQ(b[13], 0xBE);
    EXPECT_EQ(std::vector<uint8_t>(b + 46, b + 50), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r->lastCallTime(), 0xFFFFFFFEu);
    EXPECT_EQ(std::vector<uint8_t>(b + 64177, b + 64181), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(b[1020], 0x34);
    EXPECT_EQ(b[1021], 0x12);
    EXPECT_EQ(b[1033], 0x80);
    EXPECT_EQ(b[1034], 0x01);
}

TEST(SiteRecordFields, TextsStopAtTheFieldEnd) {
    auto r = std::make_unique<SiteRecord>();
    std::memset(r->data(), 'x', SiteRecord::Size);  // no terminator anywhere
    // With no terminator, each accessor returns its whole field: 33 bytes for the name, 9 for a
    // user id and 241 for the log file.
    EXPECT_EQ(r->name(), std::string(33, 'x'));
    EXPECT_EQ(r->userId(0), std::string(9, 'x'));
    EXPECT_EQ(r->logFile(), std::string(241, 'x'));

    // A firmware name filling its 16 bytes is ended by byte 30.
    const uint8_t raw[16] = {'F', 'I', 'R', 'M', 'W', 'A', 'R', 'E', '_', 'N', 'A', 'M', 'E', '_', '1', '6'};
    // The 16 raw bytes are taken as they are, and the firmware name needs byte 30 as its
    // terminator.
    r->setFirmwareNameBytes(raw);
    EXPECT_EQ(r->firmwareName(), "FIRMWARE_NAME_16");
    EXPECT_EQ(r->data()[30], 0);

    r->setName(std::string(40, 'N'));  // a 40-character rename keeps 32
    EXPECT_EQ(r->name(), std::string(32, 'N'));
    // A short name clears the rest of the field: "ab" is followed by zeros at 65217 and 65218.
    r->setName("ab");
    EXPECT_EQ(r->data()[65215 + 3], 0);  // the rest of the field is cleared
    r->setName(std::string(10, 'M'));
    r->setName("cd", /*clearRest=*/false);  // the region dialog leaves the bytes behind the terminator
    EXPECT_EQ(r->name(), "cd");
    EXPECT_EQ(r->data()[65215 + 3], 'M');
}

TEST(SiteRecordFields, AlarmAccessorsAddressTheirSource) {
    auto r = std::make_unique<SiteRecord>();
    // Storing each DefaultAlarmMaskTable row must reproduce the 144-byte table at 64181, which is
    // 8 bytes per source.
    for (unsigned s = 0; s < AlarmSourceCount; ++s) r->storeAlarmMask(s, DefaultAlarmMaskTable[s]);
    EXPECT_EQ(std::vector<uint8_t>(r->data() + 64181, r->data() + 64181 + 144), DefaultMaskBytes);
    AlarmEntry e;
    e.bytes[0] = 0x83;
    r->storeAlarmEntry(17, e);
    // Alarm entries follow directly after the masks, at 64181 + 144 = 64325, in 16-byte slots, so
    // entry 17 starts at 64597.
    EXPECT_EQ(r->data()[64325 + 16 * 17], 0x83);
    EXPECT_EQ(r->highestAlarmLevel(), 3);
    EXPECT_EQ(r->alarmEntry(17), e);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// The cases show the rule. A name already ending in _serial is kept; otherwise _serial is
// appended, and an empty name becomes Site_serial. Slash, dot and space turn into underscores, so
// "../x" with serial 3 gives ___x_3. PC_12 with serial 1 still gets _1, because its suffix is not
// that serial.
TEST(SiteRecordInit, NewSitesGetFilesOfTheirOwn) {
    struct Case {
        const char* name;
        uint16_t serial;
        const char* base;
    };
    for (const Case& c : {Case{"RC_1001", 1001, "RC_1001"}, Case{"Sylt", 1001, "Sylt_1001"},
                          Case{"North Sea/2", 7, "North_Sea_2_7"}, Case{"", 5, "Site_5"},
                          Case{"../x", 3, "___x_3"}, Case{"PC_12", 1, "PC_12_1"}}) {
        SCOPED_TRACE(c.name);
        const SiteFileNames files = DefaultSiteFiles(c.name, c.serial);
        EXPECT_EQ(files.winFile, std::string(c.base) + ".hex");
        EXPECT_EQ(files.logFile, std::string(c.base) + ".log");
    }
}

}  // namespace
}  // namespace tavrel
