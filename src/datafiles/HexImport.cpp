#include "datafiles/HexImport.h"

#include "datafiles/HexDump.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/Clock.h"

namespace tavrel {

ImportedDump ReadImportFile(const std::string& path) {
    ImportedDump dump;
    auto image = std::make_unique<LoggerImage>();
    std::string word;
    if (ReadHexDump(path, *image, &word) != HexReadOk || word.empty()) return dump;
    dump.image = std::move(image);
    dump.mxrLayout = word == "MXR";
    return dump;
}

uint8_t WriteImportedFiles(const LoggerImage& image, bool mxrLayout, uint8_t fileType,
                           const std::string& dataDirectory, FileWriteFailure* failure) {
    const uint8_t flag = mxrLayout ? 1 : 0;
    uint8_t failed = 0;
    if (fileType & 0x01) failed |= WriteTvdFiles(image, flag, dataDirectory, appClock(), failure);
    if (fileType & 0x02) failed |= WriteStaFiles(image, flag, dataDirectory, appClock(), failure);
    if (fileType & 0x04) failed |= WriteTxtFiles(image, flag, dataDirectory, appClock(), failure);
    return failed;
}

}  // namespace tavrel
