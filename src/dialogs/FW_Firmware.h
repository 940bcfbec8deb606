#pragma once
// The firmware dialog (22016): the program memory of the connected logger,
// bank by bank. It shows the image file's and the chosen bank's firmware,
// makes a bank the one to run, downloads the image into a bank, uploads a bank
// into the image file, verifies a bank against the file and has the logger
// check a bank's checksum. It does not log in.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/DeviceDialog.h"
#include "dialogs/FirmwareRules.h"

namespace tavrel {

// What the dialog knows of its image file.
enum class ImageFileState : uint8_t {
    NoPath,      // nothing chosen
    Missing,     // cannot be opened for reading
    Invalid,     // not a whole image with a good CRC
    NoFirmware,  // sound, but it names no firmware: nothing for a bank to run
    Valid,
};

// Whether one of the eight controls that an action locks may be used.
// Download needs a valid image, Verify a file that reads, Upload a path; the
// bank commands need no file, and the base bank has no CRC of its own.
bool FirmwareControlEnabled(int id, bool busy, ImageFileState file, uint8_t bank);

class FW_Firmware : public DeviceDialog {
    Q_OBJECT
  public:
    // Kept from one opening to the next.
    struct ModuleState {
        uint8_t SelectedBank = 0;
        std::string ImageFile;
        uint32_t Command = 0;  // code of the last action started
        std::string Data;      // the last request, as hexadecimal text
    };
    static ModuleState& moduleState();

    // Chooses the image file; nothing when the operator cancels. Tests replace it.
    using FilePicker = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;
    static void setFilePicker(FilePicker picker);

    FW_Firmware(QWidget* parent, ReadData& engine, ConnectionEventSink* view);

    void CbnSelChangeBank();
    void CmBrowse();
    void CmSelectBank();
    void CmUpload();
    void CmDownload();
    void CmVerify();
    void CmCrc();

    bool busy() const { return busy_; }
    ImageFileState imageFileState() const { return fileState_; }
    const FirmwareTransfer& transfer() const { return transfer_; }

  protected:
    void SetupWindow() override;
    void CmOk() override;
    void CmCancel() override;
    void EvConnectionEvent(uint32_t code, JobNumber jobNumber) override;
    void WentOffLine() override;

  private:
    void FillBankList();
    void ReadSettings();
    bool WriteSettings();
    void ControlsToSettings();
    void SettingsToControls();
    // Looks at the image file (read only, never created) and shows what it holds.
    void InspectImageFile();
    // Locks or frees the eight controls; freed ones follow FirmwareControlEnabled.
    void SetBusy(bool busy);
    // "Get Active Bank" that refreshes the bank's version and state.
    void RefreshBank();
    void ClearBankVersion();
    bool PostStep(uint32_t command, std::span<const uint8_t> payload, size_t length);
    void StartTransfer();
    bool PostNextBlock();
    void OnTransferAnswer(const Answer& answer);
    void EndTransfer();
    void ShowFirmwareStatus(uint8_t status);
    // An action of the operator's: a failure shown before has been seen.
    void OperatorActs() { failureHeld_ = false; }
    // Closes the dialog; a download it cuts short is told once it is closed.
    void CloseTelling(int result);
    void SetGauge(unsigned percent);
    // The first 30,720 bytes of the image file; false when it cannot be read.
    bool ReadImageFile(std::vector<uint8_t>& bytes) const;
    void RememberRequest(std::span<const uint8_t> payload, size_t length);

    FirmwareTransfer transfer_;
    ImageFileState fileState_ = ImageFileState::NoPath;
    bool busy_ = true;
    uint8_t refresh_ = 5;  // 5: the next "Get Active Bank" asks for the version; 1: it shows the state
    std::optional<uint8_t> bankStatus_;  // the last status byte of "Get Active Bank"
    // A transfer ended with a failure: the answers of the bank refresh that
    // follows leave its text in the status line until the operator acts.
    bool failureHeld_ = false;
};

}  // namespace tavrel
