#pragma once
// Utilities: CRC-16, option-table look-ups, firmware image check and block
// builder, and the site log lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// One row of a selection list: display text and the value stored for it.
struct OptionRow {
    const char* text;
    uint32_t value;
};

void Crc16Update(const uint8_t* bytes, size_t length, uint16_t& crc);
// 1 found; 0 with index = rowCount when not.
uint8_t FindValueIndex(uint32_t value, size_t rowCount, const OptionRow* table, size_t& index);
uint8_t FindTextIndex(const char* text, size_t rowCount, const OptionRow* table, size_t& index);

constexpr size_t FirmwareImageSize = 30720;
constexpr unsigned FirmwareBlockCount = 480;
constexpr size_t FirmwareBlockSize = 64;
// What a file's bytes are as the program image of a bank.
enum class FirmwareImageCheck : uint8_t {
    Valid,
    NotValid,    // not a whole image of FirmwareImageSize bytes, or its CRC does not come right
    NoFirmware,  // whole, with a good CRC, but it names no firmware (zeros pass the CRC)
};
// The one test of an image, before anything of it is sent; length is the file's.
FirmwareImageCheck CheckFirmwareImage(size_t length, const uint8_t* image);
// 1 valid (name: 16 characters at 512, version: 4 bytes at 528), 0 for anything
// CheckFirmwareImage does not find valid.
uint8_t ReadImageTrailer(size_t length, const uint8_t* image, char name[17], uint8_t version[4]);
// The first FirmwareImageSize bytes of an image file (fewer when it is shorter), only
// from a regular file, so a FIFO or a device (/dev/zero reads as a good CRC) is no
// image. A final link is followed: the operator chose the path, and nothing is written
// through it. False, bytes empty, when it cannot be opened or read.
bool ReadFirmwareFile(const std::string& path, std::vector<uint8_t>& bytes);
// request: 2 address bytes then blockLength data bytes the caller put there. Result 1.
uint8_t BuildFirmwareBlock(uint8_t bankSelector, uint16_t& blockCounter, size_t blockLength,
                           uint8_t* request);

// "%m/%d/%Y %H:%M:%S", " %s_%05u : ", text, "\r\n". Result 0.
uint8_t AppendLogLine(const std::string& path, const std::string& siteName, uint16_t serial,
                      const std::string& text);
// One line of this serial number per call, newest first; position 0 starts at the end.
uint8_t ReadLastLogLine(const std::string& path, const std::string& siteName, uint16_t serial,
                        std::string& text, long& position);

}  // namespace tavrel
