// Configuration synchronisation: each setting of the logger is read, compared
// with the site record and written until the two agree, at most three times.
// For a logger met for the first time the record takes the logger's values
// instead, except for the settings the PC owns (clock, modem mode, repetition
// cycle, its own telephone number).

#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "comm/DeviceCommand.h"
#include "datafiles/LoggerImage.h"
#include "monitor/Alarms.h"
#include "monitor/Sequencer.h"
#include "monitor/SetupMarks.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

enum SyncStep : uint8_t {
    StepSiteName,
    StepFirmwareVersion,
    StepUserIds,
    StepPasswords,
    StepInitString,
    StepDialString,
    StepHangupString,
    StepPhoneNumbers,
    StepClock,
    StepModemMode,
    StepRepetitionCycle,
    StepWindrun,
    StepOffset,
    StepWindvaneType,
    StepAverageTime,
    StepAlarmMask,
    StepAlarmHistory,
    StepConfigWord,
    SyncStepCount,
};

struct SyncStepInfo {
    uint32_t get;
    uint32_t set;             // 0: the step only reads
    const char* getText;      // status text, and the text of a Verify Error
    const char* setText;      // status text, and the text of a failed write
    const char* getFailText;  // text of a failed read
    const char* logLine;      // site log line after a write
    uint8_t values;           // values the step walks with ListIndex
};

constexpr SyncStepInfo kSteps[SyncStepCount] = {
    {DC::GetSitename, DC::SetSitename, "Get Sitename", "Set Sitename", "Get Sitename",
     "Configuration updated: Sitename!!!", 1},
    {DC::GetFirmwareVersion, 0, "Get Firmware Version", nullptr, "Get Firmware Version", nullptr, 1},
    {DC::GetUserID, DC::SetUserID, "Get UserID", "Set UserID", "Get UserID",
     "Configuration updated: UserID!!!", 2},
    {DC::GetPassword, DC::SetPassword, "Get Password", "Set Password", "Get Password",
     "Configuration updated: Password!!!", 2},
    {DC::GetInitstring, DC::SetInitstring, "Get Initstring", "Set Initstring", "Get Initstring",
     "Configuration updated: Initstring!!!", 1},
    {DC::GetDialstring, DC::SetDialstring, "Get Dialstring", "Set Dialstring", "Get Dialstring",
     "Configuration updated: Dialstring!!!", 1},
    {DC::GetHangupstring, DC::SetHangupstring, "Get Hangupstring", "Set Hangupstring", "Get Hangupstring",
     "Configuration updated: Hangupstring!!!", 1},
    {DC::GetPhonenumber, DC::SetPhonenumber, "Get Phonenumber", "Set Phonenumber", "Get Phonenumber",
     "Configuration updated: Phonenumber!!!", 2},
    {DC::GetActualTime, DC::SetActualTime, "Get Actual Time", "Set Actual Time", "Get Actual Time",
     "Configuration updated: Actual Time!!!", 1},
    {DC::GetModemmode, DC::SetModemmode, "Get Modem Mode", "Set Modem Mode", "Get Modem Mode",
     "Configuration updated: Modem Mode!!!", 1},
    {DC::GetRepetitionCycle, DC::SetRepetitionCycle, "Get Repetition Cycle", "Set Repetition Cycle",
     "Get Repetition Cycle", "Configuration updated: Repetition Cycle!!!", 1},
    {DC::GetWindrun, DC::SetWindrun, "Get Windrun", "Set Windrun", "Get Windrun",
     "Configuration updated: Windrun!!!", 1},
    {DC::GetOffset, DC::SetOffset, "Get Offset", "Set Offset", "Get Offset",
     "Configuration updated: Offset!!!", 1},
    {DC::GetWindvaneType, DC::SetWindvaneType, "Get Windvane Type", "Set Windvane Type", "Get Windvane Type",
     "Configuration updated: Windvane Type!!!", 1},
    {DC::GetAverageTime, DC::SetAverageTime, "Get Average Time", "Set Average Time", "Get Average Time",
     "Configuration updated: Average Time!!!", 1},
    {DC::GetAlarmMask, DC::SetAlarmMask, "Get Alarm Mask", "Set Alarm Mask", "Get Alarm Mask",
     "Configuration updated: Alarm Mask!!!", 16},
    {DC::GetAlarmHistory, 0, "Get Alarm History", nullptr, "Get Alarm Mask", nullptr, 16},
    {DC::GetConfigByte, DC::SetConfigByte, "Get Config Byte", "Set Config Byte", "Get Config Byte",
     "Configuration updated: Config Byte!!!", 1},
};

