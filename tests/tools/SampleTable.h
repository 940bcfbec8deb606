#pragma once
// A sample "Tavrel.tvc" for pictures and trying the program out: three
// regions with sites in every alarm state, some with unread data, made
// through the site table's own operations. The first three sites answer at
// the numbers of the built-in emulated network. Also a "Tavrel.ini" that puts
// the emulated modem behind COM1.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/Iic.h"
#include "monitor/Alarms.h"
#include "monitor/SiteRecord.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"

namespace tavrel::sample {

struct SampleSite {
    const char* region;
    const char* name;
    uint16_t serial;
    const char* phone;
    DeviceType type;
    uint8_t level;  // AlarmLevel 0..5
    bool unread;
};

inline constexpr SampleSite SampleSites[] = {
    {"North Sea", "Sylt", 1001, "0301111", DeviceType::OrviRc, 0, false},
    {"North Sea", "Borkum", 1002, "0302222", DeviceType::OrviRc, 3, true},
    {"North Sea", "helgoland", 1004, "0304444", DeviceType::OrviRc, 5, false},
    {"North Sea", "Amrum", 1005, "0305555", DeviceType::OrviRc, 4, false},
    {"baltic Sea", "Ruegen", 1003, "0303333", DeviceType::OrviRc, 1, true},
    {"baltic Sea", "Fehmarn", 1006, "0306666", DeviceType::OrviRc, 2, false},
    {"Inland", "Harz", 1007, "0", DeviceType::OrviPc, 0, true},
};

inline constexpr const char* SampleRegions[] = {"North Sea", "baltic Sea", "Inland"};

inline bool lowerBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Sets a file's access and change times (seconds since 1970).
inline void setFileTimes(const std::string& path, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Writes the sample table into directory; false when the table cannot be written.
inline bool createSampleTable(const std::string& directory, Clock& clock = appClock()) {
    SiteTable table(directory);
    table.setSiteLogWriter(
        [&](const std::string& path, const std::string& name, uint16_t serial, const std::string& text) {
            AppendLogLine((std::filesystem::path(directory) / path).string(), name, serial, text);
        });
    if (table.LoadSiteTable() != TableLoadResult::Loaded) return false;
    const int64_t now = clock.wallSeconds();

    std::vector<uint32_t> regions;
    for (const char* name : SampleRegions) {
        table.scratch().clear();
        InitRegionRecord(name, table.scratch());
        uint32_t slot = 0;
        if (!table.CreateRegionRecord(slot)) return false;
        regions.push_back(slot);
    }
    auto regionSlot = [&](const char* name) {
        for (size_t i = 0; i < regions.size(); ++i)
            if (std::string(SampleRegions[i]) == name) return regions[i];
        return regions.front();
    };

    std::vector<uint32_t> sites;
    for (const SampleSite& s : SampleSites) {
        table.scratch().clear();
        InitSiteRecord(s.type, s.serial, table.scratch(), clock);
        SiteRecord& r = table.scratch();
        r.setName(s.name);
        r.setPhoneNumber(s.phone);
        r.setLogFile(std::string(s.name) + ".log");
        r.setWinFile(std::string(s.name) + ".hex");
        uint32_t slot = 0;
        if (!table.CreateSiteRecord(regionSlot(s.region), slot)) return false;
        SiteRecordRef placed = table.record(slot);
        const uint8_t state = static_cast<uint8_t>(s.level | (s.unread ? UnreadDataBit : 0));
        placed.setState(state);
        placed.setShownState(state);
        if (s.level != 5) {
            // Called an hour ago, expected again tomorrow: no missed-call alarm right away.
            placed.setLastCallTime(static_cast<int32_t>(now - 3600));
            placed.setNextCallTime(static_cast<int32_t>(now + 86400));
        }
        if (s.unread) {
            // The log was last looked at before that call, so the data stay unread.
            setFileTimes((std::filesystem::path(directory) / placed.logFile()).string(), now - 7200);
        }
        sites.push_back(slot);
    }

    // A site whose parent is a site: kept in the table, shown nowhere.
    table.scratch().clear();
    InitSiteRecord(DeviceType::OrviRc, 1099, table.scratch(), clock);
    table.scratch().setName("Orphan");
    table.scratch().setLogFile("Orphan.log");
    uint32_t orphan = 0;
    if (table.CreateSiteRecord(regions.front(), orphan)) table.record(orphan).setParentId(sites.front());

    // Each region shows the merged state of its sites, as the tick builds it.
    for (size_t i = 0; i < regions.size(); ++i) {
        std::vector<std::string> names;
        for (const SampleSite& s : SampleSites)
            if (std::string(s.region) == SampleRegions[i]) names.push_back(s.name);
        std::sort(names.begin(), names.end(), lowerBefore);
        uint8_t merged = 0;
        for (const std::string& name : names) {
            for (size_t k = 0; k < sites.size(); ++k)
                if (name == SampleSites[k].name)
                    merged = MergeAlarmLevel(merged, table.record(sites[k]).state());
        }
        table.record(regions[i]).setState(merged);
        table.record(regions[i]).setShownState(merged);
    }
    return table.SaveSiteTable() == TableSaveResult::Saved;
}

// A settings file with the emulated modem behind COM1, unless there is one.
inline void createSampleIni(const std::string& directory) {
    const std::filesystem::path ini = std::filesystem::path(directory) / "Tavrel.ini";
    if (std::filesystem::exists(ini)) return;
    const mode_t old = ::umask(077);
    std::ofstream(ini) << "[COM]\nPortNumber=1\n\n[Ports]\nCOM1=emulated:modem\n";
    ::umask(old);
}

}  // namespace tavrel::sample
