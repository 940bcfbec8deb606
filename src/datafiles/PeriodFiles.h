#pragma once
// What the per-period data files (.tvd, .sta, .txt) share: the interval and A1 mean
// rules, the statistics header lines, a few text helpers, and writing one file into
// its site and date directory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/LoggerImage.h"
#include "datafiles/WriteFailure.h"

namespace tavrel {

class Clock;

// Result of a writer call: 0, or the bits of what went wrong with some period. A period
// that fails is skipped; the other periods are still written.
constexpr uint8_t DataFilesOk = 0;
constexpr uint8_t DataFilesNoDirectory = 0x01;  // its site or date directory could not be made
constexpr uint8_t DataFilesWriteFailed = 0x02;  // its file could not be replaced; an older one stays

// Journal component of the data-file writers (they belong to the communication engine).
constexpr uint16_t DataFilesJournalComponent = 103;

// The interval the files show: 10 for MXR images, else +0x1FA when 1..60, else 10.
unsigned fileIntervalMinutes(const PeriodHeaderView& header, bool mxrLayout);

// A1 mean of the period: the stored mean byte M stands when nAverage is 0 or when the
// mean recomputed from the direction sectors, taken modulo 256, lies within M +- window
// (no wrap-around at 0 or 255); otherwise the recomputed mean is given whole.
uint32_t a1Mean(const PeriodHeaderView& header, unsigned window);

// The statistics header shared by .tvd and .txt: site, start, interval, nAverage, means,
// anemometer constants by layout, battery (up to and including the battery line).
void appendStatisticsHeader(std::string& out, const PeriodHeaderView& header, bool mxrLayout,
                            unsigned window);

// Text helpers; the formats are C format strings, checked by the compiler.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendDecimal(std::string& out, uint32_t value);
// Two digits at least, leading zero ("%02u").
void appendTwoDigits(std::string& out, uint32_t value);

// Writes the files of one writer call: each into base/site/date, the date read from the
// clock anew for every file, each file replaced whole. The directories written into are
// synced once, at finish, not after every file. Failures are collected into the result
// and journaled once per kind per call (the journal keeps only 32 entries).
class PeriodFileSink {
  public:
    // failure, when given, is told which file was not written.
    PeriodFileSink(const std::string& baseDirectory, Clock& clock, FileWriteFailure* failure = nullptr)
        : base_(baseDirectory), clock_(&clock), failure_(failure) {}

    // The file "%s%02u" + extension of the period block; false when it was not written.
    bool write(const PeriodHeaderView& header, std::string_view extension, std::string_view bytes);
    // Makes the replaced files' directory entries durable; the call's result.
    uint8_t finish();

  private:
    void fail(uint8_t bit, uint32_t reason, const char* text, const std::string& path);

    std::string base_;
    Clock* clock_;
    FileWriteFailure* failure_;
    std::vector<std::string> directories_;
    uint8_t result_ = DataFilesOk;
};

}  // namespace tavrel
