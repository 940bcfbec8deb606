// What the record and site-settings dialogs decide without a widget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dialogs/RecordDialogRules.h"
#include "monitor/Alarms.h"

namespace tavrel {
namespace {

// LeadingNumber reads only the digits at the start and gives 0 when there are none; any value
// above 65535 comes back as 65536, one past the uint16_t range, as "70000" and "99999999999" show.
TEST(SerialText, LeadingDigitsUpToSixteenBitsAndBeyond) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    for (const Case& c : {Case{"", 0}, Case{"ab", 0}, Case{"0", 0}, Case{"12ab", 12}, Case{"65535", 65535},
                          Case{"65536", 65536}, Case{"70000", 65536}, Case{"99999999999", 65536}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingNumber(c.text), c.value);
    }
}

// Each row sets one sensor input away from all zero. A channel's A and ST bits need a nonzero
// windrun and a nonzero offset together, and vane values 1 and 2 both set their bit.
TEST(ConfigWord, DerivedFromTheSensorsAlone) {
    struct Case {
        uint16_t windrun[3];
        uint16_t offset[3];
        uint8_t vane1, vane2;
        uint16_t word;  // low byte first as stored: low 0x83 always
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0, 0, 0x0083},
        {{500, 0, 0}, {0, 0, 0}, 0, 0, 0x0083},    // windrun without offset: A1 and ST1 clear
        {{742, 0, 0}, {636, 0, 0}, 0, 0, 0x1483},  // A1 + ST1
        {{0, 742, 0}, {0, 636, 0}, 0, 0, 0x0A83},  // A2 + ST2
        {{0, 0, 742}, {0, 0, 636}, 0, 0, 0x2083},  // A3, never ST3
        {{0, 0, 0}, {0, 0, 0}, 1, 0, 0x0183},      // V1
        {{0, 0, 0}, {0, 0, 0}, 0, 2, 0x8083},      // V2 for SEK-36
        {{1, 1, 1}, {1, 1, 1}, 2, 1, 0xBF83},      // everything but ST3
    };
    for (const Case& c : cases) {
        // The rows carry no name, so the expected word is the trace that tells a failing row
        // apart.
        SCOPED_TRACE(c.word);
        EXPECT_EQ(DeriveConfigByte(c.windrun, c.offset, c.vane1, c.vane2), c.word);
    }
}

TEST(AlarmThresholds, DefaultsRoundTripAndEncodings) {
    // Slots 6 through 13 each have two stored defaults. Each must decode to a position inside that
    // slot's range and encode back to the very same byte.
    for (unsigned s = 6; s <= 13; ++s) {
        SCOPED_TRACE(s);
        const AlarmMaskEntry e = DefaultAlarmMaskTable[s];
        for (uint8_t stored : {e.thresholdA(), e.thresholdB()}) {
            const int position = ThresholdFromByte(s, stored);
            const ThresholdRange range = ThresholdRangeOf(s);
            EXPECT_GE(position, range.lower);
            EXPECT_LE(position, range.upper);
            EXPECT_EQ(ThresholdToByte(s, position), stored);
        }
    }
    // Slot 8 stores a signed byte: -20 is stored as 256 - 20 = 236, that is 0xEC, and 0xEC reads
    // back as -20.
    EXPECT_EQ(ThresholdToByte(8, -20), 0xEC);
    EXPECT_EQ(ThresholdFromByte(8, 0xEC), -20);
    // In both slot 9 pairs the position is the byte plus the same 850: 250 + 850 = 1100 and 232 +
    // 850 = 1082.
    EXPECT_EQ(ThresholdToByte(9, 1100), 250);
    EXPECT_EQ(ThresholdFromByte(9, 232), 1082);
    // Wind speeds are single bytes: the range ends where a byte does.
    EXPECT_EQ(ThresholdRangeOf(10).upper, 255);
    // The argument counts tenths of a volt, and one decimal is always shown: 32 gives "3.2", 5
    // gives "0.5".
    EXPECT_EQ(VoltText(32), "3.2");
    EXPECT_EQ(VoltText(100), "10.0");
    EXPECT_EQ(VoltText(5), "0.5");
}

// A pair as the dialog sets it up: step 0 of A, then of B.
ThresholdPair pairOf(int min, int max, int a, int b) {
    // Both values start with the whole min..max as bounds. The zero steps move neither value, but
    // let each side's bounds follow the other value before any real step.
    ThresholdPair p{min, max, a, min, max, b, min, max};
    StepThresholdA(p, 0);
    StepThresholdB(p, 0);
    return p;
}

