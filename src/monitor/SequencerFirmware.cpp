// The firmware branch: the image into the other bank, its checksum, the bank
// switch and the reboot.

#include <cstring>

#include "comm/DeviceCommand.h"
#include "comm/Iic.h"
#include "monitor/LineOwner.h"
#include "monitor/Sequencer.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

constexpr uint8_t kBankSwitchBit = 0x01;  // bank status: the bank selected to start
constexpr uint8_t kRunningBank1Bit = 0x40;
constexpr uint8_t kFirmwareStart = 5;  // WriteCount at the first "Get Active Bank" of the branch
constexpr uint8_t kBankSelector = 0x80;
constexpr uint16_t kStatusBlocks = 12;

}  // namespace

bool Sequencer::QueueFirmwareBlock() {
    uint16_t& counter = state.dataRead.BlockCursor.block;
    if (firmwareImage_.size() != FirmwareImageSize || counter >= FirmwareBlockCount) return false;
    std::array<uint8_t, 2 + FirmwareBlockSize> request{};
    std::memcpy(request.data() + 2, firmwareImage_.data() + FirmwareBlockSize * counter, FirmwareBlockSize);
    BuildFirmwareBlock(state.TargetBank, counter, FirmwareBlockSize, request.data());
    return Queue(DC::DownloadProgramBlock, request.data(), request.size());
}

void Sequencer::StartFirmwareBranch(const SequencerAnswer& bank) {
    uint32_t slot = 0;
    if (!ServedSite(slot)) {
        line_->SiteGone();
        return;
    }
    firmwareImage_.clear();
    // Read once and checked whole; every block is sent from this copy, so a file
    // changed on disk meanwhile cannot reach the logger unchecked.
    std::vector<uint8_t> image;
    if (!ReadFirmwareFile(table_.record(slot).imageFile(), image)) {
        RaiseConnectionAlarm(slot, FailSystem, "Opening Firmware File");
        return;
    }
    char name[17] = {};
    uint8_t version[4] = {};
    if (!ReadImageTrailer(image.size(), image.data(), name, version)) {
        RaiseConnectionAlarm(slot, FailSystem, "Invalid File");
        return;
    }
    firmwareImage_ = std::move(image);
    table_.appendSiteLog(slot, std::string("Starting firmware update: ") + name + "!!!");
    display_.appendStatus("Get Active Bank");
    // Never the bank that runs.
    state.TargetBank = (bank.data[0] & kRunningBank1Bit) ? 0 : 1;
    state.dataRead.BlockCursor.block = 0;
    if (!QueueFirmwareBlock()) RaiseConnectionAlarm(slot, FailConnection, "Downloading Firmware");
}

void Sequencer::OnActiveBank(uint32_t jobNumber) {
    display_.clearStatus();
    // Only a real bank status: a refused answer carries none, and a guess could
    // overwrite the running bank or take a switch as confirmed.
    const SequencerAnswer a = Accept(jobNumber, true);
    if (!StillServing()) return;
    if (!a.accepted || !a.dataValid) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, "Get Bank");
        return;
    }
    ReloadKeepAlive();
    if (state.WriteCount == kFirmwareStart) {
        StartFirmwareBranch(a);
        return;
    }
    display_.appendStatus("Get Active Bank");
    if ((a.data[0] & kBankSwitchBit) != state.TargetBank) {
        if (state.WriteCount == 3) {
            RaiseConnectionAlarm(servedSlot(), FailVerify, "Get Active Bank");
            return;
        }
        Queue(DC::SetActiveBank, &state.TargetBank, 1);
        return;
    }
    state.WriteCount = 0;
    Queue(DC::Boot);
}

void Sequencer::OnFirmwareBlock(uint32_t jobNumber) {
    const bool accepted = Accept(jobNumber, true).accepted;
    if (!StillServing()) return;
    if (!accepted) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, "Downloading Firmware");
        return;
    }
    ReloadKeepAlive();
    uint16_t& counter = state.dataRead.BlockCursor.block;
    if (counter <= kStatusBlocks) {
        display_.clearStatus();
        display_.appendStatus("Downloading Firmware");
    }
    if (counter < FirmwareBlockCount) {
        if (!QueueFirmwareBlock()) {
            RaiseConnectionAlarm(servedSlot(), FailConnection, "Downloading Firmware");
            return;
        }
    } else {
        counter = 0;
        const uint8_t selector = static_cast<uint8_t>(state.TargetBank + kBankSelector);
        Queue(DC::GetFirmwareChecksum, &selector, 1);
    }
    link.pollState = PollJobsToSend;
    display_.setGauge(counter * 100u / FirmwareBlockCount);
}

void Sequencer::OnFirmwareChecksum(uint32_t jobNumber) {
    display_.clearStatus();
    // Status 0 only: a refused answer holds no checksum to trust a bank switch on.
    const SequencerAnswer a = Accept(jobNumber, true);
    if (!StillServing()) return;
    if (!a.accepted || !a.dataValid) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, "Get Firmware Checksum");
        return;
    }
    ReloadKeepAlive();
    display_.appendStatus("Get Firmware Checksum");
    if (a.data[0] != 0 || a.data[1] != 0) {
        RaiseConnectionAlarm(servedSlot(), FailVerify, "Verifying Firmware by CRC");
        return;
    }
    uint32_t slot = 0;
    if (ServedSite(slot)) table_.appendSiteLog(slot, "Configuration updated: Firmware!!!");
    state.WriteCount = 0;
    Queue(DC::SetActiveBank, &state.TargetBank, 1);
}

void Sequencer::OnSetActiveBank(uint32_t jobNumber) {
    display_.clearStatus();
    const bool accepted = Accept(jobNumber, true).accepted;
    if (!StillServing()) return;
    if (!accepted) {
        RaiseConnectionAlarm(servedSlot(), FailConnection, "Set Bank");
        return;
    }
    ReloadKeepAlive();
    display_.appendStatus("Set Bank");
    uint32_t slot = 0;
    if (ServedSite(slot)) table_.appendSiteLog(slot, "Configuration updated: Bank!!!");
    ++state.WriteCount;
    Queue(DC::GetActiveBank);
}

void Sequencer::OnBoot(uint32_t jobNumber) {
    // Taken as it comes, answered or not; its slot is freed so it is never sent again.
    engine_.FetchAnswer(jobNumber, nullptr);
    firmwareImage_.clear();
    display_.clearStatus();
    display_.appendStatus("Reboot Site --> ");
    display_.setGauge(0);
    uint32_t slot = 0;
    if (ServedSite(slot)) {
        table_.record(slot).setFirmwareUpdate(0);
        table_.SaveSiteTable();
    }
    HangUp();
}

bool Sequencer::OnFirmwareAnswer(uint32_t code, uint32_t jobNumber) {
    switch (code) {
        case DC::GetActiveBank:
            OnActiveBank(jobNumber);
            return true;
        case DC::DownloadProgramBlock:
            OnFirmwareBlock(jobNumber);
            return true;
        case DC::GetFirmwareChecksum:
            OnFirmwareChecksum(jobNumber);
            return true;
        case DC::SetActiveBank:
            OnSetActiveBank(jobNumber);
            return true;
        case DC::Boot:
            OnBoot(jobNumber);
            return true;
        default:
            return false;
    }
}

}  // namespace tavrel