constexpr uint8_t kRepetitionCycle = 5;
constexpr int64_t kClockTolerance = 30;
// Init string 1 (16 bytes) and the first 48 bytes of init string 2 lie back to back.
constexpr size_t kInitStringBytes = 64;
constexpr size_t kModemStringBytes = 16;
constexpr size_t kSiteNameBytes = 16;
constexpr size_t kCredentialChars = 8;
constexpr size_t kPhoneChars = 32;
static_assert(SiteRecordLayout::InitString1.offset + SiteRecordLayout::InitString1.width ==
              SiteRecordLayout::InitString2.offset);

uint32_t requestLength(uint32_t code) {
    const DeviceCommandInfo* info = FindDeviceCommand(code);
    return info ? info->requestLength : 0;
}

std::string textOf(const uint8_t* bytes, size_t max) {
    const char* p = reinterpret_cast<const char*>(bytes);
    return std::string(p, strnlen(p, max));
}

bool sameBytes(ConstSiteRecordRef r, size_t offset, const uint8_t* data, size_t n) {
    return std::memcmp(r.data() + offset, data, n) == 0;
}

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void putBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

std::string credential(ConstSiteRecordRef r, uint8_t step, unsigned which) {
    return (step == StepUserIds ? r.userId(which) : r.password(which)).substr(0, kCredentialChars);
}

// The phone number the logger should hold: 1 the PC's own modem, 2 the SMS centre.
std::string phoneNumber(ConstSiteRecordRef r, const SiteViewSettings& settings, unsigned which) {
    return (which == 0 ? settings.DialNumber : r.smsCentre()).substr(0, kPhoneChars);
}

std::array<uint16_t, 4> channelWords(ConstSiteRecordRef r, uint8_t step) {
    std::array<uint16_t, 4> w{};
    for (unsigned i = 0; i < 4; ++i) w[i] = step == StepWindrun ? r.windrun(i) : r.offset(i);
    return w;
}

unsigned alarmSource(unsigned loggerIndex) {
    return loggerIndex + 2;
}

// The logger's alarm history entry as the record keeps it. Levels above
// critical name no alarm level: they would show as "never connected" or as no
// icon at all, so they count as critical.
AlarmEntry loggerAlarmEntry(const uint8_t* data) {
    AlarmEntry e;
    std::memcpy(e.bytes.data(), data, AlarmEntry::Size);
    const uint8_t critical = static_cast<uint8_t>(AlarmLevel::Critical);
    if (LevelOf(e.bytes[0]) > critical)
        e.bytes[0] = static_cast<uint8_t>((e.bytes[0] & ~AlarmLevelBits) | critical);
    return e;
}

// The record's bytes a set-up step takes from its logger, for value index i;
// none for the steps the PC owns.
struct SetupBytes {
    size_t offset = 0;
    size_t count = 0;
};
SetupBytes setupBytes(uint8_t step, unsigned i) {
    using L = SiteRecordLayout;
    switch (step) {
        case StepSiteName:
            return {L::Name.offset, kSiteNameBytes};
        case StepUserIds:
            return {(i ? L::UserId2 : L::UserId1).offset, (i ? L::UserId2 : L::UserId1).width};
        case StepPasswords:
            return {(i ? L::Password2 : L::Password1).offset, (i ? L::Password2 : L::Password1).width};
        case StepInitString:
            return {L::InitString1.offset, kInitStringBytes};
        case StepDialString:
            return {L::DialString.offset, kModemStringBytes};
        case StepHangupString:
            return {L::HangupString.offset, kModemStringBytes};
        case StepPhoneNumbers:
            // Number 1 is the PC's own.
            return i == 1 ? SetupBytes{L::SmsCentre.offset, L::SmsCentre.width} : SetupBytes{};
        case StepWindrun:
            return {L::Windrun, 8};
        case StepOffset:
            return {L::Offset, 8};
        case StepWindvaneType:
            return {L::WindvaneType1, 2};
        case StepAverageTime:
            return {L::AverageTime, 1};
        case StepAlarmMask:
            return {L::AlarmMask + alarmSource(i) * AlarmMaskEntry::Size, AlarmMaskEntry::Size};
        case StepConfigWord:
            return {L::ConfigByte, 2};
        default:
            return {};
    }
}

}  // namespace