TEST(BatteryThresholds, AStaysAtOrBelowBWithinTheBounds) {
    ThresholdPair p = pairOf(20, 50, 35, 35);
    // With A and B both at 35, neither can step toward the other. A refused step returns false and
    // leaves both values as they were.
    EXPECT_FALSE(StepThresholdA(p, 1)) << "A up past B";
    EXPECT_FALSE(StepThresholdB(p, -1)) << "B down past A";
    EXPECT_EQ(p.a, 35);
    EXPECT_EQ(p.b, 35);
    // A step of A down also carries B's lower bound along, here to 34.
    EXPECT_TRUE(StepThresholdA(p, -1));
    EXPECT_EQ(p.a, 34);
    EXPECT_EQ(p.bLower, 34);

    // External battery: B down to 8.0 limits A to 0..80.
    ThresholdPair e = pairOf(0, 150, 50, 120);
    while (e.b > 80) ASSERT_TRUE(StepThresholdB(e, -1));
    // Each step of B down lowers A's upper bound to B. At B = 80, A may range over 0..80, and its
    // lower bound is untouched.
    EXPECT_EQ(e.aLower, 0);
    EXPECT_EQ(e.aUpper, 80);
    while (e.a < 80) ASSERT_TRUE(StepThresholdA(e, 1));
    // A now equals B at 80, so A is blocked upward and B downward.
    EXPECT_FALSE(StepThresholdA(e, 1)) << "A cannot pass 8.0";
    // B cannot go below A.
    EXPECT_FALSE(StepThresholdB(e, -1));

    // At the outer bounds 20 and 50, A cannot go below the lower one nor B above the upper one,
    // even with room between them.
    ThresholdPair low = pairOf(20, 50, 20, 50);
    EXPECT_FALSE(StepThresholdA(low, -1)) << "below the lower bound";
    ThresholdPair high = pairOf(20, 50, 20, 50);
    EXPECT_FALSE(StepThresholdB(high, 1)) << "above the upper bound";
}

