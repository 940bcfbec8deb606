#pragma once
// One region or site: a fixed record of 65,248 bytes, kept in memory and in
// "Tavrel.tvc" byte for byte. Numbers are little-endian. Texts are
// zero-terminated within their field, but a record read from a file may lack
// the terminator, so every text reader stops at the field's end.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/Alarms.h"
#include "platform/Clock.h"

namespace tavrel {

enum class RecordKind : uint8_t { Free = 0, Region = 1, Site = 2 };
enum class DeviceType : uint8_t { OrviRc = 0, OrviPc = 1 };

// Whether a moment (seconds since 1970) fits a record's call-time field:
// 1970-01-01 to 2106-02-07 06:28:15 UTC. Where an operator enters a call time,
// one that does not fit is refused.
constexpr bool CallTimeFits(int64_t seconds) {
    return seconds >= 0 && seconds <= int64_t{0xFFFFFFFF};
}
// A moment as the field holds it: clamped into its range.
constexpr uint32_t CallTimeField(int64_t seconds) {
    return seconds < 0 ? 0u : seconds > int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
}

// "ORVI-RC" / "ORVI-PC"; a type other than 1 counts as a modem site.
const char* DeviceTypeText(uint8_t type);

struct TextField {
    size_t offset;
    size_t width;  // bytes, terminator included
};

struct SiteRecordLayout {
    static constexpr size_t Size = 65248;

    static constexpr size_t Kind = 0;
    static constexpr size_t State = 1;
    static constexpr size_t ShownState = 2;
    static constexpr size_t FailureClass = 3;
    static constexpr size_t OwnId = 4;                // uint32
    static constexpr size_t ParentId = 8;             // uint32
    static constexpr size_t Serial = 12;              // uint16
    static constexpr TextField FirmwareName{14, 16};  // as received, not always terminated
    static constexpr size_t FirmwareNameEnd = 30;     // always 0
    static constexpr size_t FirmwareVersion = 31;     // 4 bytes, most significant first
    static constexpr size_t FirmwareUpdate = 35;
    static constexpr size_t DeviceType = 36;
    static constexpr size_t WantedModemMode = 37;
    static constexpr size_t WantedStandbyTime = 38;
    static constexpr size_t ModemModeInEffect = 39;
    static constexpr size_t StandbyTimeInEffect = 40;
    // Bit 0 of a byte the table leaves 0: the site's set-up is still to be
    // taken from its logger (a record made for a logger met for the first time,
    // until one chain has passed the whole configuration). 0 in older tables.
    static constexpr size_t SetupMark = 41;
    static constexpr uint8_t SetupFromLoggerBit = 0x01;
    static constexpr size_t UpdateCycle = 42;
    static constexpr size_t FileType = 43;
    static constexpr size_t DialAttempts = 44;
    // Unsigned seconds since 1970: right until 2106 (CallTimeFits).
    static constexpr size_t LastCallTime = 46;  // uint32
    static constexpr size_t NextCallTime = 50;  // uint32
    static constexpr TextField ImageFile{54, 241};
    static constexpr TextField WinFile{295, 241};
    static constexpr TextField LogFile{536, 241};
    static constexpr TextField UserId1{777, 9};
    static constexpr TextField UserId2{786, 9};
    static constexpr TextField UserId1InLogger{795, 9};
    static constexpr TextField UserId2InLogger{804, 9};
    static constexpr TextField Password1{813, 9};
    static constexpr TextField Password2{822, 9};
    static constexpr TextField Password1InLogger{831, 9};
    static constexpr TextField Password2InLogger{840, 9};
    static constexpr TextField PhoneNumber{849, 33};
    static constexpr TextField SmsCentre{882, 33};
    static constexpr TextField InitString1{915, 16};  // the PIN
    static constexpr TextField InitString2{931, 49};
    static constexpr TextField DialString{980, 17};
    static constexpr TextField HangupString{997, 17};
    static constexpr size_t Windrun = 1014;  // uint16[4]
    static constexpr size_t Offset = 1022;   // uint16[4]
    static constexpr size_t WindvaneType1 = 1030;
    static constexpr size_t WindvaneType2 = 1031;
    static constexpr size_t AverageTime = 1032;
    static constexpr size_t ConfigByte = 1033;  // 2 bytes, low byte first
    static constexpr size_t Statistics = 1035;  // SiteStatistics, laid out by the statistics builder
    static constexpr size_t StatisticsSize = 63142;
    static constexpr size_t RingPosition = 64177;  // uint32
    static constexpr size_t AlarmMask = 64181;     // AlarmMaskEntry[18]
    static constexpr size_t AlarmEntries = 64325;  // AlarmEntry[18]
    static constexpr size_t Reserved = 64613;
    static constexpr size_t ReservedSize = 602;
    static constexpr TextField Name{65215, 33};
};
static_assert(SiteRecordLayout::Statistics + SiteRecordLayout::StatisticsSize ==
              SiteRecordLayout::RingPosition);
static_assert(SiteRecordLayout::AlarmMask + AlarmMaskTableSize == SiteRecordLayout::AlarmEntries);
static_assert(SiteRecordLayout::AlarmEntries + AlarmEntryTableSize == SiteRecordLayout::Reserved);
static_assert(SiteRecordLayout::Name.offset + SiteRecordLayout::Name.width == SiteRecordLayout::Size);

template <class D>
concept MutableRecordBytes = requires(D& d) {
    { d.data() } -> std::same_as<uint8_t*>;
};

// Named accessors over the bytes of a record, wherever they lie (an owned
// record or a slot of the table). Derived provides data().
template <class Derived>
class SiteRecordFields {
  public:
    using L = SiteRecordLayout;

