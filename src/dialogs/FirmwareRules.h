#pragma once
// What the firmware dialog needs without a widget: the bank map, the texts of
// the bank status and of the answer statuses, and one bank transfer (download,
// upload or verify) as a sequence of block requests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/Iic.h"

namespace tavrel {

// The dialog's bank numbers are the bank selectors of the block builder.
enum : uint8_t {
    FirmwareBank1 = 0,  // first application bank
    FirmwareBank2 = 1,  // second application bank, image relocated
    FirmwareBank0 = 2,  // base bank
};

struct FirmwareBankInfo {
    const char* displayName;  // as the bank list shows it
    uint8_t number;           // stored in the settings, the selector of BuildFirmwareBlock
    uint16_t firstAddress;    // program-memory address of block 0
    bool relocated;           // the image is relocated on the way in and back on the way out
};

// The three rows of the bank list, in list order ("Bank 0", "Bank 1", "Bank 2").
extern const OptionRow FirmwareBankTable[3];
// nullptr for a number that is no bank.
const FirmwareBankInfo* FindFirmwareBank(uint8_t number);
// "Get Firmware Version" and "Get Firmware Checksum" name the bank with bit 7 set.
inline uint8_t FirmwareBankSelector(uint8_t number) {
    return static_cast<uint8_t>(number | 0x80);
}
uint16_t FirmwareBlockAddress(uint8_t number, unsigned blockIndex);

// " ( Active )", " ( Inactive )", " ( Selected )" or " ( Corrupted )" for the bank
// from the status byte of "Get Active Bank".
const char* BankStatusText(uint8_t number, uint8_t status);
// True when the status byte says the logger runs from that bank.
bool BankIsRunning(uint8_t number, uint8_t status);

// Program memory below the first application bank holds the boot program.
inline constexpr uint32_t FirmwareBootAreaEnd = 0x0800;
// The question to ask before an image is downloaded into the bank, or nothing.
// The banks share program memory ("Bank 0" spans the boot area and most of
// "Bank 1"), so it is asked whenever the bank's addresses overlap the boot area
// or the bank the logger runs from, and also when the logger did not say which
// bank that is (status: the byte of "Get Active Bank"); it names what would be
// overwritten.
std::optional<std::string> FirmwareDownloadQuestion(uint8_t bank, std::optional<uint8_t> status);

// The status line of the dialog (answer status, or 12 for a verify difference).
const char* FirmwareStatusText(uint8_t status);
// Told when the dialog closes with a download under way: the bank holds part of the image.
std::string DownloadBrokenOffText(uint8_t bank);

// "%s V%u.%u.%u.%u" of a "Get Firmware Version" answer (16-character name, 4 bytes).
std::string BankVersionText(const uint8_t* answer20);
// "%s V%u.%u.%u" of an image's name and its first three version bytes.
std::string ImageVersionText(const char* name, const uint8_t version[4]);

// One transfer between a bank and an image, one block request at a time.
class FirmwareTransfer {
  public:
    enum class Kind : uint8_t { None, Download, Upload, Verify };

    // image: a checked image of FirmwareImageSize bytes.
    void startDownload(uint8_t bank, std::span<const uint8_t> image);
    void startUpload(uint8_t bank);
    // file: the bytes to compare with (a short file differs where it ends).
    void startVerify(uint8_t bank, std::vector<uint8_t> file);

    // The next request to post; false once every block was asked for.
    bool nextRequest(uint32_t& code, std::array<uint8_t, 66>& payload, size_t& length);
    // The data of the accepted answer to the last request (64 bytes for upload
    // and verify, nothing for download). False at a verify difference, which ends the run.
    bool takeAnswer(const uint8_t* data);

    // The run ends here, finished or not (a failed step, the end of the dialog).
    void stop() { stopped_ = true; }
    // Started, and neither finished nor stopped.
    bool running() const { return kind_ != Kind::None && !finished_ && !stopped_; }

    Kind kind() const { return kind_; }
    uint8_t bank() const { return bank_; }
    // Every block answered (or a verify difference found).
    bool finished() const { return finished_; }
    bool verifyFailed() const { return verifyFailed_; }
    // Blocks requested so far (download) or processed (upload, verify), 0..480.
    unsigned blocks() const { return kind_ == Kind::Download ? sent_ : processed_; }
    unsigned percent() const;
    // Upload: the image read so far, a valid image once finished.
    const std::vector<uint8_t>& uploaded() const { return uploaded_; }

  private:
    void reset(Kind kind, uint8_t bank);
    void processBlock(uint8_t* block);

    Kind kind_ = Kind::None;
    uint8_t bank_ = FirmwareBank1;
    std::vector<uint8_t> image_;  // download: what is sent; verify: what is compared
    std::vector<uint8_t> uploaded_;
    uint16_t sent_ = 0;  // the block builder's counter during a download
    unsigned processed_ = 0;
    unsigned requested_ = 0;
    uint16_t crc_ = 0;
    uint8_t relocation_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    bool verifyFailed_ = false;
};

// Undoes the second bank's relocation of one block in place; state carries
// over from block to block as in the block builder (0 at the image's start).
void UndoFirmwareRelocation(uint8_t* data, size_t length, uint8_t& state);

}  // namespace tavrel
