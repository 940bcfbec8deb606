#pragma once
// Imports a hex dump file: its image and, by the title word, how it was made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/LoggerImage.h"
#include "datafiles/WriteFailure.h"

namespace tavrel {

struct ImportedDump {
    std::unique_ptr<LoggerImage> image;  // none: not a complete hex dump with a "Hexdump of" title
    bool mxrLayout = false;              // the title word is "MXR": dumped over the direct cable
};
ImportedDump ReadImportFile(const std::string& path);

// Writes the .tvd, .sta and .txt files that fileType's bits 0-2 ask for (bit 3,
// the hex dump, is not written by an import), below dataDirectory. The
// MXR-layout flag follows the dump's title. Returns the writers' failures ORed;
// failure, when given, is told which file was not written.
uint8_t WriteImportedFiles(const LoggerImage& image, bool mxrLayout, uint8_t fileType,
                           const std::string& dataDirectory, FileWriteFailure* failure = nullptr);

// Whose dump it is: the current period block's site name and serial number, the
// fields that name its data directory (and that a read of the logger would find).
struct DumpOwner {
    std::string siteName;  // 8 characters, as in the directory name: "SYLT____"
    uint16_t serial = 0;
    // The name without the fill of its last characters ("SYLT").
    std::string shownName() const;
    // "SYLT____1001"
    std::string directoryName() const;
};
DumpOwner OwnerOfDump(const LoggerImage& image);

// What the import dialog tells of a file it read: whose data, and whether the data
// files that fileType asks for were all written (failed: the writers' results).
struct ImportReport {
    std::string text;
    bool warning = false;  // not every file was written
};
// directories: where the writers put the files (DumpDirectories); none when no
// period holds data, and then no data file is written.
ImportReport ImportedText(const DumpOwner& owner, uint8_t fileType, uint8_t failed,
                          const std::vector<std::string>& directories);
// The site directory of each period block S1..S14 that names a site (for which
// the writers write files), each once, the owner's first: older periods logged
// under a former name or serial number go to another.
std::vector<std::string> DumpDirectories(const LoggerImage& image);

// The selected record's statistics are built from a dump only when it is a site of the
// dump's serial number. "" then; otherwise what to tell the operator.
std::string StatisticsRefusal(const DumpOwner& owner, bool siteSelected, const std::string& siteName,
                              uint16_t siteSerial);

}  // namespace tavrel
