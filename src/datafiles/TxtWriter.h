#pragma once
// The ".txt" time series: one row per interval record of each period that still has
// records in the ring, walked from the current period back through all fourteen.

#include <cstdint>
#include <string>

#include "datafiles/LoggerImage.h"
#include "datafiles/PeriodFiles.h"

namespace tavrel {

class Clock;

// The file's bytes for one visited period (CR LF line ends, none after the last row).
std::string formatTxtFile(const LoggerImage& image, const PeriodVisit& visit, bool mxrLayout);

// Whether the walk's period gets a file: it has records, a configuration and a name.
bool txtFileWanted(const LoggerImage& image, const PeriodVisit& visit);

// Writes "%s%02u.txt" of every period that gets a file, newest first, below
// baseDirectory ("" the current directory). DataFiles* bits.
uint8_t WriteTxtFiles(const LoggerImage& image, uint8_t mxrFlag, const std::string& baseDirectory,
                      Clock& clock, FileWriteFailure* failure = nullptr);

}  // namespace tavrel
