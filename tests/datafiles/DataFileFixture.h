#pragma once
// Shared by the period file tests: a temporary base directory, a pinned time zone, a
// simulated clock, the journal kept in the temporary directory, and the statistics of
// one realistic month (10-minute records, 4,464 intervals) to fill a period header with.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/ImageBuilder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel::test {

constexpr int64_t kMarch15At140509 = 1710507909;  // 15 March 2024 14:05:09 CET

class DataFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        char tmpl[] = "/tmp/tavrel_datafiles_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        XH_SetDirectory(dir_);
    }
    void TearDown() override {
        XH_SetDirectory("");
        std::filesystem::remove_all(dir_);
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    std::string path(const std::string& relative) const { return joinPath(dir_, relative); }
    static std::string readText(const std::string& file) {
        std::string s;
        readWholeFile(file, s);
        return s;
    }
    static std::string cwd() {
        char buf[PATH_MAX];
        return getcwd(buf, sizeof buf) ? buf : "";
    }
    // Every file and directory below the base, relative and sorted; the journal left out.
    std::vector<std::string> tree() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
            std::string rel = std::filesystem::relative(e.path(), dir_).string();
            if (rel != "xh_log.txt") out.push_back(rel);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string journal() const { return readText(path("xh_log.txt")); }

    std::string dir_;
    SimClock clock_{kMarch15At140509};
};

// Lines joined with CR LF, none after the last.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
    std::string out;
    bool first = true;
    for (std::string_view line : lines) {
        if (!first) out += "\r\n";
        out += line;
        first = false;
    }
    return out;
}

// The last line (after the last CR LF).
inline std::string lastLine(const std::string& text) {
    const size_t at = text.rfind("\r\n");
    return at == std::string::npos ? text : text.substr(at + 2);
}

inline std::vector<std::string> splitCrlf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find("\r\n", from);
        lines.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return lines;
        from = at + 2;
    }
}

// A month of statistics in both halves: speed classes, wind rose, sector means and
// maxima, calm classes, diurnal courses (A1 hour 23 has mean 0; A2 has turbulence ties
// 2.5 and 12.5), nAverage 4,464, stored means A1 55 / A2 51, last values 61, 7, 58,
// Windrun/Offset A1 742/636 and A2 745/630, interval 10. Identity, start, layout bytes
// and battery are left to the test.
inline PeriodBuilder& fillMonthStatistics(PeriodBuilder& p) {
    static const uint16_t a1Classes[28] = {312, 845, 1020, 760, 523, 401, 255, 130,
                                           96,  60,  31,   17,  8,   4,   2,   1};
    static const uint16_t a2Classes[28] = {290, 801, 998, 812, 540, 380, 240, 150,
                                           100, 70,  40,  20,  10,  5,   3,   1};
    static const uint16_t rose[12] = {410, 380, 295, 220, 260, 340, 520, 610, 480, 330, 300, 319};
    static const uint8_t a1Mean[12] = {52, 48, 40, 35, 38, 45, 61, 70, 66, 50, 47, 44};
    static const uint8_t a2Mean[12] = {50, 46, 39, 33, 36, 44, 58, 68, 63, 49, 45, 42};
    static const uint8_t a1Max[12] = {143, 130, 118, 97, 102, 125, 171, 198, 185, 140, 131, 122};
    static const uint8_t a2Max[12] = {140, 126, 115, 95, 99, 121, 165, 192, 180, 137, 128, 119};
    static const uint16_t a1Calm1[12] = {120, 64, 33, 18, 9, 5, 3, 2, 1, 1, 0, 0};
    static const uint16_t a1Calm2[12] = {210, 98, 51, 27, 14, 7, 4, 2, 1, 0, 0, 0};
    static const uint16_t a2Calm1[12] = {115, 60, 30, 17, 8, 4, 3, 1, 1, 0, 0, 0};
    static const uint16_t a2Calm2[12] = {205, 95, 49, 25, 13, 6, 3, 2, 0, 0, 0, 0};
    static const uint8_t a1Hourly[24] = {40, 38, 37, 36, 35, 36, 40, 46, 52, 58, 63, 67,
                                         70, 72, 71, 68, 63, 57, 51, 47, 45, 43, 42, 0};
    static const uint8_t a1Sd[24] = {6,  6,  5,  5,  5,  5, 6, 8, 9, 11, 12, 13,
                                     14, 14, 13, 12, 11, 9, 8, 7, 7, 6,  6,  5};
    static const uint8_t a2Hourly[24] = {40, 8,  16, 20, 0,  35, 38, 44, 50, 55, 60, 64,
                                         66, 68, 67, 64, 60, 54, 49, 45, 43, 41, 40, 39};
    static const uint8_t a2Sd[24] = {1,  1,  1,  3,  5,  5, 6, 7, 8, 10, 11, 12,
                                     13, 13, 12, 11, 10, 9, 8, 7, 6, 6,  5,  5};
    for (unsigned i = 0; i < 28; ++i) {
        p.word(hdr::SpeedClasses + 2 * i, a1Classes[i]);
        p.word(0x100 + hdr::SpeedClasses + 2 * i, a2Classes[i]);
    }
    for (unsigned j = 0; j < 12; ++j) {
        p.word(hdr::DirectionCounts + 2 * j, rose[j]);
        p.byte(hdr::SectorMean + j, a1Mean[j]).byte(0x100 + hdr::SectorMean + j, a2Mean[j]);
        p.byte(hdr::SectorMax + j, a1Max[j]).byte(0x100 + hdr::SectorMax + j, a2Max[j]);
        p.word(hdr::CalmWsl1 + 2 * j, a1Calm1[j]).word(0x100 + hdr::CalmWsl1 + 2 * j, a2Calm1[j]);
        p.word(hdr::CalmWsl2 + 2 * j, a1Calm2[j]).word(0x100 + hdr::CalmWsl2 + 2 * j, a2Calm2[j]);
    }
    for (unsigned h = 0; h < 24; ++h) {
        p.byte(hdr::HourlyMean + h, a1Hourly[h]).byte(0x100 + hdr::HourlyMean + h, a2Hourly[h]);
        p.byte(hdr::HourlyStdDev + h, a1Sd[h]).byte(0x100 + hdr::HourlyStdDev + h, a2Sd[h]);
    }
    return p.nAverage(4464)
        .byte(hdr::StoredMean, 55)
        .byte(0x100 + hdr::StoredMean, 51)
        .byte(hdr::LastValue, 61)
        .byte(hdr::LastDir, 7)
        .byte(0x100 + hdr::LastValue, 58)
        .word(hdr::Windrun, 742)
        .word(hdr::Offset, 636)
        .word(0x100 + hdr::Windrun, 745)
        .word(0x100 + hdr::Offset, 630)
        .interval(10);
}

}  // namespace tavrel::test
