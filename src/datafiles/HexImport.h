#pragma once
// Imports a hex dump file: its image and, by the title word, how it was made.

#include <cstdint>
#include <memory>
#include <string>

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

}  // namespace tavrel
