#pragma once
// The hex dump file of a whole logger image: a title line naming the address width,
// a date line, a column header and 4,096 lines of 16 bytes.

#include <cstdint>
#include <optional>
#include <string>

#include "datafiles/LoggerImage.h"
#include "datafiles/WriteFailure.h"

namespace tavrel {

constexpr unsigned HexDumpLines = 4096;
constexpr const char* HexDumpDefaultName = "MXR_Data.hex";

constexpr uint8_t HexReadOk = 0;
constexpr uint8_t HexReadCannotOpen = 1;  // the image is all zero
constexpr uint8_t HexReadIncomplete = 2;  // fewer than 4,096 well-formed lines; the image is all zero

// Loads the image from a hex dump file. Anything but a complete file leaves the image
// all zero, so a caller never merges a previous image into this one. titleWord receives
// the word of the title line ("ORVI-RC", "MXR", ...), empty when there is none.
uint8_t ReadHexDump(const std::string& path, LoggerImage& image, std::string* titleWord);

// The file's bytes: MXR-layout flag set gives the "MXR" title and 4-digit addresses,
// clear the "ORVI-RC" title and 8-digit addresses; the date line is of wallSeconds.
std::string formatHexDump(const LoggerImage& image, bool mxrLayout, int64_t wallSeconds);

constexpr uint8_t HexWriteOk = 0;
constexpr uint8_t HexWriteNoDirectory = 1;  // site or date directory cannot be made
constexpr uint8_t HexWriteFailed = 2;       // the file cannot be written; an old file stays as it was

// Writes the image's hex dump into the data directory of the current period block's
// site (below baseDirectory, "" being the current directory). path: the file to write,
// a relative one taken in the date directory; none writes "MXR_Data.hex". The file is
// replaced whole or not at all; failure, when given, is told which file was not.
uint8_t WriteHexDump(const LoggerImage& image, const std::optional<std::string>& path, uint8_t mxrLayout,
                     const std::string& baseDirectory = {}, FileWriteFailure* failure = nullptr);

}  // namespace tavrel