    uint8_t byteAt(size_t at) const { return cbytes()[at]; }
    // Every writer leaves bytes that already hold the value alone, so that a
    // slot of the table is marked for the next save by a real change only.
    void setByteAt(size_t at, uint8_t v) {
        if (cbytes()[at] != v) mbytes()[at] = v;
    }
    uint16_t u16At(size_t at) const {
        const uint8_t* b = cbytes() + at;
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    void setU16At(size_t at, uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        store(at, b, 2);
    }
    uint32_t u32At(size_t at) const {
        const uint8_t* b = cbytes() + at;
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    void setU32At(size_t at, uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        store(at, b, 4);
    }
    // Up to the first zero, never past the field.
    std::string text(TextField f) const {
        const char* p = reinterpret_cast<const char*>(cbytes() + f.offset);
        return std::string(p, strnlen(p, f.width));
    }
    // At most width - 1 characters and a terminator; the rest of the field is
    // zeroed unless clearRest is false.
    void setText(TextField f, std::string_view s, bool clearRest = true) {
        size_t n = s.size() < f.width ? s.size() : f.width - 1;
        uint8_t field[256];
        if (f.width > sizeof field) {
            uint8_t* p = mbytes() + f.offset;
            std::memcpy(p, s.data(), n);
            if (clearRest)
                std::memset(p + n, 0, f.width - n);
            else
                p[n] = 0;
            return;
        }
        std::memcpy(field, s.data(), n);
        std::memset(field + n, 0, f.width - n);
        store(f.offset, field, clearRest ? f.width : n + 1);
    }

    uint8_t kind() const { return byteAt(L::Kind); }
    void setKind(RecordKind k) { setByteAt(L::Kind, static_cast<uint8_t>(k)); }
    bool isRegion() const { return kind() == static_cast<uint8_t>(RecordKind::Region); }
    bool isSite() const { return kind() == static_cast<uint8_t>(RecordKind::Site); }
    bool inUse() const { return isRegion() || isSite(); }

    uint8_t state() const { return byteAt(L::State); }
    void setState(uint8_t v) { setByteAt(L::State, v); }
    uint8_t alarmLevel() const { return LevelOf(state()); }
    bool unreadData() const { return (state() & UnreadDataBit) != 0; }
    uint8_t shownState() const { return byteAt(L::ShownState); }
    void setShownState(uint8_t v) { setByteAt(L::ShownState, v); }
    uint8_t failureClass() const { return byteAt(L::FailureClass); }
    void setFailureClass(uint8_t v) { setByteAt(L::FailureClass, v); }

    uint32_t ownId() const { return u32At(L::OwnId); }
    void setOwnId(uint32_t v) { setU32At(L::OwnId, v); }
    uint32_t parentId() const { return u32At(L::ParentId); }
    void setParentId(uint32_t v) { setU32At(L::ParentId, v); }
    uint16_t serial() const { return u16At(L::Serial); }
    void setSerial(uint16_t v) { setU16At(L::Serial, v); }

    // All 16 bytes may be characters; byte 30 ends the name then.
    std::string firmwareName() const { return text(L::FirmwareName); }
    void setFirmwareNameBytes(const uint8_t* raw16) {
        store(L::FirmwareName.offset, raw16, 16);
        setByteAt(L::FirmwareNameEnd, 0);
    }
    void setFirmwareName(std::string_view s) {
        uint8_t raw[16] = {};
        std::memcpy(raw, s.data(), s.size() < 16 ? s.size() : 16);
        setFirmwareNameBytes(raw);
    }
    std::array<uint8_t, 4> firmwareVersion() const {
        const uint8_t* b = cbytes() + L::FirmwareVersion;
        return {b[0], b[1], b[2], b[3]};
    }
    void setFirmwareVersion(const std::array<uint8_t, 4>& v) { store(L::FirmwareVersion, v.data(), 4); }
    bool setupFromLogger() const { return (byteAt(L::SetupMark) & L::SetupFromLoggerBit) != 0; }
    void setSetupFromLogger(bool on) {
        const uint8_t b = byteAt(L::SetupMark);
        setByteAt(L::SetupMark,
                  static_cast<uint8_t>(on ? b | L::SetupFromLoggerBit : b & ~L::SetupFromLoggerBit));
    }
    uint8_t firmwareUpdate() const { return byteAt(L::FirmwareUpdate); }
    void setFirmwareUpdate(uint8_t v) { setByteAt(L::FirmwareUpdate, v); }

    uint8_t deviceType() const { return byteAt(L::DeviceType); }
    void setDeviceType(DeviceType t) { setByteAt(L::DeviceType, static_cast<uint8_t>(t)); }
    uint8_t wantedModemMode() const { return byteAt(L::WantedModemMode); }
    void setWantedModemMode(uint8_t v) { setByteAt(L::WantedModemMode, v); }
    uint8_t wantedStandbyTime() const { return byteAt(L::WantedStandbyTime); }
    void setWantedStandbyTime(uint8_t v) { setByteAt(L::WantedStandbyTime, v); }
    uint8_t modemModeInEffect() const { return byteAt(L::ModemModeInEffect); }
    void setModemModeInEffect(uint8_t v) { setByteAt(L::ModemModeInEffect, v); }
    uint8_t standbyTimeInEffect() const { return byteAt(L::StandbyTimeInEffect); }
    void setStandbyTimeInEffect(uint8_t v) { setByteAt(L::StandbyTimeInEffect, v); }
    uint8_t updateCycle() const { return byteAt(L::UpdateCycle); }
    void setUpdateCycle(uint8_t v) { setByteAt(L::UpdateCycle, v); }
    uint8_t fileType() const { return byteAt(L::FileType); }
    void setFileType(uint8_t v) { setByteAt(L::FileType, v); }
    uint8_t dialAttempts() const { return byteAt(L::DialAttempts); }
    void setDialAttempts(uint8_t v) { setByteAt(L::DialAttempts, v); }
    uint32_t lastCallTime() const { return u32At(L::LastCallTime); }
    void setLastCallTime(uint32_t t) { setU32At(L::LastCallTime, t); }
    uint32_t nextCallTime() const { return u32At(L::NextCallTime); }
    void setNextCallTime(uint32_t t) { setU32At(L::NextCallTime, t); }

    std::string imageFile() const { return text(L::ImageFile); }
    void setImageFile(std::string_view s) { setText(L::ImageFile, s); }
    std::string winFile() const { return text(L::WinFile); }
    void setWinFile(std::string_view s) { setText(L::WinFile, s); }
    std::string logFile() const { return text(L::LogFile); }
    void setLogFile(std::string_view s) { setText(L::LogFile, s); }

    // which: 0 first, 1 second.
    std::string userId(unsigned which) const { return text(which ? L::UserId2 : L::UserId1); }
    void setUserId(unsigned which, std::string_view s) { setText(which ? L::UserId2 : L::UserId1, s); }
    std::string userIdInLogger(unsigned which) const {
        return text(which ? L::UserId2InLogger : L::UserId1InLogger);
    }
    void setUserIdInLogger(unsigned which, std::string_view s) {
        setText(which ? L::UserId2InLogger : L::UserId1InLogger, s);
    }
    std::string password(unsigned which) const { return text(which ? L::Password2 : L::Password1); }
    void setPassword(unsigned which, std::string_view s) { setText(which ? L::Password2 : L::Password1, s); }
    std::string passwordInLogger(unsigned which) const {
        return text(which ? L::Password2InLogger : L::Password1InLogger);
    }
    void setPasswordInLogger(unsigned which, std::string_view s) {
        setText(which ? L::Password2InLogger : L::Password1InLogger, s);
    }
    std::string phoneNumber() const { return text(L::PhoneNumber); }
    void setPhoneNumber(std::string_view s) { setText(L::PhoneNumber, s); }
    std::string smsCentre() const { return text(L::SmsCentre); }
    void setSmsCentre(std::string_view s) { setText(L::SmsCentre, s); }
    std::string initString1() const { return text(L::InitString1); }
    void setInitString1(std::string_view s) { setText(L::InitString1, s); }
    std::string initString2() const { return text(L::InitString2); }
    void setInitString2(std::string_view s) { setText(L::InitString2, s); }
    std::string dialString() const { return text(L::DialString); }
    void setDialString(std::string_view s) { setText(L::DialString, s); }
    std::string hangupString() const { return text(L::HangupString); }
    void setHangupString(std::string_view s) { setText(L::HangupString, s); }

    // Anemometer i = 0..3.
    uint16_t windrun(unsigned i) const { return u16At(L::Windrun + 2 * i); }
    void setWindrun(unsigned i, uint16_t v) { setU16At(L::Windrun + 2 * i, v); }
    uint16_t offset(unsigned i) const { return u16At(L::Offset + 2 * i); }
    void setOffset(unsigned i, uint16_t v) { setU16At(L::Offset + 2 * i, v); }
    uint8_t windvaneType(unsigned which) const { return byteAt(which ? L::WindvaneType2 : L::WindvaneType1); }
    void setWindvaneType(unsigned which, uint8_t v) {
        setByteAt(which ? L::WindvaneType2 : L::WindvaneType1, v);
    }
    uint8_t averageTime() const { return byteAt(L::AverageTime); }
    void setAverageTime(uint8_t v) { setByteAt(L::AverageTime, v); }
    // Low byte first, as held and sent.
    uint16_t configByte() const { return u16At(L::ConfigByte); }
    void setConfigByte(uint16_t v) { setU16At(L::ConfigByte, v); }

    std::span<const uint8_t, L::StatisticsSize> statisticsBytes() const {
        return std::span<const uint8_t, L::StatisticsSize>(cbytes() + L::Statistics, L::StatisticsSize);
    }
    // A template, so the constraint is checked at the call, once Derived is complete.
    template <class D = Derived>
        requires MutableRecordBytes<D>
    std::span<uint8_t, L::StatisticsSize> statisticsBytes() {
        return std::span<uint8_t, L::StatisticsSize>(mbytes() + L::Statistics, L::StatisticsSize);
    }

    uint32_t ringPosition() const { return u32At(L::RingPosition); }
    void setRingPosition(uint32_t v) { setU32At(L::RingPosition, v); }

    AlarmMaskEntry alarmMask(unsigned source) const {
        AlarmMaskEntry e;
        std::memcpy(e.bytes.data(), cbytes() + L::AlarmMask + AlarmMaskEntry::Size * source,
                    AlarmMaskEntry::Size);
        return e;
    }
    void storeAlarmMask(unsigned source, const AlarmMaskEntry& e) {
        store(L::AlarmMask + AlarmMaskEntry::Size * source, e.bytes.data(), AlarmMaskEntry::Size);
    }
    AlarmEntry alarmEntry(unsigned source) const {
        AlarmEntry e;
        std::memcpy(e.bytes.data(), cbytes() + L::AlarmEntries + AlarmEntry::Size * source, AlarmEntry::Size);
        return e;
    }
    void storeAlarmEntry(unsigned source, const AlarmEntry& e) {
        store(L::AlarmEntries + AlarmEntry::Size * source, e.bytes.data(), AlarmEntry::Size);
    }
    std::span<const uint8_t, AlarmEntryTableSize> alarmEntriesBytes() const {
        return std::span<const uint8_t, AlarmEntryTableSize>(cbytes() + L::AlarmEntries, AlarmEntryTableSize);
    }
    // Raises or clears one source's entry in place.
    void setAlarm(AlarmAction action, uint8_t level, AlarmSource source, Clock& clock = appClock()) {
        AlarmEntry e = alarmEntry(static_cast<unsigned>(source));
        SetAlarmEntry(action, level, e, clock);
        storeAlarmEntry(static_cast<unsigned>(source), e);
    }
    uint8_t highestAlarmLevel() const { return HighestAlarmLevel(alarmEntriesBytes()); }

    std::string name() const { return text(L::Name); }
    void setName(std::string_view s, bool clearRest = true) { setText(L::Name, s, clearRest); }

  private:
    const uint8_t* cbytes() const { return static_cast<const Derived&>(*this).data(); }
    uint8_t* mbytes() { return static_cast<Derived&>(*this).data(); }
    void store(size_t at, const uint8_t* src, size_t n) {
        if (std::memcmp(cbytes() + at, src, n) != 0) std::memcpy(mbytes() + at, src, n);
    }
};

class SiteRecordRef;
class ConstSiteRecordRef;

// An owned record (the scratch record, the dialogs' copies).
class SiteRecord : public SiteRecordFields<SiteRecord> {
  public:
    static constexpr size_t Size = SiteRecordLayout::Size;
    SiteRecord() { bytes_.fill(0); }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    void clear() { bytes_.fill(0); }
    void copyFrom(const uint8_t* src) { std::memcpy(bytes_.data(), src, Size); }
    bool operator==(const SiteRecord& o) const { return bytes_ == o.bytes_; }
    operator SiteRecordRef();
    operator ConstSiteRecordRef() const;

  private:
    std::array<uint8_t, Size> bytes_;
};

// The slots of the table whose bytes were handed out for writing since the
// last save, so that a save looks at those records only.
class RecordWriteMarks {
  public:
    // Told of a slot when it is first marked after a clear, before it is written.
    using FirstMark = void (*)(void* owner, uint32_t slot);
    void setFirstMark(FirstMark firstMark, void* owner) {
        firstMark_ = firstMark;
        owner_ = owner;
    }
    void mark(uint32_t slot) {
        if (slot < flags_.size() && !flags_[slot]) {
            if (firstMark_) firstMark_(owner_, slot);
            flags_[slot] = 1;
            list_.push_back(slot);
        }
    }
    void resize(size_t count) { flags_.resize(count, 0); }
    const std::vector<uint32_t>& marked() const { return list_; }
    void clear() {
        for (uint32_t s : list_)
            if (s < flags_.size()) flags_[s] = 0;
        list_.clear();
    }

  private:
    std::vector<uint8_t> flags_;
    std::vector<uint32_t> list_;
    FirstMark firstMark_ = nullptr;
    void* owner_ = nullptr;
};

// A record inside the table image; it does not survive a growth of the table.
// Every write through it (the non-const data()) marks its slot.
class SiteRecordRef : public SiteRecordFields<SiteRecordRef> {
  public:
    explicit SiteRecordRef(uint8_t* p, RecordWriteMarks* marks = nullptr, uint32_t slot = 0)
        : p_(p), marks_(marks), slot_(slot) {}
    uint8_t* data() {
        if (marks_) marks_->mark(slot_);
        return p_;
    }
    const uint8_t* data() const { return p_; }
    void copyFrom(const uint8_t* src) { std::memcpy(data(), src, SiteRecord::Size); }

  private:
    uint8_t* p_;
    RecordWriteMarks* marks_;
    uint32_t slot_;
};

class ConstSiteRecordRef : public SiteRecordFields<ConstSiteRecordRef> {
  public:
    explicit ConstSiteRecordRef(const uint8_t* p) : p_(p) {}
    ConstSiteRecordRef(const SiteRecordRef& r) : p_(r.data()) {}
    const uint8_t* data() const { return p_; }

  private:
    const uint8_t* p_;
};

inline SiteRecord::operator SiteRecordRef() {
    return SiteRecordRef(bytes_.data());
}
inline SiteRecord::operator ConstSiteRecordRef() const {
    return ConstSiteRecordRef(bytes_.data());
}

// First user ID and the password that new site records receive; settings of
// the system with built-in defaults. The settings layer installs a provider.
struct NewSiteCredentials {
    std::string userId = "LodmXE0";
    std::string password = "Brombeer";
};
using NewSiteCredentialsProvider = std::function<NewSiteCredentials()>;
// nullptr restores the built-in values.
void setNewSiteCredentialsProvider(NewSiteCredentialsProvider provider);
NewSiteCredentials newSiteCredentials();

// The hex dump and log of a new site, of its own so that no two new sites
// share a starting image or a log: "<name>_<serial>.hex" and ".log" (the
// serial left out when the name already ends in it), relative, so they lie in
// the data directory. Characters a file name should not hold become "_".
struct SiteFileNames {
    std::string winFile;
    std::string logFile;
};
SiteFileNames DefaultSiteFiles(std::string_view name, uint16_t serial);

// Zeroes the whole record, then gives it the values of a new site (with the
// default files of its new name). The next expected call is the moment of creation.
void InitSiteRecord(DeviceType type, uint16_t serial, SiteRecordRef record, Clock& clock = appClock());
void InitSiteRecord(DeviceType type, uint16_t serial, SiteRecordRef record,
                    const NewSiteCredentials& credentials, Clock& clock = appClock());
// Zeroes the whole record, then makes it a region of that name.
void InitRegionRecord(std::string_view name, SiteRecordRef record);

}  // namespace tavrel
