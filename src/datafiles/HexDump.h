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
constexpr uint8_t HexReadNotTaken = 3;    // a kept dump others could have written; the image is all zero

// Where a dump comes from decides what is taken.
enum class HexDumpSource : uint8_t {
    // A dump the program keeps (a site's own, the start of its next read): read only as
    // what stands there (a final link is not followed), and only when it is the user's
    // own and no one else can write it (ownershipOf), since the next read builds on it
    // and its data go into the data files. Another is not taken (the read then takes
    // the whole ring from the logger), journaled once until one is taken again.
    Kept,
    // A file the operator picked (the import): a final link is followed.
    Chosen,
};

// Loads the image from a hex dump file. Anything but a complete file leaves the image
// all zero, so a caller never merges a previous image into this one. titleWord receives
// the word of the title line ("ORVI-RC", "MXR", ...), empty when there is none.
uint8_t ReadHexDump(const std::string& path, LoggerImage& image, std::string* titleWord,
                    HexDumpSource source = HexDumpSource::Kept);

// The file's bytes: MXR-layout flag set gives the "MXR" title and 4-digit addresses,
// clear the "ORVI-RC" title and 8-digit addresses; the date line is of wallSeconds.
std::string formatHexDump(const LoggerImage& image, bool mxrLayout, int64_t wallSeconds);

constexpr uint8_t HexWriteOk = 0;
constexpr uint8_t HexWriteNoDirectory = 1;  // site or date directory cannot be made
constexpr uint8_t HexWriteFailed = 2;       // the file cannot be written; an old file stays as it was

// Writes the image's hex dump into the data directory of the current period block's
// site (below baseDirectory, "" being the current directory). path: the file to write,
// a relative one taken in the date directory; none writes "MXR_Data.hex". The file is
// replaced whole or not at all, writable by no one but the user whatever the old one
// was (the next read builds on it); failure, when given, is told which file was not.
uint8_t WriteHexDump(const LoggerImage& image, const std::optional<std::string>& path, uint8_t mxrLayout,
                     const std::string& baseDirectory = {}, FileWriteFailure* failure = nullptr);

}  // namespace tavrel
