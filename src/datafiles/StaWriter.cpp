/*
 * Renders one period block of a logger image as .sta text and writes one such file for each
 * non-empty block. formatStaFile builds the lines in a fixed order from the header, using the
 * first half for A1 and the second half (index 1) for A2. WriteStaFiles hands each text to a
 * PeriodFileSink and returns its finish result.
 */
#include "datafiles/StaWriter.h"

#include <algorithm>

#include "platform/Clock.h"

namespace tavrel {

namespace {

// " %02u %u" of the largest sector maximum and classes 0 + 1, then classes 2..27 and CR LF.
void appendDistribution(std::string& out, const PeriodHeaderView& h, unsigned half) {
    unsigned largest = 0;
    for (unsigned j = 0; j < 12; ++j) largest = std::max<unsigned>(largest, h.sectorMax(half, j));
    out += ' ';
    appendTwoDigits(out, largest);
    out += ' ';
    appendDecimal(out, uint32_t(h.speedClass(half, 0)) + h.speedClass(half, 1));
    // Classes 2 through 27 follow one per field, so each distribution line carries 28 numbers
    // after the marker.
    for (unsigned cls = 2; cls < 28; ++cls) {
        out += ' ';
        appendDecimal(out, h.speedClass(half, cls));
    }
    out += "\r\n";
}

}  // namespace

std::string formatStaFile(const LoggerImage& image, unsigned block, bool mxrLayout) {
    const PeriodHeaderView h = image.header(block);
    std::string out;
    out.reserve(1024);
    // The first field is the name's first two characters, nothing padded.
    out += '#';
    out += h.siteName().substr(0, 2);
    // nAverage is shown multiplied by 10, e.g. 6 becomes 60; the date fields are two digits each,
    // the year as the stored byte.
    appendFormat(out, "%02u%02u%02u%02u%02u%u %u\r\n", unsigned(h.startMonth()), unsigned(h.startDay()),
                 unsigned(h.startYearByte()), unsigned(h.startHour()), unsigned(h.startMinute()),
                 uint32_t(h.nAverage()) * 10u, fileIntervalMinutes(h, mxrLayout));

    out += "v ";
    // The recomputed A1 mean is checked against the stored byte with a window of 1.
    appendTwoDigits(out, a1Mean(h, 1));
    appendDistribution(out, h, 0);

    for (unsigned j = 0; j < 12; ++j)
        appendFormat(out, "v/r-%u %u %u %u\r\n", j, unsigned(h.sectorMean(0, j)), unsigned(h.sectorMax(0, j)),
                     unsigned(h.directionCount(j)));

    out += 'f';
    appendTwoDigits(out, h.wsl1());
    out += " 0 0";
    for (unsigned i = 0; i < 12; ++i) {
        out += ' ';
        // Calm counts are shown times 100, after two fixed zero fields.
        appendDecimal(out, uint32_t(h.calmWsl1(0, i)) * 100u);
    }
    out += "\r\nf";
    appendTwoDigits(out, h.wsl2());
    out += " 0 0";
    for (unsigned i = 0; i < 12; ++i) {
        out += ' ';
        appendDecimal(out, uint32_t(h.calmWsl2(0, i)) * 100u);
    }

    out += "\r\ntm";
    for (unsigned hour = 0; hour < 24; ++hour) {
        out += ' ';
        appendDecimal(out, h.hourlyMean(0, hour));
    }
    out += "\r\nts";
    for (unsigned hour = 0; hour < 24; ++hour) {
        out += ' ';
        appendDecimal(out, h.hourlyStdDev(0, hour));
    }

    // A2's mean as stored: only A1's is recomputed.
    out += "\r\nv2 ";
    appendTwoDigits(out, h.storedMean(1));
    appendDistribution(out, h, 1);
    return out;
}

uint8_t WriteStaFiles(const LoggerImage& image, uint8_t mxrFlag, const std::string& baseDirectory,
                      Clock& clock, FileWriteFailure* failure) {
    PeriodFileSink sink(baseDirectory, clock, failure);
    // Blocks are numbered from 1; a write that fails leaves its bits in the sink, and the loop
    // goes on to the next block.
    for (unsigned k = 1; k <= PeriodCount; ++k) {
        const PeriodHeaderView h = image.header(k);
        if (h.isEmpty()) continue;
        sink.write(h, ".sta", formatStaFile(image, k, mxrFlag != 0));
    }
    return sink.finish();
}

}  // namespace tavrel
