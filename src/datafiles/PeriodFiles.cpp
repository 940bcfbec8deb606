/*
 * Shared pieces of the per-period file writers. a1Mean and fileIntervalMinutes derive values from
 * a PeriodHeaderView, the append helpers build text into a string, and appendStatisticsHeader puts
 * them together as CR LF lines. PeriodFileSink takes finished file contents. write makes the site
 * and date directory for each file and hands the bytes to atomicWriteFile with directory syncing
 * turned off, remembering each directory once. finish then syncs those directories and returns the
 * failure bits gathered over all writes, so it belongs after the last write.
 */
#include "datafiles/PeriodFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "datafiles/SiteDirectory.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel {

unsigned fileIntervalMinutes(const PeriodHeaderView& header, bool mxrLayout) {
    // MXR images always show 10 minutes; otherwise the header's own interval is taken unchanged.
    return mxrLayout ? 10u : header.intervalMinutes();
}

uint32_t a1Mean(const PeriodHeaderView& header, unsigned window) {
    const uint32_t n = header.nAverage();
    uint64_t s = 0;
    for (unsigned j = 0; j < 12; ++j) s += uint64_t(header.directionCount(j)) * header.sectorMean(0, j);
    // Adding n/2 rounds the division to the nearest value: counts 3 and 1 with means 20 and 40
    // give s = 100, plus 2 = 102, divided by n = 4 gives 25.
    s += n / 2;
    if (n != 0) s /= n;
    const int64_t stored = header.storedMean(0);
    const int64_t low = static_cast<int64_t>(s % 256);
    // Signed, so the window neither wraps below 0 nor above 255.
    const int64_t w = window;
    // Only the low byte of s is compared with the stored byte. With stored 24 and window 1 the
    // range is 23..25, so 25 returns 24. With stored 20 the whole recomputed 25 is returned, and s
    // = 300 would compare as 44.
    if (n == 0 || (stored - w <= low && low <= stored + w)) return static_cast<uint32_t>(stored);
    return static_cast<uint32_t>(s);
}

void appendFormat(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length the text needs even when it was cut to fit the buffer; an
    // error or an empty text appends nothing.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0) return;
    if (static_cast<size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(n));
        return;
    }
    // Longer than any of our lines; format again at full length.
    std::string wide(static_cast<size_t>(n) + 1, '\0');
    // The first pass consumed args, so it is started again; the string gets n + 1 bytes because
    // vsnprintf also writes a terminating zero, which is left out of the append.
    va_start(args, format);
    std::vsnprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    out.append(wide.data(), static_cast<size_t>(n));
}

void appendDecimal(std::string& out, uint32_t value) {
    char digits[10];
    int i = 0;
    // Ten digits hold any uint32_t, and the do-while writes "0" for zero; digits come least
    // significant first and are appended in reverse.
    do {
        digits[i++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (i > 0) out += digits[--i];
}

void appendTwoDigits(std::string& out, uint32_t value) {
    if (value < 10) out += '0';
    appendDecimal(out, value);
}

void appendStatisticsHeader(std::string& out, const PeriodHeaderView& h, bool mxrLayout, unsigned window) {
    appendFormat(out, "Site     :\t%s\tS%u\t\tDevice:\t%u\r\n", h.siteName().c_str(), h.block(),
                 unsigned(h.serialNumber()));
    appendFormat(out, "Start    :\t%02u,%02u,%02u\t%02u:%02u:00\r\n", unsigned(h.startMonth()),
                 unsigned(h.startDay()), unsigned(h.startYearByte()), unsigned(h.startHour()),
                 unsigned(h.startMinute()));
    appendFormat(out, "Intervall:\t%u\r\n", fileIntervalMinutes(h, mxrLayout));
    appendFormat(out, "nAverage :\t%u\r\n", unsigned(h.nAverage()));
    appendFormat(out, "Average A1:\t%u\tLastA1-:\t%u\tLastDir-:\t%u\r\n", unsigned(a1Mean(h, window)),
                 unsigned(h.lastValue(0)), unsigned(h.lastDirection()));
    appendFormat(out, "Average A2:\t%u\tLastA2-:\t%u\r\n", unsigned(h.storedMean(1)),
                 unsigned(h.lastValue(1)));
    if (h.isFourAnemometerLayout()) {
        out += "\tOffset\tWindrun\t\tOffset\tWindrun\r\n";
        appendFormat(out, "A1:\t%u\t%u\tA3:\t%u\t%u\r\n", unsigned(h.offset(0)), unsigned(h.windrun(0)),
                     unsigned(h.offset(2)), unsigned(h.windrun(2)));
        appendFormat(out, "A2:\t%u\t%u\tA4:\t%u\t%u\r\n", unsigned(h.offset(1)), unsigned(h.windrun(1)),
                     unsigned(h.offset(3)), unsigned(h.windrun(3)));
    } else {
        out += "\tOffset\tWindrun\r\n";
        appendFormat(out, "A1:\t%u\t%u\r\n", unsigned(h.offset(0)), unsigned(h.windrun(0)));
        appendFormat(out, "A2:\t%u\t%u\r\n", unsigned(h.offset(1)), unsigned(h.windrun(1)));
    }
    appendFormat(out, "WSL1:\t%u\r\n", unsigned(h.wsl1()));
    appendFormat(out, "WSL2:\t%u\r\n", unsigned(h.wsl2()));
    appendFormat(out, "Battery (int.):\t%1.1f\r\n", h.batteryVolts());
}

void PeriodFileSink::fail(uint8_t bit, uint32_t reason, const char* text, const std::string& path) {
    // The journal entry is made only the first time this bit is set in the sink, while the failure
    // observer, when given, hears of every failed path; result_ is never cleared, so it gathers
    // bits across all writes and finish calls.
    if (!(result_ & bit)) XH_LOG(DataFilesJournalComponent, reason, text);
    result_ |= bit;
    if (failure_) failure_->note(path, static_cast<int>(reason));
}

bool PeriodFileSink::write(const PeriodHeaderView& header, std::string_view extension,
                           std::string_view bytes) {
    std::string directory;
    // The clock is read for each file, so files written across midnight land in different date
    // directories.
    const uint8_t dir = makeDataDirectory(base_, header, clock_->wallSeconds(), &directory);
    if (dir != DataDirOk) {
        const int error = errno;
        fail(DataFilesNoDirectory, static_cast<uint32_t>(error), "Can not create data directory!!!",
             failedDataDirectory(dir, directory));
        return false;
    }
    AtomicWriteOptions options;
    options.syncDirectory = false;
    int error = 0;
    const std::string file =
        joinPath(directory, periodFileName(header.siteName(), header.block(), extension));
    if (!atomicWriteFile(file, bytes, options, &error)) {
        fail(DataFilesWriteFailed, static_cast<uint32_t>(error), "Can not write data file!!!", file);
        return false;
    }
    if (std::find(directories_.begin(), directories_.end(), directory) == directories_.end())
        directories_.push_back(directory);
    return true;
}

uint8_t PeriodFileSink::finish() {
    for (const std::string& directory : directories_) {
        if (!syncDirectoryEntries(directory))
            fail(DataFilesWriteFailed, static_cast<uint32_t>(errno), "Can not write data file!!!", directory);
    }
    directories_.clear();
    return result_;
}

}  // namespace tavrel
