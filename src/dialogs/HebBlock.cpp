/*
 * Converts a statistic's parameter block between the set-up dialog's working copy, its section of
 * the settings file and the two 64-byte halves held in data memory. Every field offset is derived
 * from the period-header layout by subtracting the bytes of a header half that come before the
 * block's 64, and a static check pins several of the results. The build functions fill zeroed
 * halves from the mirror, and both end with the thresholds and the configuration word rebuilt from
 * the box bits. The read functions copy the halves back into the mirror, while
 * CompareHebSecondHalf checks the second half's copies against it.
 */
#include "dialogs/HebBlock.h"

#include <algorithm>
#include <cstring>

#include "datafiles/LoggerImage.h"

namespace tavrel {

namespace {

// Big-endian, high byte first: 742 (0x02E6) is stored as 0x02, 0xE6.
void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Offsets within a half: a half is the last 64 bytes of a period header's
// half, so the image layout names them.
constexpr size_t HalfBase = PeriodHeaderHalfSize - HebHalfSize;
// Only meaningful for header offsets inside the last 64 bytes of a header half; a smaller offset
// wraps around in size_t.
constexpr size_t at(size_t headerOffset) {
    return headerOffset - HalfBase;
}
constexpr size_t SiteNameAt = at(hdr::SiteName);
constexpr size_t SiteNameBytes = 8;
constexpr size_t SerialAt = at(hdr::Serial);
constexpr size_t VaneTypeAt = at(hdr::WindvaneType);
constexpr size_t StartAt = at(hdr::StartDay);  // day 1, month 1, year 3, 00:00 of the period the write starts
constexpr size_t WindrunAt = at(hdr::Windrun);
constexpr size_t OffsetAt = at(hdr::Offset);
constexpr size_t ZTimeAt = at(hdr::RingPointer);
// The header offset lies in the header's second half, so one half size is taken off before mapping
// into the block's half.
constexpr size_t AverageTimeAt = at(hdr::Interval - PeriodHeaderHalfSize);        // second half
constexpr size_t PeriodIndexAt = at(hdr::PeriodIndex);                            // first half
constexpr size_t AnemometerAt = at(hdr::AnemometerTypes - PeriodHeaderHalfSize);  // second half
constexpr size_t ConfigAt = at(hdr::Konfig2);  // the word low byte first: Konfig2, Konfig
// By the layout: A3's constants and the thresholds with four anemometers ...
constexpr size_t Windrun3At = at(hdr::WindrunHigh);
constexpr size_t Offset3At = at(hdr::OffsetHigh);
constexpr size_t Calm1FourAt = at(hdr::Wsl1Four);
constexpr size_t Calm2FourAt = at(hdr::Wsl2Four);
// ... and with two, the thresholds and the sector count where A3's would be.
constexpr size_t Calm1TwoAt = at(hdr::Wsl1Two);
constexpr size_t Calm2TwoAt = at(hdr::Wsl2Two);
// Fails the build if the image layout moves any of these places away from where this code expects
// them.
static_assert(SiteNameAt == 32 && ZTimeAt == 56 && ConfigAt == 62 && Calm1TwoAt == 53);

// Takes the layout from the word stored in a half, as the logger holds it.
bool fourAnemometers(const uint8_t* half) {
    return IsFourAnemometerLayout(half[ConfigAt], half[ConfigAt + 1]);
}
// Takes the layout from a word the mirror holds, split into its two stored bytes.
bool fourAnemometers(uint16_t configByte) {
    const auto bytes = ConfigByteBytes(configByte);
    return IsFourAnemometerLayout(bytes[0], bytes[1]);
}
// Checks the case with no box checked: the word is 0x0080, so its low byte is 0x80 and its high
// byte 0.
static_assert(IsFourAnemometerLayout(ConfigByteBytes(ConfigByteFromBoxes(0))[0], 0),
              "a word built from the boxes names the four-anemometer layout");

// Every half ends with the thresholds and the word built from the boxes' bits
// (the others are not the dialog's); that word names the four-anemometer
// layout, whose places these are.
void putCommonTail(HebHalf& h, const HebMirror& m) {
    h[Calm1FourAt] = m.CalmThreshold1;
    h[Calm2FourAt] = m.CalmThreshold2;
    // Bits 2 to 6 are cleared and bit 7 is set, whatever the mirror held. The default 31 (0x001F)
    // becomes 0x0083, stored as 0x83, 0x00.
    const auto config = ConfigByteBytes(ConfigByteFromBoxes(m.ConfigByte));
    h[ConfigAt] = config[0];
    h[ConfigAt + 1] = config[1];
}

}  // namespace

// Each entry gives the check box's control id, the word bit it stands for and its label.
const std::array<ConfigBox, 10> ConfigBoxes = {{
    {115, ConfigBits::A1, "A1"},
    {113, ConfigBits::A2, "A2"},
    {111, ConfigBits::A3, "A3"},
    {117, ConfigBits::V1, "V1"},
    {116, ConfigBits::V2, "V2"},
    {118, ConfigBits::P1, "P1"},
    {119, ConfigBits::T1, "T1"},
    {123, ConfigBits::ST1, "ST1"},
    {112, ConfigBits::ST2, "ST2"},
    {110, ConfigBits::ST3, "ST3"},
}};

// The statistic numbers 0 to 14; only row 0 carries the HEB label.
const std::array<OptionRow, 15> StatisticBlockTable = {{
    {"Statistic Number 0 (HEB)", 0},
    {"Statistic Number 1", 1},
    {"Statistic Number 2", 2},
    {"Statistic Number 3", 3},
    {"Statistic Number 4", 4},
    {"Statistic Number 5", 5},
    {"Statistic Number 6", 6},
    {"Statistic Number 7", 7},
    {"Statistic Number 8", 8},
    {"Statistic Number 9", 9},
    {"Statistic Number 10", 10},
    {"Statistic Number 11", 11},
    {"Statistic Number 12", 12},
    {"Statistic Number 13", 13},
    {"Statistic Number 14", 14},
}};

// ---- settings -------------------------------------------------------------------

HebMirror LoadHebMirror(const IniSection& section, const HebMirror& keep) {
    const IniDocument& ini = section.document();
    const std::string& s = section.section();
    // A default-constructed mirror that supplies each key's default when the key is missing.
    const HebMirror d;
    // The casts cut a stored value that is too wide: a CalmThreshold1 of 300 reads back as 44.
    auto u16 = [&](const char* key, uint16_t def) { return static_cast<uint16_t>(ini.getInt(s, key, def)); };
    auto u8 = [&](const char* key, uint8_t def) { return static_cast<uint8_t>(ini.getInt(s, key, def)); };
    HebMirror m;
    // The statistic number is not in the file, so it survives a reload only through `keep`.
    m.statistic = keep.statistic;
    // HebSiteNameMax + 1 (32) is passed as the read limit.
    m.SiteName = ini.getString(s, "SiteName", d.SiteName, HebSiteNameMax + 1);
    m.SerialNumber = u16("SerialNumber", d.SerialNumber);
    m.ConfigByte = u16("ConfigByte", d.ConfigByte);
    m.ZTime = u16("ZTime", d.ZTime);
    m.CalmThreshold1 = u8("CalmThreshold1", d.CalmThreshold1);
    m.CalmThreshold2 = u8("CalmThreshold2", d.CalmThreshold2);
    m.Windrun = {u16("Windrun1", 742), u16("Windrun2", 742), u16("Windrun3", 742)};
    m.Offset = {u16("Offset1", 636), u16("Offset2", 636), u16("Offset3", 636)};
    m.AnemometerType = u8("AnemometerType", d.AnemometerType);
    m.WindvaneType1 = u8("WindvaneType1", d.WindvaneType1);
    m.WindvaneType2 = u8("WindvaneType2", d.WindvaneType2);
    m.AverageTime = u8("AverageTime", d.AverageTime);
    return m;
}

IniWriteOutcome SaveHebMirror(const IniSection& section, const HebMirror& m) {
    // SiteName goes in as text; every other key is written as a decimal string.
    std::vector<IniKeyValue> keys{{"SiteName", m.SiteName}};
    auto number = [&](const char* key, long long v) { keys.push_back({key, std::to_string(v)}); };
    number("SerialNumber", m.SerialNumber);
    number("ConfigByte", m.ConfigByte);
    number("ZTime", m.ZTime);
    number("CalmThreshold1", m.CalmThreshold1);
    number("CalmThreshold2", m.CalmThreshold2);
    number("Windrun1", m.Windrun[0]);
    number("Windrun2", m.Windrun[1]);
    number("Windrun3", m.Windrun[2]);
    number("Offset1", m.Offset[0]);
    number("Offset2", m.Offset[1]);
    number("Offset3", m.Offset[2]);
    number("AnemometerType", m.AnemometerType);
    number("WindvaneType1", m.WindvaneType1);
    number("WindvaneType2", m.WindvaneType2);
    number("AverageTime", m.AverageTime);
    // All of them, in one replacement of the file.
    return section.writeChanged({}, keys);
}

// ---- codec ----------------------------------------------------------------------

HebHalf BuildHebFirstHalf(const HebMirror& m) {
    // The half is zeroed, so every byte that is not set here is 0, and a site name shorter than 8
    // bytes is followed by zeros.
    HebHalf h{};
    // At most 8 bytes are copied, so a longer name from the mirror (up to 31 characters) is cut in
    // the block.
    std::memcpy(h.data() + SiteNameAt, m.SiteName.data(), std::min(m.SiteName.size(), SiteNameBytes));
    putBe16(h.data() + SerialAt, m.SerialNumber);
    h[VaneTypeAt] = m.WindvaneType1;
    h[StartAt] = 1;
    h[StartAt + 1] = 1;
    h[StartAt + 2] = 3;
    putBe16(h.data() + WindrunAt, m.Windrun[0]);
    putBe16(h.data() + OffsetAt, m.Offset[0]);
    putBe16(h.data() + Windrun3At, m.Windrun[2]);
    putBe16(h.data() + Offset3At, m.Offset[2]);
    putBe16(h.data() + ZTimeAt, m.ZTime);
    // A fixed value at offset 58, right after the two ZTime bytes.
    h[58] = 28;
    h[PeriodIndexAt] = 13;
    putCommonTail(h, m);
    return h;
}

HebHalf BuildHebSecondHalf(const HebMirror& m) {
    // Only the second half's own fields and the common tail are set; the rest stays 0.
    HebHalf h{};
    h[VaneTypeAt] = m.WindvaneType2;
    putBe16(h.data() + WindrunAt, m.Windrun[1]);
    putBe16(h.data() + OffsetAt, m.Offset[1]);
    h[AverageTimeAt] = m.AverageTime;
    h[AnemometerAt] = m.AnemometerType;
    putCommonTail(h, m);
    return h;
}

void ReadHebFirstHalf(const uint8_t* h, HebMirror& m) {
    // The name ends at the first zero byte, or after all 8 bytes if there is none.
    const uint8_t* name = h + SiteNameAt;
    m.SiteName.assign(reinterpret_cast<const char*>(name),
                      static_cast<size_t>(std::find(name, name + SiteNameBytes, 0) - name));
    m.SerialNumber = be16(h + SerialAt);
    m.WindvaneType1 = h[VaneTypeAt];
    m.Windrun[0] = be16(h + WindrunAt);
    m.Offset[0] = be16(h + OffsetAt);
    m.ZTime = be16(h + ZTimeAt);
    // A3's words as they stand, in either layout: a two-anemometer block keeps
    // its thresholds and its sector count (the low byte of Offset 3) there, and a
    // write puts back what is shown. The thresholds are read where the layout keeps them.
    m.Windrun[2] = be16(h + Windrun3At);
    m.Offset[2] = be16(h + Offset3At);
    // The layout comes from the block's stored word, not from the mirror, because the mirror's
    // word is only set below.
    const bool four = fourAnemometers(h);
    m.CalmThreshold1 = h[four ? Calm1FourAt : Calm1TwoAt];
    m.CalmThreshold2 = h[four ? Calm2FourAt : Calm2TwoAt];
    // The word is taken exactly as stored; a later write rebuilds it from the box bits.
    m.ConfigByte = ConfigByteFromBytes(h + ConfigAt);
}

void ReadHebSecondHalf(const uint8_t* h, HebMirror& m) {
    // The threshold copies and the word in this half are not read here; CompareHebSecondHalf
    // checks them instead.
    m.WindvaneType2 = h[VaneTypeAt];
    m.Windrun[1] = be16(h + WindrunAt);
    m.Offset[1] = be16(h + OffsetAt);
    m.AverageTime = h[AverageTimeAt];
    m.AnemometerType = h[AnemometerAt];
}

HebMismatch CompareHebSecondHalf(const uint8_t* h, const HebMirror& m) {
    HebMismatch r;
    // Only the four-anemometer layout keeps copies of the thresholds there.
    if (fourAnemometers(m.ConfigByte)) {
        r.calmThreshold1 = h[Calm1FourAt] != m.CalmThreshold1;
        r.calmThreshold2 = h[Calm2FourAt] != m.CalmThreshold2;
    }
    // For example, a first half that holds 0x0083 and a second half that holds 0x0003 set this
    // flag.
    r.configByte = ConfigByteFromBytes(h + ConfigAt) != m.ConfigByte;
    return r;
}

std::string InconsistencyText(const HebMismatch& mismatch) {
    // When no flag is set, the text is only the heading, so callers check any() first.
    std::string text = "Inconsistent Value:";
    if (mismatch.calmThreshold1) text += " Calm Threshold 1";
    if (mismatch.calmThreshold2) text += " Calm Threshold 2";
    if (mismatch.configByte) text += " ConfigByte";
    return text;
}

std::array<uint8_t, 66> DownloadBlockPayload(uint16_t block, std::span<const uint8_t, 64> data) {
    std::array<uint8_t, 66> p{};
    // Statistic 1's first half is block 0x38B, sent as 0x03, 0x8B, and its 64 bytes follow from
    // offset 2.
    putBe16(p.data(), block);
    std::copy(data.begin(), data.end(), p.begin() + 2);
    return p;
}

std::array<uint8_t, 2> UploadBlockPayload(uint16_t block) {
    // An upload request carries only the block number, big-endian.
    std::array<uint8_t, 2> p{};
    putBe16(p.data(), block);
    return p;
}

// ---- edits ----------------------------------------------------------------------

std::optional<uint32_t> ParseFieldNumber(const std::string& text, uint32_t max) {
    // Digits are read until the first non-digit, so "" or "-5" gives 0 and "250x" gives 250. The
    // value is checked after each digit, so it stays at or below max before the next multiply and
    // cannot overflow 64 bits. With max 255, "300" is refused at its third digit.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string OutOfRangeText(const std::vector<std::string>& names) {
    std::string text = "Value out of range:";
    // Each name gets a leading space; with an empty list only the heading is returned.
    for (const std::string& n : names) text += " " + n;
    return text;
}

}  // namespace tavrel
