/*
 * Holds the bank layout of the logger's program memory and the rules built on it: which bank a
 * status byte says is running, what a download into a bank would overwrite, and the texts for
 * versions, bank states and status codes. FirmwareTransfer keeps one block transfer's state:
 * nextRequest yields each request and takeAnswer takes each answer. For upload and verify it
 * undoes the second bank's relocation, recomputes the image CRC into the last block, then keeps
 * the blocks or compares them with the file. One of the start methods must run first, since each
 * resets every counter.
 */
#include "dialogs/FirmwareRules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "comm/DeviceCommand.h"

namespace tavrel {

namespace {

// The list shows the base bank first; the numbers are the block builder's selectors.
constexpr FirmwareBankInfo Banks[] = {
    {"Bank 0", FirmwareBank0, 0x0000, false},
    {"Bank 1", FirmwareBank1, 0x0800, false},
    {"Bank 2", FirmwareBank2, 0x8800, true},
};

// Bits of the "Get Active Bank" status byte, read by BankIsRunning and BankStatusText.
constexpr uint8_t kRunning = 0x80;        // an application bank runs
constexpr uint8_t kRunningSecond = 0x40;  // ... and it is the second one
constexpr uint8_t kFirstCorrupted = 0x10;
constexpr uint8_t kSecondCorrupted = 0x20;
constexpr uint8_t kSecondSelected = 0x01;

}  // namespace

// Rows for the dialog's bank list; their values are the numbers FindFirmwareBank looks up.
const OptionRow FirmwareBankTable[3] = {
    {"Bank 0", FirmwareBank0},
    {"Bank 1", FirmwareBank1},
    {"Bank 2", FirmwareBank2},
};

// Linear search of the three banks; an unknown number gives nullptr, which callers turn into
// address 0, no question or "the bank".
const FirmwareBankInfo* FindFirmwareBank(uint8_t number) {
    for (const auto& b : Banks)
        if (b.number == number) return &b;
    return nullptr;
}

// Addresses count from the bank's first address in steps of FirmwareBlockSize and are cut to 16
// bits; an unknown bank counts from 0.
uint16_t FirmwareBlockAddress(uint8_t number, unsigned blockIndex) {
    const FirmwareBankInfo* bank = FindFirmwareBank(number);
    const uint32_t base = bank ? bank->firstAddress : 0;
    return static_cast<uint16_t>(base + blockIndex * FirmwareBlockSize);
}

// Exactly one bank matches any status byte: 0x00 gives the base bank, 0x80 the first application
// bank, 0xC0 the second; bit 6 alone (0x40) still means the base bank.
bool BankIsRunning(uint8_t number, uint8_t s) {
    switch (number) {
        case FirmwareBank0:
            return (s & kRunning) == 0;
        case FirmwareBank1:
            return (s & (kRunning | kRunningSecond)) == kRunning;
        case FirmwareBank2:
            return (s & (kRunning | kRunningSecond)) == (kRunning | kRunningSecond);
        default:
            return false;
    }
}

namespace {

struct AddressRange {
    uint32_t first, end;  // [first, end)
    // Half-open ranges: [0, 4) and [4, 8) do not overlap, since 4 < 4 fails.
    bool overlaps(AddressRange o) const { return first < o.end && o.first < end; }
    bool covers(AddressRange o) const { return first <= o.first && o.end <= end; }
};

AddressRange bankRange(const FirmwareBankInfo& b) {
    // Every bank is taken to span one image size from its first address.
    return {b.firstAddress, b.firstAddress + static_cast<uint32_t>(FirmwareImageSize)};
}

// {"a", "b", "c"} gives "a, b and c"; a single part stands alone and no parts give "".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace

std::optional<std::string> FirmwareDownloadQuestion(uint8_t bank, std::optional<uint8_t> status) {
    const FirmwareBankInfo* target = FindFirmwareBank(bank);
    // An unknown bank asks nothing.
    if (!target) return std::nullopt;
    const AddressRange range = bankRange(*target);
    const AddressRange boot{0, FirmwareBootAreaEnd};
    const FirmwareBankInfo* running = nullptr;
    // The running tests exclude each other, so at most one bank is found; without a status none
    // is.
    if (status)
        for (const auto& b : Banks)
            if (BankIsRunning(b.number, *status)) running = &b;

    std::vector<std::string> overwritten;
    if (range.overlaps(boot)) overwritten.emplace_back("the boot area");
    for (const auto& b : Banks) {
        // The base bank is named only when it runs: every download into the
        // first application bank writes over its upper part.
        if (&b == target || !range.overlaps(bankRange(b))) continue;
        if (b.number == FirmwareBank0 && &b != running) continue;
        // "part of " when the target's range reaches into the other bank without covering all of
        // it.
        overwritten.push_back(std::string(range.covers(bankRange(b)) ? "" : "part of ") + b.displayName);
    }
    const bool runningHit = running && range.overlaps(bankRange(*running));
    // A question is asked when something is overwritten, the status is unknown, or the running
    // bank is hit, which includes a download into the running bank itself.
    if (overwritten.empty() && status && !runningHit) return std::nullopt;

    std::string question;
    if (!overwritten.empty())
        question += std::string("Downloading into ") + target->displayName + " overwrites " +
                    joined(overwritten) + ". ";
    if (!status)
        question += "The logger did not say which bank it runs from. ";
    else if (runningHit)
        question += std::string("The logger runs from ") + running->displayName + ". ";
    return question + "Download the image?";
}

// Running is checked before corruption. Bank 1 with 0x01: not running, not corrupted, second
// selected, so " ( Inactive )"; bank 2 with 0x01 gives " ( Selected )".
const char* BankStatusText(uint8_t number, uint8_t s) {
    constexpr const char* Active = " ( Active )";
    constexpr const char* Inactive = " ( Inactive )";
    constexpr const char* Selected = " ( Selected )";
    constexpr const char* Corrupted = " ( Corrupted )";
    if (BankIsRunning(number, s)) return Active;
    switch (number) {
        case FirmwareBank1:
            if (s & kFirstCorrupted) return Corrupted;
            return (s & kSecondSelected) ? Inactive : Selected;
        case FirmwareBank2:
            if (s & kSecondCorrupted) return Corrupted;
            return (s & kSecondSelected) ? Selected : Inactive;
        default:
            return Inactive;
    }
}

// Codes not listed, such as 6, give "Unknown Error!!!".
const char* FirmwareStatusText(uint8_t status) {
    switch (status) {
        case 0:
            return "Success!!!";
        case 1:
            return "Parameter out of range!!!";
        case 2:
            return "I\u00B2C-Bus Error!!!";  // UTF-8
        case 3:
            return "Login Error!!!";
        case 4:
            return "Access Denied!!!";
        case 5:
            return "Response length is out of range!!!";
        case 7:
            return "Unknown Telegram!!!";
        case 8:
            return "Timeout!!!";
        case 12:
            return "Verify Error!!!";
        default:
            return "Unknown Error!!!";
    }
}

std::string DownloadBrokenOffText(uint8_t bank) {
    const FirmwareBankInfo* b = FindFirmwareBank(bank);
    return std::string("Download broken off: ") + (b ? b->displayName : "the bank") +
           " is left incomplete!!!";
}

// a must hold at least 20 bytes: sixteen name bytes, copied into a zeroed 17-byte buffer so the
// name ends even when all sixteen are used, then four version bytes. Sixty-four bytes fit the
// longest text.
std::string BankVersionText(const uint8_t* a) {
    char name[17] = {};
    std::memcpy(name, a, 16);
    char text[64];
    std::snprintf(text, sizeof text, "%s V%u.%u.%u.%u", name, a[16], a[17], a[18], a[19]);
    return text;
}

// name must be terminated; only the first three version bytes are shown.
std::string ImageVersionText(const char* name, const uint8_t version[4]) {
    char text[64];
    std::snprintf(text, sizeof text, "%s V%u.%u.%u", name, version[0], version[1], version[2]);
    return text;
}

void UndoFirmwareRelocation(uint8_t* data, size_t length, uint8_t& state) {
    // The relocation changes only bit 6 of second words' low bytes, and the
    // state follows the high bytes alone, so the same walk finds the same words.
    for (size_t i = 0; i + 1 < length; i += 2) {
        const uint8_t low = data[i];
        const uint8_t high = data[i + 1];
        if (state == 0) {
            // In state 0 a high byte of 0xEC or 0xED opens state 1 and 0xEF state 2; in either
            // state, words until one with a high nibble of 0xF leave the state unchanged.
            if ((high & 0xFE) == 0xEC)
                state = 1;
            else if (high == 0xEF)
                state = 2;
        } else if ((high & 0xF0) == 0xF0) {
            // A word of 0xF000 is left alone; any other closing word loses bit 6 of its low byte,
            // and the state returns to 0.
            if ((high & 0x0F) != 0 || low != 0) data[i] = static_cast<uint8_t>(low & ~0x40);
            state = 0;
        }
    }
}

// ---- transfer --------------------------------------------------------------------

void FirmwareTransfer::reset(Kind kind, uint8_t bank) {
    // Every start method calls this first, so no counter, CRC or relocation state carries over
    // from an earlier transfer.
    kind_ = kind;
    bank_ = bank;
    image_.clear();
    uploaded_.clear();
    sent_ = 0;
    processed_ = 0;
    requested_ = 0;
    crc_ = 0;
    relocation_ = 0;
    finished_ = false;
    stopped_ = false;
    verifyFailed_ = false;
}

void FirmwareTransfer::startDownload(uint8_t bank, std::span<const uint8_t> image) {
    reset(Kind::Download, bank);
    image_.assign(image.begin(), image.end());
    // resize pads a short image with zeros and cuts a longer one, so every block index below
    // FirmwareBlockCount lies inside it.
    image_.resize(FirmwareImageSize, 0);
}

void FirmwareTransfer::startUpload(uint8_t bank) {
    reset(Kind::Upload, bank);
    uploaded_.reserve(FirmwareImageSize);
}

void FirmwareTransfer::startVerify(uint8_t bank, std::vector<uint8_t> file) {
    reset(Kind::Verify, bank);
    // Not padded: a file shorter than the bank fails at the first block it does not fully cover.
    image_ = std::move(file);
}

bool FirmwareTransfer::nextRequest(uint32_t& code, std::array<uint8_t, 66>& payload, size_t& length) {
    // Zeroed on each call so unused bytes never carry the previous request.
    payload.fill(0);
    if (kind_ == Kind::None || finished_) return false;
    if (kind_ == Kind::Download) {
        if (sent_ >= FirmwareBlockCount) return false;
        std::memcpy(payload.data() + 2, image_.data() + FirmwareBlockSize * sent_, FirmwareBlockSize);
        // Address, relocation for the second bank and the CRC in the last block.
        BuildFirmwareBlock(bank_, sent_, FirmwareBlockSize, payload.data());
        code = DeviceCommand::DownloadProgramBlock;
        length = 2 + FirmwareBlockSize;
        return true;
    }
    if (requested_ >= FirmwareBlockCount) return false;
    // Big-endian address: 0x0840 gives 0x08, then 0x40. requested_ counts requests, processed_
    // counts answers.
    const uint16_t address = FirmwareBlockAddress(bank_, requested_++);
    payload[0] = static_cast<uint8_t>(address >> 8);
    payload[1] = static_cast<uint8_t>(address);
    code = DeviceCommand::UploadProgramBlock;
    length = 2;
    return true;
}

void FirmwareTransfer::processBlock(uint8_t* block) {
    const FirmwareBankInfo* bank = FindFirmwareBank(bank_);
    if (bank && bank->relocated) UndoFirmwareRelocation(block, FirmwareBlockSize, relocation_);
    // Blocks before the last feed the CRC whole; the last feeds all but its two final bytes, which
    // then receive the CRC high byte first.
    if (processed_ + 1 == FirmwareBlockCount) {
        // The image's trailer: the CRC of everything before it.
        Crc16Update(block, FirmwareBlockSize - 2, crc_);
        block[FirmwareBlockSize - 2] = static_cast<uint8_t>(crc_ >> 8);
        block[FirmwareBlockSize - 1] = static_cast<uint8_t>(crc_);
    } else {
        Crc16Update(block, FirmwareBlockSize, crc_);
    }
}

bool FirmwareTransfer::takeAnswer(const uint8_t* data) {
    if (kind_ == Kind::None || finished_) return true;
    if (kind_ == Kind::Download) {
        if (sent_ >= FirmwareBlockCount) finished_ = true;
        return true;
    }
    uint8_t block[FirmwareBlockSize] = {};
    // A null answer is processed as a block of zeros.
    if (data) std::memcpy(block, data, FirmwareBlockSize);
    processBlock(block);
    if (kind_ == Kind::Upload) {
        uploaded_.insert(uploaded_.end(), block, block + FirmwareBlockSize);
    } else {
        // Compared at the offset of the block being answered; a file too short for it counts as a
        // difference.
        const size_t at = FirmwareBlockSize * processed_;
        const bool whole = image_.size() >= at + FirmwareBlockSize;
        if (!whole || std::memcmp(image_.data() + at, block, FirmwareBlockSize) != 0) {
            ++processed_;
            verifyFailed_ = true;
            finished_ = true;
            return false;
        }
    }
    ++processed_;
    if (processed_ >= FirmwareBlockCount) finished_ = true;
    return true;
}

unsigned FirmwareTransfer::percent() const {
    // A verify difference ends the transfer early, and the gauge then shows it as complete.
    if (verifyFailed_) return 100;
    return std::min(100u, blocks() * 100u / FirmwareBlockCount);
}

}  // namespace tavrel
