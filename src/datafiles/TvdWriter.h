#pragma once
// The ".tvd" statistics file of each non-empty period block.

#include <cstdint>
#include <string>

#include "datafiles/LoggerImage.h"
#include "datafiles/PeriodFiles.h"

namespace tavrel {

class Clock;

// The file's bytes for period block 1..14 (CR LF line ends, none after the last value).
std::string formatTvdFile(const LoggerImage& image, unsigned block, bool mxrLayout);

// Writes "%s%02u.tvd" of blocks 1 to 14 in order, skipping blocks whose name starts
// with a zero byte, below baseDirectory ("" the current directory). DataFiles* bits.
uint8_t WriteTvdFiles(const LoggerImage& image, uint8_t mxrFlag, const std::string& baseDirectory,
                      Clock& clock, FileWriteFailure* failure = nullptr);

}  // namespace tavrel