bool LoggerClockAgrees(const uint8_t* c, int64_t now) {
    auto within = [now](int64_t t) { return t >= now - kClockTolerance && t <= now + kClockTolerance; };
    std::tm wanted{};
    wanted.tm_sec = c[0];
    wanted.tm_min = c[1];
    wanted.tm_hour = c[2];
    wanted.tm_mday = c[3];
    wanted.tm_mon = c[4] - 1;
    wanted.tm_year = loggerClockYear(c[5]) - 1900;
    // Each meaning of the reading that the zone really has; in the repeated
    // hour both standard and summer time exist, and either may be the PC's.
    bool anyMeaning = false;
    for (int isdst : {0, 1}) {
        std::tm t = wanted;
        t.tm_isdst = isdst;
        const std::time_t r = std::mktime(&t);
        if (r == static_cast<std::time_t>(-1) || t.tm_isdst != isdst || t.tm_sec != wanted.tm_sec ||
            t.tm_min != wanted.tm_min || t.tm_hour != wanted.tm_hour || t.tm_mday != wanted.tm_mday ||
            t.tm_mon != wanted.tm_mon || t.tm_year != wanted.tm_year)
            continue;
        anyMeaning = true;
        if (within(static_cast<int64_t>(r))) return true;
    }
    if (anyMeaning) return false;
    // A reading the zone does not have (the skipped hour, fields out of range): as the runtime takes it.
    std::tm t = wanted;
    t.tm_isdst = -1;
    const std::time_t r = std::mktime(&t);
    return r != static_cast<std::time_t>(-1) && within(static_cast<int64_t>(r));
}

void Sequencer::StartConfiguration() {
    state.WriteCount = 0;
    state.ListIndex = 0;
    state.SetupGap = false;
    QueueSyncGet(StepSiteName);
}

bool Sequencer::OnSyncAnswer(uint32_t code, uint32_t jobNumber) {
    for (uint8_t step = 0; step < SyncStepCount; ++step) {
        if (code == kSteps[step].get) {
            OnSyncGet(step, jobNumber);
            return true;
        }
        if (kSteps[step].set != 0 && code == kSteps[step].set) {
            OnSyncSet(step, jobNumber);
            return true;
        }
    }
    return false;
}

void Sequencer::QueueSyncGet(uint8_t step) {
    uint8_t payload[JobPayloadMax] = {};
    switch (step) {
        case StepUserIds:
        case StepPasswords:
        case StepPhoneNumbers:
            payload[0] = static_cast<uint8_t>('1' + state.ListIndex);
            break;
        case StepAlarmMask:
        case StepAlarmHistory:
            payload[0] = state.ListIndex;
            break;
        default:
            break;  // the firmware version asks with a 0, the rest without payload
    }
    Queue(kSteps[step].get, payload, requestLength(kSteps[step].get));
}

void Sequencer::QueueSyncSet(uint8_t step, uint32_t slot) {
    ConstSiteRecordRef r = table_.record(slot);
    const unsigned i = state.ListIndex;
    using L = SiteRecordLayout;
    uint8_t p[JobPayloadMax] = {};
    switch (step) {
        case StepSiteName:
            std::memcpy(p, r.data() + L::Name.offset, kSiteNameBytes);
            break;
        case StepUserIds:
        case StepPasswords: {
            p[0] = static_cast<uint8_t>('1' + i);
            const std::string value = credential(r, step, i);
            std::memcpy(p + 1, value.data(), value.size());
            break;
        }
        case StepInitString:
            std::memcpy(p, r.data() + L::InitString1.offset, kInitStringBytes);
            break;
        case StepDialString:
            std::memcpy(p, r.data() + L::DialString.offset, kModemStringBytes);
            break;
        case StepHangupString:
            std::memcpy(p, r.data() + L::HangupString.offset, kModemStringBytes);
            break;
        case StepPhoneNumbers: {
            p[0] = static_cast<uint8_t>('1' + i);
            const std::string number = phoneNumber(r, settings_, i);
            std::memcpy(p + 1, number.data(), number.size());
            break;
        }
        case StepClock:
            PutLoggerTime(p, now());
            break;
        case StepModemMode:
            p[0] = r.wantedModemMode();
            p[1] = r.wantedStandbyTime();
            break;
        case StepRepetitionCycle:
            p[0] = kRepetitionCycle;
            break;
        case StepWindrun:
        case StepOffset: {
            const std::array<uint16_t, 4> w = channelWords(r, step);
            for (unsigned k = 0; k < 4; ++k) putBe16(p + 2 * k, w[k]);
            break;
        }
        case StepWindvaneType:
            p[0] = r.windvaneType(0);
            p[1] = r.windvaneType(1);
            break;
        case StepAverageTime:
            p[0] = r.averageTime();
            break;
        case StepAlarmMask: {
            p[0] = static_cast<uint8_t>(i);
            const AlarmMaskEntry e = r.alarmMask(alarmSource(i));
            std::memcpy(p + 1, e.bytes.data(), AlarmMaskEntry::Size);
            break;
        }
        case StepConfigWord:
            std::memcpy(p, r.data() + L::ConfigByte, 2);
            break;
        default:
            return;
    }
    Queue(kSteps[step].set, p, requestLength(kSteps[step].set));
}

