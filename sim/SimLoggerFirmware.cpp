// The logger's program memory: the base bank's boot program, the two
// application banks, and a record of the program-block requests.

#include <algorithm>

#include "sim/SimLogger.h"

namespace tavrel {

namespace {

constexpr size_t kNameOffset = 512;
constexpr size_t kVersionOffset = 528;

void putTrailer(std::vector<uint8_t>& image) {
    const uint16_t crc = SimLogger::crc16(image.data(), image.size() - 2);
    image[image.size() - 2] = static_cast<uint8_t>(crc >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(crc);
}

}  // namespace

void SimLogger::setUpProgramMemory() {
    // The boot program sits below the first application bank; only its name
    // and version are of interest, at the same place as in every bank.
    const auto boot = fixedText<16>(config_.bootName);
    std::copy(boot.begin(), boot.end(), program_.begin() + kNameOffset);
    std::copy(config_.bootVersion.begin(), config_.bootVersion.end(), program_.begin() + kVersionOffset);
    installFirmware(0, makeFirmwareImage(config_.firmwareName, config_.firmwareVersion));
    if (!config_.secondBankName.empty())
        installFirmware(1, makeFirmwareImage(config_.secondBankName, config_.secondBankVersion));
}

std::vector<uint8_t> SimLogger::relocatedImage(const std::vector<uint8_t>& image) {
    // The second bank runs 0x8000 higher: the second word of every CALL
    // (high byte 0xEC/0xED) and GOTO (0xEF) gets bit 6 of its low byte, unless
    // it targets the shared code at 0. Words are little-endian.
    std::vector<uint8_t> out = image;
    int state = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        const uint8_t low = out[i];
        const uint8_t high = out[i + 1];
        if (state == 0) {
            if ((high & 0xFE) == 0xEC) state = 1;
            if (high == 0xEF) state = 2;
        } else if ((high & 0xF0) == 0xF0) {
            if ((high & 0x0F) != 0 || low != 0) out[i] = static_cast<uint8_t>(low | 0x40);
            state = 0;
        }
    }
    if (out.size() == kFirmwareSize) putTrailer(out);
    return out;
}

void SimLogger::installFirmware(uint8_t bank, const std::vector<uint8_t>& image) {
    const std::vector<uint8_t> bytes = bank == 1 ? relocatedImage(image) : image;
    const uint32_t base = bankBase(bank);
    const size_t n = std::min<size_t>(bytes.size(), program_.size() - base);
    std::copy_n(bytes.begin(), n, program_.begin() + base);
}

std::vector<uint8_t> SimLogger::bankContents(uint8_t bank) const {
    const uint32_t base = bankBase(bank);
    return std::vector<uint8_t>(program_.begin() + base, program_.begin() + base + kFirmwareSize);
}

void SimLogger::noteProgramRequest(uint16_t code, const uint8_t* payload, size_t length) {
    if (length < 2) return;
    const uint16_t address = static_cast<uint16_t>(payload[0] << 8 | payload[1]);
    if (code == 0x8000) counters_.programWrites.push_back(address);
    if (code == 0x8001) counters_.programReads.push_back(address);
}

}  // namespace tavrel
