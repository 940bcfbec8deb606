/*
 * Creates new site and region records in place and supplies their defaults. InitSiteRecord zeroes
 * the record, fills its identity, modem, call and statistics-seed fields, stores the default alarm
 * masks, then names the site and derives its files through DefaultSiteFiles. The credentials come
 * from a function-local static provider that setNewSiteCredentialsProvider replaces and
 * newSiteCredentials consults.
 */
#include "monitor/SiteRecord.h"

#include <cstdio>

namespace tavrel {

namespace {
NewSiteCredentialsProvider& credentialsProvider() {
    static NewSiteCredentialsProvider provider;
    return provider;
}
}  // namespace

const char* DeviceTypeText(uint8_t type) {
    // Only 1 gives "ORVI-PC"; 0 and any unknown byte give "ORVI-RC".
    return type == 1 ? "ORVI-PC" : "ORVI-RC";
}

void setNewSiteCredentialsProvider(NewSiteCredentialsProvider provider) {
    credentialsProvider() = std::move(provider);
}

NewSiteCredentials newSiteCredentials() {
    // An empty provider, also after installing nullptr, yields the default-constructed built-in
    // values.
    if (credentialsProvider()) return credentialsProvider()();
    return NewSiteCredentials{};
}

void InitSiteRecord(DeviceType type, uint16_t serial, SiteRecordRef record, Clock& clock) {
    InitSiteRecord(type, serial, record, newSiteCredentials(), clock);
}

void InitSiteRecord(DeviceType type, uint16_t serial, SiteRecordRef r, const NewSiteCredentials& credentials,
                    Clock& clock) {
    using L = SiteRecordLayout;
    // Going through the non-const data() marks a table slot for the next save even when its bytes
    // were already zero.
    std::memset(r.data(), 0, L::Size);
    r.setKind(RecordKind::Site);
    r.setState(1);
    r.setShownState(1);
    r.setSerial(serial);
    r.setFirmwareName("Unknown");
    r.setDeviceType(type);
    r.setWantedModemMode(0x01);
    r.setWantedStandbyTime(15);
    r.setModemModeInEffect(0x01);
    r.setUpdateCycle(4);
    r.setFileType(15);
    r.setNextCallTime(CallTimeField(clock.wallSeconds()));
    // Slot 0 takes the provided user ID, slot 1 a fixed one; both get the same password, written
    // both as wanted and as held in the logger.
    for (unsigned i = 0; i < 2; ++i) {
        const std::string_view id =
            i == 0 ? std::string_view(credentials.userId) : std::string_view("UserID2");
        r.setUserId(i, id);
        r.setUserIdInLogger(i, id);
        r.setPassword(i, credentials.password);
        r.setPasswordInLogger(i, credentials.password);
    }
    r.setPhoneNumber("0");
    r.setSmsCentre("0");
    r.setInitString1("AT");
    r.setInitString2("AT&FE0S0=2&S0&D0\\Q0+CBST=7,0,1;+IPR=9600");
    r.setDialString("ATX3DT");
    r.setHangupString("ATH");
    r.setAverageTime(10);
    r.setConfigByte(0x0080);

    // Statistics seed: the A1/V1 sector table of the first statistic record.
    constexpr size_t sectorTable = 3765;
    r.setByteAt(sectorTable, 12);
    // Fills three runs of 12 values, 0..11, 1..12 and 0..11, at 2, 74 and 146 bytes past the count
    // byte.
    for (unsigned j = 0; j < 12; ++j) {
        r.setU16At(sectorTable + 2 + 2 * j, static_cast<uint16_t>(j));
        r.setU16At(sectorTable + 74 + 2 * j, static_cast<uint16_t>(j + 1));
        r.setU16At(sectorTable + 146 + 2 * j, static_cast<uint16_t>(j));
    }

    for (unsigned s = 0; s < AlarmSourceCount; ++s) r.storeAlarmMask(s, DefaultAlarmMaskTable[s]);

    char name[16];
    // The widest result, "PC_65535", fits the 16-byte buffer.
    std::snprintf(name, sizeof name, type == DeviceType::OrviPc ? "PC_%u" : "RC_%u",
                  static_cast<unsigned>(serial));
    r.setName(name);
    const SiteFileNames files = DefaultSiteFiles(name, serial);
    r.setWinFile(files.winFile);
    r.setLogFile(files.logFile);
}

// E.g. "My Site" with serial 7 gives "My_Site_7.hex"; "PC_42" with serial 42 already ends in "_42"
// and gives "PC_42.hex".
SiteFileNames DefaultSiteFiles(std::string_view name, uint16_t serial) {
    std::string base;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        base.push_back(plain ? c : '_');
    }
    if (base.empty()) base = "Site";
    const std::string suffix = "_" + std::to_string(serial);
    if (base.size() < suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0)
        base += suffix;
    return SiteFileNames{base + ".hex", base + ".log"};
}

void InitRegionRecord(std::string_view name, SiteRecordRef r) {
    std::memset(r.data(), 0, SiteRecordLayout::Size);
    r.setKind(RecordKind::Region);
    r.setState(1);
    r.setShownState(1);
    r.setName(name);
}

}  // namespace tavrel