void Sequencer::OnSyncGet(uint8_t step, uint32_t jobNumber) {
    const SyncStepInfo& info = kSteps[step];
    SequencerAnswer a;
    uint32_t slot = 0;
    if (!AcceptStep(jobNumber, info.getFailText, a, slot)) return;
    SiteRecordRef r = table_.record(slot);
    const uint8_t* d = a.data.data();
    const unsigned i = state.ListIndex;
    using L = SiteRecordLayout;

    // Steps that only read: taken in every mode.
    if (step == StepFirmwareVersion || step == StepAlarmHistory) {
        if (a.dataValid && step == StepFirmwareVersion) {
            r.setFirmwareNameBytes(d);
            r.setFirmwareVersion({d[16], d[17], d[18], d[19]});
            display_.UpdateSiteDisplay();
        } else if (a.dataValid) {
            r.storeAlarmEntry(alarmSource(i), loggerAlarmEntry(d));
        }
        display_.appendStatus(info.getText);
        state.WriteCount = 0;
        NextSyncValue(step, slot);
        return;
    }

    // An answer without data (access denied) tells nothing of the logger's
    // value: neither taken nor written over. It answers the step all the same.
    bool agree = true;
    // A record that has not yet taken its logger's set-up takes it, at every
    // call until one chain has had all of it answered: its defaults are no
    // set-up. A field the operator has edited since is the record's; one
    // refused while the record was marked is taken from the first answer.
    const bool marked = state.ConnectionMode == ModeNewSite || r.setupFromLogger();
    const SetupBytes bytes = setupBytes(step, i);
    if (!a.dataValid && a.status != AnswerAccessDenied && marked) state.SetupGap = true;
    if (!a.dataValid && marked && bytes.count) SetupRefused(r, bytes.offset, bytes.count);
    auto takes = [&](size_t offset, size_t n) {
        return TakesAny(std::as_const(r).data(), marked, offset, n);
    };
    auto take = [&](size_t offset, size_t n) { TakeLoggerSetup(r, marked, offset, d, n); };
    if (a.dataValid) {
        switch (step) {
            case StepSiteName:
                if (takes(L::Name.offset, kSiteNameBytes)) {
                    take(L::Name.offset, kSiteNameBytes);
                    display_.UpdateSiteDisplay();
                }
                agree = sameBytes(r, L::Name.offset, d, kSiteNameBytes);
                break;
            case StepUserIds:
            case StepPasswords: {
                const std::string logger = textOf(d, kCredentialChars);
                if (takes(bytes.offset, bytes.count)) {
                    if (step == StepUserIds)
                        r.setUserId(i, logger);
                    else
                        r.setPassword(i, logger);
                    SetupTaken(r, bytes.offset, bytes.count);
                }
                agree = credential(r, step, i) == logger;
                // The login takes these copies: keep them what the logger holds.
                if (step == StepUserIds)
                    r.setUserIdInLogger(i, logger);
                else
                    r.setPasswordInLogger(i, logger);
                break;
            }
            case StepInitString:
                take(L::InitString1.offset, kInitStringBytes);
                agree = sameBytes(r, L::InitString1.offset, d, kInitStringBytes);
                break;
            case StepDialString:
            case StepHangupString:
                take(bytes.offset, kModemStringBytes);
                agree = sameBytes(r, bytes.offset, d, kModemStringBytes);
                break;
            case StepPhoneNumbers: {
                const std::string logger = textOf(d, kPhoneChars);
                // The first number is the PC's own: always the setting's.
                if (i == 1 && takes(bytes.offset, bytes.count)) {
                    r.setSmsCentre(logger);
                    SetupTaken(r, bytes.offset, bytes.count);
                }
                agree = phoneNumber(r, settings_, i) == logger;
                break;
            }
            case StepClock:
                agree = LoggerClockAgrees(d, now());
                break;
            case StepModemMode:
                agree = d[0] == r.wantedModemMode() && d[1] == r.wantedStandbyTime();
                if (agree) {
                    r.setModemModeInEffect(r.wantedModemMode());
                    r.setStandbyTimeInEffect(r.wantedStandbyTime());
                }
                break;
            case StepRepetitionCycle:
                agree = d[0] == kRepetitionCycle;
                break;
            case StepWindrun:
            case StepOffset:
                // Big-endian in the telegram, as the record's words are not.
                for (unsigned k = 0; k < 4; ++k) {
                    const size_t at = bytes.offset + 2 * k;
                    if (!takes(at, 2)) continue;
                    if (step == StepWindrun)
                        r.setWindrun(k, be16(d + 2 * k));
                    else
                        r.setOffset(k, be16(d + 2 * k));
                    SetupTaken(r, at, 2);
                }
                {
                    const std::array<uint16_t, 4> w = channelWords(r, step);
                    for (unsigned k = 0; k < 4; ++k) agree = agree && w[k] == be16(d + 2 * k);
                }
                break;
            case StepWindvaneType:
                take(L::WindvaneType1, 2);
                agree = r.windvaneType(0) == d[0] && r.windvaneType(1) == d[1];
                break;
            case StepAverageTime:
                take(L::AverageTime, 1);
                agree = r.averageTime() == d[0];
                break;
            case StepAlarmMask: {
                AlarmMaskEntry logger;
                std::memcpy(logger.bytes.data(), d, AlarmMaskEntry::Size);
                take(bytes.offset, AlarmMaskEntry::Size);
                agree = r.alarmMask(alarmSource(i)) == logger;
                break;
            }
            case StepConfigWord:
                take(L::ConfigByte, 2);
                agree = sameBytes(r, L::ConfigByte, d, 2);
                break;
            default:
                break;
        }
    }

    if (step == StepSiteName) {
        display_.setServedSiteName(agree && a.dataValid ? textOf(d, kSiteNameBytes) : r.name());
    }

    if (!agree && state.WriteCount != 4) {
        display_.appendStatus(info.getText);
        if (state.WriteCount == 3) {
            RaiseConnectionAlarm(slot, FailVerify, info.getText);
            return;
        }
        QueueSyncSet(step, slot);
        return;
    }
    display_.appendStatus(step == StepAverageTime ? "Get Alarm Mask" : info.getText);
    state.WriteCount = 0;
    NextSyncValue(step, slot);
}