TEST(ScheduleTime, OnlyExistingDatesAndTimesAreTakenAndARefusalNamesItsField) {
    // Hours and minutes of one or two digits are accepted, and spaces around the date are ignored.
    // The date is read month first and shown with a two-digit month and day.
    for (const char* typed : {"6:05", "06:05", "6:5", "06:5"}) {
        const std::optional<uint32_t> taken = ParseScheduleTime(" 3/2/2001 ", typed);
        ASSERT_TRUE(taken.has_value()) << typed;
        EXPECT_EQ(FormatScheduleDate(*taken), "03/02/2001");
        EXPECT_EQ(FormatScheduleTime(*taken), "06:05") << typed;
    }
    // What the dialog shows is taken back as the same moment.
    EXPECT_EQ(ParseScheduleTime(FormatScheduleDate(1'800'000'000), FormatScheduleTime(1'800'000'000)),
              1'800'000'000u - 1'800'000'000u % 60);

    // The call-time fields hold unsigned seconds: past 2038, up to 2106.
    for (const char* date : {"2/29/2024", "12/31/2037", "1/1/2039", "12/31/2105"}) {
        // Each date lies past the signed 32-bit limit or near it, yet inside the unsigned range.
        // The year read back from the formatted date must equal the one typed.
        const std::optional<uint32_t> t = ParseScheduleTime(date, "23:59");
        ASSERT_TRUE(t.has_value()) << date;
        // substr(6) of "MM/DD/YYYY" is the year, compared with the last four characters typed.
        EXPECT_EQ(FormatScheduleDate(*t).substr(6), std::string(date).substr(std::string(date).size() - 4));
    }

    using R = ScheduleRefusal;
    struct Case {
        const char* date;
        const char* time;
        ScheduleRefusal refusal;
    };
    // Every refusal must leave the time empty, name the field where reading stopped, and make
    // ParseScheduleTime return nothing too. A day of 4000000000 is refused as a date, and so is a
    // two-digit year.
    for (const Case& c : {
             Case{"13/45/2026", "25:99", R::Date},  // the date is looked at first
             Case{"2/30/2001", "10:15", R::Date},   // no such day: not carried into March
             Case{"2/29/2023", "10:15", R::Date},
             Case{"4/31/2026", "10:15", R::Date},
             Case{"0/1/2026", "10:15", R::Date},
             Case{"12/16/26", "10:15", R::Date},  // a two-digit year
             Case{"1/1/99", "00:00", R::Date},
             Case{"1-1-2001", "00:00", R::Date},
             Case{"1/1/2001/5", "00:00", R::Date},
             Case{"12/16/2026x", "00:00", R::Date},
             Case{"", "", R::Date},
             Case{"1/4000000000/2001", "00:00", R::Date},
             Case{"12/16/2026", "25:99", R::Time},
             Case{"12/16/2026", "24:00", R::Time},
             Case{"12/16/2026", "10:60", R::Time},
             Case{"12/16/2026", "noon", R::Time},
             Case{"12/16/2026", "", R::Time},
             Case{"3/1/2106", "00:00", R::Range},
             Case{"12/31/1969", "00:00", R::Range},
             Case{"1/1/1900", "00:00", R::Range},
         }) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const ScheduleEntry entry = ReadScheduleTime(c.date, c.time);
        EXPECT_FALSE(entry.time.has_value());
        EXPECT_EQ(entry.refusal, c.refusal);
        EXPECT_FALSE(ParseScheduleTime(c.date, c.time).has_value());
    }

    // Where the clocks go forward, the skipped hour does not exist.
    const char* zone = std::getenv("TZ");
    // The pointer from getenv may not survive the next setenv, so the old TZ is copied for the
    // restore. A null pointer means TZ was unset, and it is unset again.
    const std::string before = zone ? zone : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // Under this POSIX rule, on the last Sunday of March local time jumps from 02:00 to 03:00, so
    // 02:30 is refused as a time. On the last Sunday of October 03:00 falls back to 02:00, so
    // 02:30 happens twice and is taken.
    EXPECT_EQ(ReadScheduleTime("3/29/2026", "02:30").refusal, R::Time);
    EXPECT_TRUE(ReadScheduleTime("3/29/2026", "03:30").time.has_value());
    EXPECT_TRUE(ReadScheduleTime("10/25/2026", "02:30").time.has_value()) << "twice, but it exists";
    if (zone)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    // Each refusal text names its field, and None has no text.
    EXPECT_NE(ScheduleRefusalText(R::Date).find("Date"), std::string::npos);
    EXPECT_NE(ScheduleRefusalText(R::Time).find("Time"), std::string::npos);
    EXPECT_EQ(ScheduleRefusalText(R::None), "");
}

TEST(UpdateCycleList, PositionsByTheModeTheListWasFilledFor) {
    struct Case {
        uint8_t cycle;
        bool automatic;
        int position;  // in the list of that mode
    };
    // The manual list holds cycles 0..4 at their own positions. The automatic list lacks cycle 0,
    // so cycle n sits at n - 1 in four entries, and cycle 7 is in neither list.
    for (const Case& c :
         {Case{0, false, 0}, Case{1, false, 1}, Case{3, false, 3}, Case{4, false, 4}, Case{0, true, -1},
          Case{1, true, 0}, Case{2, true, 1}, Case{4, true, 3}, Case{7, false, -1}, Case{7, true, -1}}) {
        SCOPED_TRACE(std::to_string(c.cycle) + (c.automatic ? " automatic" : ""));
        EXPECT_EQ(UpdateCyclePosition(c.cycle, c.automatic), c.position);
        // Only a cycle found in the list must map back from its position to itself.
        if (c.position >= 0) {
            EXPECT_EQ(UpdateCycleAtPosition(c.position, c.automatic), c.cycle);
        }
    }
    EXPECT_FALSE(UpdateCycleAtPosition(-1, false).has_value());
    EXPECT_FALSE(UpdateCycleAtPosition(4, true).has_value()) << "beyond the list";
    EXPECT_FALSE(UpdateCycleAtPosition(5, false).has_value());
}

