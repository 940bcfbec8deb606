// ReadData's access to its logger image and the files made from it.

#include "comm/ReadData.h"
#include "datafiles/HexDump.h"
#include "datafiles/LoggerImage.h"
#include "datafiles/Statistics.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/Clock.h"

namespace tavrel {

// The :: tavrel qualification is needed because, inside the class, the unqualified name would find
// this member first. Being non-const, this method can hand image_ to the loader to fill.
uint8_t ReadData::ReadHexDump(const std::string& path, std::string* titleWord) {
    return ::tavrel::ReadHexDump(path, image_, titleWord);
}

// Touches no member state: the result comes wholly from the free function.
uint16_t ReadData::SwapBytes16(uint16_t word) { return ::tavrel::SwapBytes16(word); }

void ReadData::ReadSiteIdentity(char* name9, uint16_t* serial) const {
    ::tavrel::ReadSiteIdentity(image_, name9, serial);
}

// Reads image_, which DumpCollect fills block by block, so it can hold a partial dump before
// CE_DumpComplete is sent.
uint8_t ReadData::ReadChannelWords(unsigned channel, uint16_t* first, uint16_t* second) const {
    return ::tavrel::ReadChannelWords(image_, channel, first, second);
}

uint8_t ReadData::ReadRingPointers(uint32_t* position) const { return ::tavrel::ReadRingPointers(image_, position); }

uint8_t ReadData::WriteHexDump(const std::optional<std::string>& path, uint8_t mxrLayout,
                               const std::string& baseDirectory, FileWriteFailure* failure) const {
    return ::tavrel::WriteHexDump(image_, path, mxrLayout, baseDirectory, failure);
}

uint8_t ReadData::WriteTvdFiles(uint8_t mxrFlag, const std::string& baseDirectory,
                                FileWriteFailure* failure) const {
    // Each writer is given appClock(), so the TVD, STA and TXT files all take their time from the
    // same clock.
    return ::tavrel::WriteTvdFiles(image_, mxrFlag, baseDirectory, appClock(), failure);
}

uint8_t ReadData::WriteStaFiles(uint8_t mxrFlag, const std::string& baseDirectory,
                                FileWriteFailure* failure) const {
    return ::tavrel::WriteStaFiles(image_, mxrFlag, baseDirectory, appClock(), failure);
}

uint8_t ReadData::WriteTxtFiles(uint8_t mxrFlag, const std::string& baseDirectory,
                                FileWriteFailure* failure) const {
    return ::tavrel::WriteTxtFiles(image_, mxrFlag, baseDirectory, appClock(), failure);
}

// The span's fixed extent makes every caller pass a block of exactly this size, checked at compile
// time.
uint8_t ReadData::BuildStatistics(std::span<uint8_t, 63142> statisticsBlock, bool mxrLayout) const {
    return ::tavrel::BuildStatistics(image_, statisticsBlock, mxrLayout);
}

}  // namespace tavrel
