/*
 * Formats the text statistics file of one period block from its period header alone, and writes
 * one such file per non-empty block through a PeriodFileSink. formatTvdFile takes the A1 rows and
 * the direction counts from half 0 and the A2 rows from half 1. The calm-class labels of both
 * anemometers use the first half's thresholds. WriteTvdFiles returns the sink's finish() result.
 */
#include "datafiles/TvdWriter.h"

#include "platform/Clock.h"

namespace tavrel {

namespace {

// Appends count 16-bit header words of one half, each after a space, reading offset, offset + 2,
// offset + 4 and so on; the 28 speed classes therefore span 56 bytes from hdr::SpeedClasses.
void appendWords(std::string& out, const PeriodHeaderView& h, unsigned half, size_t offset, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        out += ' ';
        appendDecimal(out, h.halfWord(half, offset + 2 * i));
    }
}

// Byte counterpart of appendWords: count single bytes at consecutive offsets, each after a space.
void appendBytes(std::string& out, const PeriodHeaderView& h, unsigned half, size_t offset, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        out += ' ';
        appendDecimal(out, h.halfByte(half, offset + i));
    }
}

// Standard deviation x 100 / mean per hour, 0 for a mean of 0.
void appendTurbulence(std::string& out, const PeriodHeaderView& h, unsigned half) {
    for (unsigned hour = 0; hour < 24; ++hour) {
        const unsigned mean = h.hourlyMean(half, hour);
        // Example: mean 50 and deviation 12 give 12 x 100 / 50 = 24, written as " 24"; the width
        // of 2 pads 0..9 to two characters, and 100 or more grows to three.
        const double ti = mean == 0 ? 0.0 : h.hourlyStdDev(half, hour) * 100.0 / mean;
        appendFormat(out, " %2.0f", ti);
    }
}

}  // namespace

std::string formatTvdFile(const LoggerImage& image, unsigned block, bool mxrLayout) {
    const PeriodHeaderView h = image.header(block);
    std::string out;
    out.reserve(2048);
    appendStatisticsHeader(out, h, mxrLayout, 1);
    appendFormat(out, "Konfig:\t%u\r\n;\r\n", unsigned(h.konfig()));

    out += ";frequency distribution of wind speed (00-00m/s..26-99m/s):\r\nA1";
    appendWords(out, h, 0, hdr::SpeedClasses, 28);
    out += "\r\nA2";
    appendWords(out, h, 1, hdr::SpeedClasses, 28);

    // The degree sign is the single byte 0xB0, as the evaluation programs expect.
    out += "\r\n;\r\n;frequency distribution of wind direction (000\xB0 ... 330\xB0, 000\xB0=North):\r\nwd";
    // The direction counts form a single row, taken from half 0 only.
    appendWords(out, h, 0, hdr::DirectionCounts, 12);

    out += "\r\n;\r\n;average wind speed/wind direction:\r\nA1-/wd";
    appendBytes(out, h, 0, hdr::SectorMean, 12);
    out += "\r\nA2-/wd";
    appendBytes(out, h, 1, hdr::SectorMean, 12);

    out += "\r\n;\r\n;maximum wind speed/wind direction:\r\nA1^/wd";
    appendBytes(out, h, 0, hdr::SectorMax, 12);
    out += "\r\nA2^/wd";
    appendBytes(out, h, 1, hdr::SectorMax, 12);

    // Both anemometers are labelled with the first half's thresholds.
    out += "\r\n;\r\n;calm duration analysis WSL1 (class 1..12):\r\nA1<";
    appendTwoDigits(out, h.wsl1());
    appendWords(out, h, 0, hdr::CalmWsl1, 12);
    out += "\r\nA2<";
    appendTwoDigits(out, h.wsl1());
    appendWords(out, h, 1, hdr::CalmWsl1, 12);

    out += "\r\n;\r\n;calm duration analysis WSL2 (class 1..12):\r\nA1<";
    appendTwoDigits(out, h.wsl2());
    appendWords(out, h, 0, hdr::CalmWsl2, 12);
    out += "\r\nA2<";
    appendTwoDigits(out, h.wsl2());
    appendWords(out, h, 1, hdr::CalmWsl2, 12);

    out += "\r\n;\r\n;mean diurnal course of windspeed (hourly mean values):\r\nA1-/h";
    appendBytes(out, h, 0, hdr::HourlyMean, 24);
    out += "\r\nA2-/h";
    appendBytes(out, h, 1, hdr::HourlyMean, 24);

    out += "\r\n;\r\n;mean diurnal course of standard deviation (hourly mean values):\r\nA1s/h";
    appendBytes(out, h, 0, hdr::HourlyStdDev, 24);
    out += "\r\nA2s/h";
    appendBytes(out, h, 1, hdr::HourlyStdDev, 24);

    out += "\r\n;\r\n;mean diurnal course of turbulence intensity in % (hourly mean values):\r\nA1t/h";
    appendTurbulence(out, h, 0);
    out += "\r\nA2t/h";
    appendTurbulence(out, h, 1);
    return out;
}

uint8_t WriteTvdFiles(const LoggerImage& image, uint8_t mxrFlag, const std::string& baseDirectory,
                      Clock& clock, FileWriteFailure* failure) {
    PeriodFileSink sink(baseDirectory, clock, failure);
    // Blocks are visited by number rather than in ring order, so files come out in block order
    // whichever period is current.
    for (unsigned k = 1; k <= PeriodCount; ++k) {
        const PeriodHeaderView h = image.header(k);
        if (h.isEmpty()) continue;
        sink.write(h, ".tvd", formatTvdFile(image, k, mxrFlag != 0));
    }
    return sink.finish();
}

}  // namespace tavrel