TEST(ScheduleTime, TheRangeMessageNamesTheEndsThatAreTakenInTheLocalZone) {
    const char* zone = std::getenv("TZ");
    const std::string before = zone ? zone : "";
    struct Case {
        const char* zone;
        const char *first, *beforeFirst, *last, *afterLast;  // "date time"
    };
    for (const Case& c : {
             // The accepted ends are 0 and 4294967280 seconds, shown in local time: CET-1 shows
             // them one hour later than UTC0, EST5 five hours earlier. Each neighbour lies one
             // minute outside.
             Case{"UTC0", "01/01/1970 00:00", "12/31/1969 23:59", "02/07/2106 06:28", "02/07/2106 06:29"},
             Case{"CET-1", "01/01/1970 01:00", "01/01/1970 00:59", "02/07/2106 07:28", "02/07/2106 07:29"},
             Case{"EST5", "12/31/1969 19:00", "12/31/1969 18:59", "02/07/2106 01:28", "02/07/2106 01:29"},
         }) {
        SCOPED_TRACE(c.zone);
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // The strings hold "MM/DD/YYYY HH:MM", so the date is the first ten characters and the
        // time starts after the space at index 10.
        const auto read = [](const std::string& at) {
            return ReadScheduleTime(at.substr(0, 10), at.substr(11));
        };
        EXPECT_EQ(ScheduleRefusalText(ScheduleRefusal::Range),
                  std::string("Date and time have to lie between ") + c.first + " and " + c.last + "!!!");
        EXPECT_EQ(read(c.first).time, 0u);
        // Minutes are the finest unit, so the last moment is the largest multiple of 60 not above
        // UINT32_MAX: 4294967295 - 15 = 4294967280.
        EXPECT_EQ(read(c.last).time, UINT32_MAX - UINT32_MAX % 60);
        EXPECT_EQ(read(c.beforeFirst).refusal, ScheduleRefusal::Range);
        EXPECT_EQ(read(c.afterLast).refusal, ScheduleRefusal::Range);
    }
    if (zone)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The image has FirmwareImageSize bytes of 0x5A, except a 16-character name at offset 512 and four
// version bytes at 528. The CRC16 of every byte but the last two is stored in those two, high byte
// first.
std::vector<uint8_t> firmwareImage() {
    std::vector<uint8_t> img(FirmwareImageSize, 0x5A);
    std::memcpy(img.data() + 512, "ORVI-FW-TEST-123", 16);
    const uint8_t version[4] = {1, 30, 0, 7};
    std::memcpy(img.data() + 528, version, 4);
    uint16_t crc = 0;
    Crc16Update(img.data(), FirmwareImageSize - 2, crc);
    img[FirmwareImageSize - 2] = static_cast<uint8_t>(crc >> 8);
    img[FirmwareImageSize - 1] = static_cast<uint8_t>(crc);
    return img;
}

TEST(FirmwareFile, ValidShortDamagedAndMissing) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel_fw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const std::vector<uint8_t> good = firmwareImage();
    std::vector<uint8_t> damaged = good;
    // Flipping one bit inside the part the CRC covers keeps the size right, so only the checksum
    // can reject this file.
    damaged[1000] ^= 1;

    const FirmwareFileCheck valid = CheckFirmwareFile(write("good.img", good));
    EXPECT_EQ(valid.state, FirmwareFileState::Valid);
    EXPECT_EQ(valid.name, "ORVI-FW-TEST-123");
    // The bytes 1, 30, 0, 7 pack as 0x01, 0x1E, 0x00, 0x07, and the text shows only the first
    // three, as V1.30.0.
    EXPECT_EQ(valid.version, 0x011E0007u) << "all four bytes, the first most significant";
    EXPECT_EQ(valid.text, "ORVI-FW-TEST-123 V1.30.0");

    struct Case {
        std::string path;
        FirmwareFileState state;
        const char* text;
    };
    // A file one byte short and a damaged one are both not valid, while a missing path and an
    // empty path are not available. Every failure leaves the name empty and the version 0.
    for (const Case& c :
         {Case{write("short.img", std::vector<uint8_t>(good.begin(), good.end() - 1)),
               FirmwareFileState::NotValid, "Firmware not valid!!!"},
          Case{write("bad.img", damaged), FirmwareFileState::NotValid, "Firmware not valid!!!"},
          Case{(dir / "missing.img").string(), FirmwareFileState::NotAvailable, "Firmware not available!!!"},
          Case{"", FirmwareFileState::NotAvailable, "Firmware not available!!!"}}) {
        SCOPED_TRACE(c.path);
        const FirmwareFileCheck check = CheckFirmwareFile(c.path);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.text, c.text);
        EXPECT_EQ(check.name, "");
        EXPECT_EQ(check.version, 0u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