void Sequencer::OnSyncSet(uint8_t step, uint32_t jobNumber) {
    const SyncStepInfo& info = kSteps[step];
    SequencerAnswer a;
    uint32_t slot = 0;
    if (!AcceptStep(jobNumber, info.setText, a, slot)) return;
    display_.appendStatus(info.setText);
    // Also when the logger refused: the line records the attempt.
    table_.appendSiteLog(slot, info.logLine);
    state.WriteCount = a.status == AnswerAccessDenied ? 4 : static_cast<uint8_t>(state.WriteCount + 1);
    QueueSyncGet(step);
}

void Sequencer::NextSyncValue(uint8_t step, uint32_t slot) {
    if (state.ListIndex + 1u < kSteps[step].values) {
        ++state.ListIndex;
        QueueSyncGet(step);
        return;
    }
    state.ListIndex = 0;
    if (step == StepAlarmHistory) {
        SiteRecordRef r = table_.record(slot);
        r.setState(static_cast<uint8_t>(r.highestAlarmLevel() | UnreadDataBit));
        table_.SaveSiteTable();
        display_.UpdateSiteDisplay();
    }
    if (step == StepConfigWord) {
        // Every set-up step was answered: from here on the record is the one written.
        if (table_.record(slot).setupFromLogger() && !state.SetupGap) {
            EndSetupMark(table_.record(slot));
            table_.SaveSiteTable();
        }
        StartDataRead();
        return;
    }
    QueueSyncGet(static_cast<uint8_t>(step + 1));
}

}  // namespace tavrel
