/*
 * Drives the firmware dialog against the connected logger: the operator's commands post device
 * requests through PostStep, and EvConnectionEvent turns each answer into the next request or into
 * text in the controls. Settings live in a static ModuleState shared by every instance of the
 * dialog, copied between it and the controls around each action. A bank refresh is a chain of "Get
 * Active Bank", "Get Firmware Version" and "Get Active Bank" again, steered by refresh_. Block
 * transfers draw one request at a time from FirmwareTransfer and post the next block only after
 * the previous answer is taken. While a request is out, SetBusy locks the action controls, and the
 * end of each chain frees them.
 */
#include "dialogs/FW_Firmware.h"

#include <unistd.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <cstdio>
#include <filesystem>

#include "comm/DeviceCommand.h"
#include "dialogs/SettingsDialog.h"
#include "monitor/Settings.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"
#include "resources/DialogsService.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

// Control ids of the dialog resource; onCommand, the control lookups, LockedControls, HelpContexts
// and FirmwareControlEnabled all use these same numbers.
enum : int {
    IdBank = 101,
    IdSelectBank = 104,
    IdUpload = 105,
    IdDownload = 106,
    IdPath = 107,
    IdBrowse = 108,
    IdGauge = 109,
    IdImageVersion = 111,
    IdBankVersion = 113,
    IdStatus = 118,
    IdVerify = 119,
    IdCrc = 120,
};

// The eight controls SetBusy locks and frees; the gauge, the status line and the two version
// fields are left as they are.
constexpr int LockedControls[] = {IdBrowse, IdSelectBank, IdUpload, IdDownload,
                                  IdVerify, IdCrc,        IdBank,   IdPath};

// Each row ties a help context to a control id; SetupWindow registers the whole table.
constexpr THelpContext HelpContexts[] = {
    {11565, 0, IdPath},
    {163, 0, IdImageVersion},
    {164, 0, IdBankVersion},
    {11552, 0, IdStatus},
    {11559, 0, IdBank},
    {11566, 0, IdBrowse},
    {11562, 0, IdSelectBank},
    {11563, 0, IdUpload},
    {11564, 0, IdDownload},
    {168, 0, IdVerify},
    {187, 0, IdCrc},
    {11554, 0, IdGauge},
    {11513, 0, 1},
    {11514, 0, 2},
};

// Longest image path kept, in bytes: the line edit's limit, the settings reads (with room for a
// terminator) and FitPathBytes all use it.
constexpr size_t PathLimit = 511;
// Settings section holding the four ModuleState keys read by ReadSettings and written by
// WriteSettings.
constexpr const char* Section = "Firmware";
constexpr const char* Warning = "WARNING";
constexpr const char* CannotOpen = "Can not open file";
constexpr const char* NotValid = "Firmware not valid!!!";
constexpr const char* NotAvailable = "Firmware not available!!!";
constexpr const char* CannotInsert = "Can not insert Command!!!";

// One picker for the whole program, held in a function-local static; while it is empty, CmBrowse
// falls back to pickWithQt.
FW_Firmware::FilePicker& filePicker() {
    static FW_Firmware::FilePicker picker;
    return picker;
}

// Returns the one chosen path, or nothing when the dialog is cancelled or returns no file; the
// current path is preselected when there is one.
std::optional<QString> pickWithQt(QWidget* parent, const QString& current) {
    QFileDialog dialog(parent, QStringLiteral("Open"));
    // A name that does not exist yet is taken too: Upload writes the file. The
    // desktop's own dialog would ask for an existing file in this mode.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setNameFilter(QStringLiteral("Image Files (*.img);;All Files (*)"));
    if (!current.isEmpty()) dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

// Two uppercase hex digits per byte, no separators: {0x0A, 0xFF} gives "0AFF". The four-byte
// buffer holds the two digits and snprintf's terminator.
std::string hexText(std::span<const uint8_t> bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Checks the directory that would hold the file, not the file itself, so a path to a file not yet
// created passes when its directory can be written.
bool directoryWritable(const std::string& path) {
    const QString dir = QFileInfo(PathText(path)).absolutePath();
    return ::access(PathBytes(dir).c_str(), W_OK) == 0;
}

}  // namespace

// Busy locks every control. Otherwise a Missing file leaves Upload on but Download and Verify off,
// an Invalid one also frees Verify, and ids outside the switch (Browse, Select Bank, the bank
// list, the path) are always on.
bool FirmwareControlEnabled(int id, bool busy, ImageFileState file, uint8_t bank) {
    if (busy) return false;
    switch (id) {
        case IdDownload:
            return file == ImageFileState::Valid;
        case IdVerify:
            return file != ImageFileState::NoPath && file != ImageFileState::Missing;
        case IdUpload:
            return file != ImageFileState::NoPath;
        case IdCrc:
            return bank != FirmwareBank0;
        default:
            return true;
    }
}

// Function-local static: every dialog instance reads and writes the same state, which ReadSettings
// fills and WriteSettings saves.
FW_Firmware::ModuleState& FW_Firmware::moduleState() {
    static ModuleState state;
    return state;
}

// Replaces the picker for every later CmBrowse; an empty function brings back the Qt dialog.
void FW_Firmware::setFilePicker(FilePicker picker) {
    filePicker() = std::move(picker);
}

FW_Firmware::FW_Firmware(QWidget* parent, ReadData& engine, ConnectionEventSink* view)
    : DeviceDialog(parent, engine, FirmwareDialogResource(), view) {}

void FW_Firmware::SetupWindow() {
    DeviceDialog::SetupWindow();
    setStatusControl(IdStatus);
    registerHelpContexts(HelpContexts);
    // Progress in percent; SetGauge feeds it from FirmwareTransfer::percent.
    if (auto* gauge = control<QProgressBar>(IdGauge)) {
        gauge->setRange(0, 100);
        gauge->setValue(0);
        gauge->setFormat(QStringLiteral("%p%"));
        gauge->setTextVisible(true);
    }
    onCommand(IdBrowse, [this] { CmBrowse(); });
    onCommand(IdSelectBank, [this] { CmSelectBank(); });
    onCommand(IdUpload, [this] { CmUpload(); });
    onCommand(IdDownload, [this] { CmDownload(); });
    onCommand(IdVerify, [this] { CmVerify(); });
    onCommand(IdCrc, [this] { CmCrc(); });
    if (auto* combo = control<QComboBox>(IdBank)) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this](int) { CbnSelChangeBank(); });
    }
    if (auto* path = control<QLineEdit>(IdPath)) {
        path->setMaxLength(static_cast<int>(PathLimit));
        // A typed path is looked at when the operator leaves the field.
        connect(path, &QLineEdit::editingFinished, this, [this] {
            // While busy the edit is not taken into the settings here; the next action's
            // ControlsToSettings takes it.
            if (busy_) return;
            ControlsToSettings();
            InspectImageFile();
        });
    }
    // Order matters: the list must be filled before SettingsToControls selects the stored bank in
    // it, and ControlsToSettings then takes back what the controls accepted, trimming the path and
    // setting the CRC button.
    FillBankList();
    ReadSettings();
    SettingsToControls();
    ControlsToSettings();
    // The opening chain frees the controls once the bank's state is known.
    SetBusy(true);
    RefreshBank();
}

// Rebuilt from FirmwareBankTable so each row carries the bank number that SelectedOptionValue
// later returns.
void FW_Firmware::FillBankList() {
    auto* combo = control<QComboBox>(IdBank);
    if (!combo) return;
    combo->clear();
    FillOptionCombo(combo, FirmwareBankTable);
}

// The bank is read as an int and cut to eight bits; the string keys are read with PathLimit plus
// one for a terminator.
void FW_Firmware::ReadSettings() {
    const IniSection ini = TavrelIniSection(Section);
    ModuleState& s = moduleState();
    s.Command = ini.getInt("Command", 0);
    s.Data = ini.getString("Data", "", PathLimit + 1);
    s.SelectedBank = static_cast<uint8_t>(ini.getInt("SelectedBank", 0));
    s.ImageFile = ini.getString("ImageFile", "", PathLimit + 1);
}

// Returns WriteSettingsKeys's result; CmOk keeps the dialog open when it is false.
bool FW_Firmware::WriteSettings() {
    const ModuleState& s = moduleState();
    // Text only: raw request bytes could break the settings file.
    const IniKeyValue keys[] = {{"Command", std::to_string(s.Command)},
                                {"Data", s.Data},
                                {"SelectedBank", std::to_string(s.SelectedBank)},
                                {"ImageFile", s.ImageFile}};
    return WriteSettingsKeys(this, Section, {}, keys);
}

// The bank is taken only when the combo's selection maps to a row of FirmwareBankTable; otherwise
// the stored bank stays. The CRC button is set here too because it depends on the bank, which can
// change without a SetBusy call.
void FW_Firmware::ControlsToSettings() {
    ModuleState& s = moduleState();
    if (const auto value = SelectedOptionValue(control<QComboBox>(IdBank), FirmwareBankTable))
        s.SelectedBank = static_cast<uint8_t>(*value);
    if (auto* path = control<QLineEdit>(IdPath))
        s.ImageFile = FitPathBytes(PathFromEdit(path, s.ImageFile), PathLimit);
    if (auto* crc = controlWidget(IdCrc))
        crc->setEnabled(FirmwareControlEnabled(IdCrc, busy_, fileState_, s.SelectedBank));
}

// InspectImageFile reads the file named in the settings, not the edit's text, so the two must
// agree before it runs.
void FW_Firmware::SettingsToControls() {
    const ModuleState& s = moduleState();
    if (auto* path = control<QLineEdit>(IdPath)) path->setText(PathText(s.ImageFile));
    InspectImageFile();
    SelectOptionValue(control<QComboBox>(IdBank), FirmwareBankTable, s.SelectedBank, 0, "Command!!!");
}

bool FW_Firmware::ReadImageFile(std::vector<uint8_t>& bytes) const {
    return ReadFirmwareFile(moduleState().ImageFile, bytes);
}

// States are tried in order: no path, unreadable, trailer accepted (ReadImageTrailer returns 1),
// image without firmware, else invalid. Only Valid shows the image's name and version; Invalid
// shows NotValid and the other three NotAvailable.
void FW_Firmware::InspectImageFile() {
    auto* version = control<QLineEdit>(IdImageVersion);
    std::vector<uint8_t> bytes;
    if (moduleState().ImageFile.empty()) {
        fileState_ = ImageFileState::NoPath;
    } else if (!ReadImageFile(bytes)) {
        fileState_ = ImageFileState::Missing;
    } else {
        // Zeroed, so the name is terminated as long as ReadImageTrailer writes at most sixteen
        // characters.
        char name[17] = {};
        uint8_t v[4] = {};
        if (ReadImageTrailer(bytes.size(), bytes.data(), name, v) == 1) {
            fileState_ = ImageFileState::Valid;
            if (version) version->setText(QString::fromLatin1(ImageVersionText(name, v).c_str()));
        } else if (CheckFirmwareImage(bytes.size(), bytes.data()) == FirmwareImageCheck::NoFirmware) {
            fileState_ = ImageFileState::NoFirmware;
        } else {
            fileState_ = ImageFileState::Invalid;
        }
    }
    if (version && fileState_ == ImageFileState::Invalid) version->setText(QString::fromLatin1(NotValid));
    if (version && fileState_ != ImageFileState::Valid && fileState_ != ImageFileState::Invalid)
        version->setText(QString::fromLatin1(NotAvailable));
    // Reapplies the control rules for the new file state without changing whether the dialog is
    // busy.
    SetBusy(busy_);
}

// busy_ is stored so that later calls re-deriving enablement, such as InspectImageFile and
// ControlsToSettings, use the same value.
void FW_Firmware::SetBusy(bool busy) {
    busy_ = busy;
    const uint8_t bank = moduleState().SelectedBank;
    for (int id : LockedControls) {
        if (QWidget* w = controlWidget(id)) w->setEnabled(FirmwareControlEnabled(id, busy, fileState_, bank));
    }
}

void FW_Firmware::SetGauge(unsigned percent) {
    if (auto* gauge = control<QProgressBar>(IdGauge)) gauge->setValue(static_cast<int>(percent));
}

void FW_Firmware::ShowFirmwareStatus(uint8_t status) {
    ShowStatus(QString::fromUtf8(FirmwareStatusText(status)));
}

// Keeps at most length bytes as hex in the Data key; a length beyond the payload is cut to the
// payload's size.
void FW_Firmware::RememberRequest(std::span<const uint8_t> payload, size_t length) {
    moduleState().Data = hexText(payload.first(std::min(payload.size(), length)));
}

void FW_Firmware::WentOffLine() {
    // Nothing will answer: the controls are the operator's again.
    SetBusy(false);
}

// Both failure paths free the controls themselves, so a caller getting false only stops its chain;
// true means the request is queued and its answer will reach EvConnectionEvent.
bool FW_Firmware::PostStep(uint32_t command, std::span<const uint8_t> payload, size_t length) {
    if (offLine()) {
        // A step that cannot go out leaves the controls free and says why.
        ShowWhyOffLine();
        SetBusy(false);
        return false;
    }
    if (PostExpected(command, payload, length)) return true;
    XH_LOG(0, command, CannotInsert);
    // A run that cannot go on says so and gives the controls back.
    ShowStatus(QString::fromLatin1(QueueFullText));
    SetBusy(false);
    return false;
}

// refresh_ 5 makes the first "Get Active Bank" answer ask for the version, whose answer asks for
// the active bank again to show its state.
void FW_Firmware::RefreshBank() {
    refresh_ = 5;
    PostStep(DC::GetActiveBank, {}, 0);
}

// The shown version belongs to the old bank, so the controls lock and the refresh chain runs for
// the new one.
void FW_Firmware::CbnSelChangeBank() {
    OperatorActs();
    ControlsToSettings();
    SetBusy(true);
    RefreshBank();
}

void FW_Firmware::CmBrowse() {
    OperatorActs();
    ControlsToSettings();
    const FilePicker& picker = filePicker();
    const QString current = PathText(moduleState().ImageFile);
    // A replaced picker wins over the Qt dialog; nothing chosen leaves the path and the settings
    // as they were.
    const std::optional<QString> chosen = picker ? picker(this, current) : pickWithQt(this, current);
    if (chosen) {
        if (auto* path = control<QLineEdit>(IdPath)) path->setText(*chosen);
        ControlsToSettings();
        // A new name is for an upload, which creates the file where it may.
        const std::string& name = moduleState().ImageFile;
        std::vector<uint8_t> bytes;
        std::error_code error;
        // exists with an error_code does not throw and reports false on error; such a name then
        // counts as new only if its directory can be written. Any other name must be readable or
        // the operator is warned, though it stays selected.
        const bool newFile = !std::filesystem::exists(name, error) && directoryWritable(name);
        if (!newFile && !ReadImageFile(bytes)) ShowMessageBox(this, CannotOpen, Warning);
    }
    // Takes the final path into the settings and re-inspects the file, whether or not one was
    // chosen.
    ControlsToSettings();
    SettingsToControls();
}

void FW_Firmware::CmSelectBank() {
    OperatorActs();
    ControlsToSettings();
    const uint8_t bank = moduleState().SelectedBank;
    if (bank == FirmwareBank0) {
        // "Boot" restarts the logger and ends the connection.
        if (ShowMessageBox(this, "Restart the logger now? The connection ends with the restart.", " Boot ",
                           MessageButtons::OkCancel, MessageIcon::Question) != IDOK)
            return;
        SetBusy(true);
        moduleState().Command = DC::Boot;
        // EvConnectionEvent does not act on Boot's answer, so the controls stay locked until
        // something else, such as WentOffLine, frees them.
        PostStep(DC::Boot, {}, 0);
        return;
    }
    SetBusy(true);
    moduleState().Command = DC::SetActiveBank;
    const uint8_t number = bank;
    // The answer goes to the SetActiveBank case, which sets refresh_ to 1 and asks for the
    // version, so the chain skips the first "Get Active Bank" of RefreshBank.
    PostStep(DC::SetActiveBank, std::span(&number, 1), 1);
}

void FW_Firmware::CmDownload() {
    OperatorActs();
    ControlsToSettings();
    std::vector<uint8_t> image;
    if (!ReadImageFile(image)) {
        ShowMessageBox(this, CannotOpen, Warning);
        return;
    }
    // Only an image that passes the check goes out, and every block from this copy.
    if (const FirmwareImageCheck check = CheckFirmwareImage(image.size(), image.data());
        check != FirmwareImageCheck::Valid) {
        // The file is then re-inspected so its state and the controls match what this check found.
        ShowMessageBox(this, check == FirmwareImageCheck::NoFirmware ? NotAvailable : NotValid, Warning);
        InspectImageFile();
        return;
    }
    const uint8_t bank = moduleState().SelectedBank;
    // The banks share program memory: asked by address, not by the bank's own state.
    if (const auto question = FirmwareDownloadQuestion(bank, bankStatus_)) {
        if (ShowMessageBox(this, *question, " Download ", MessageButtons::OkCancel, MessageIcon::Question) !=
            IDOK)
            return;
    }
    // startDownload copies the image; Command is recorded for the settings before the first block
    // goes out.
    transfer_.startDownload(bank, image);
    moduleState().Command = DC::DownloadProgramBlock;
    StartTransfer();
}

void FW_Firmware::CmUpload() {
    OperatorActs();
    ControlsToSettings();
    const std::string& path = moduleState().ImageFile;
    // The file is written whole at the end; see now that it can be.
    if (path.empty() || !directoryWritable(path)) {
        ShowMessageBox(this, CannotOpen, Warning);
        return;
    }
    // The transfer collects the blocks in memory; OnTransferAnswer writes the file only after the
    // last one is answered.
    transfer_.startUpload(moduleState().SelectedBank);
    moduleState().Command = DC::UploadProgramBlock;
    StartTransfer();
}

void FW_Firmware::CmVerify() {
    OperatorActs();
    ControlsToSettings();
    std::vector<uint8_t> file;
    if (!ReadImageFile(file)) {
        ShowMessageBox(this, CannotOpen, Warning);
        return;
    }
    transfer_.startVerify(moduleState().SelectedBank, std::move(file));
    // A verify reads the bank back with upload requests and compares each block with the file, so
    // the upload's code is recorded.
    moduleState().Command = DC::UploadProgramBlock;
    StartTransfer();
}

void FW_Firmware::CmCrc() {
    OperatorActs();
    ControlsToSettings();
    SetBusy(true);
    moduleState().Command = DC::GetFirmwareChecksum;
    const uint8_t selector = FirmwareBankSelector(moduleState().SelectedBank);
    // The GetFirmwareChecksum case handles the answer: any nonzero byte among the first two is
    // shown as a verify error.
    PostStep(DC::GetFirmwareChecksum, std::span(&selector, 1), 1);
}

// Only the first block is posted here; each accepted answer posts the next, so one block request
// is out at a time.
void FW_Firmware::StartTransfer() {
    SetBusy(true);
    SetGauge(0);
    SendKeepAlive();
    PostNextBlock();
}

bool FW_Firmware::PostNextBlock() {
    uint32_t code = 0;
    // Two address bytes followed by one block; nextRequest fills the part it uses and reports its
    // length.
    std::array<uint8_t, 66> payload{};
    size_t length = 0;
    if (!transfer_.nextRequest(code, payload, length)) return false;
    // Recorded before posting, so Data holds the request even when posting fails; in that case
    // PostStep has already freed the controls.
    RememberRequest(payload, length);
    if (!PostStep(code, payload, length)) return false;
    SetGauge(transfer_.percent());
    return true;
}

void FW_Firmware::OnTransferAnswer(const Answer& answer) {
    // A rejected block ends the transfer; EndTransfer may start a bank refresh, and failureHeld_
    // keeps that refresh's answers from replacing this status.
    if (!answer.accepted()) {
        EndTransfer();
        ShowFirmwareStatus(answer.status);
        failureHeld_ = true;
        return;
    }
    SendKeepAlive();
    // For upload and verify the block is processed and kept or compared; a verify difference marks
    // the transfer finished and falls through below.
    transfer_.takeAnswer(answer.data.data());
    if (!transfer_.finished()) {
        PostNextBlock();
        SetGauge(transfer_.percent());
        ShowFirmwareStatus(AnswerOk);
        return;
    }
    // Every block answered, or a verify difference.
    SetGauge(transfer_.percent());
    // A failed file write gives AnswerDeviceError; a verify difference gives AnswerVerifyError,
    // and only a verify sets it, so the two never meet.
    uint8_t status = AnswerOk;
    if (transfer_.kind() == FirmwareTransfer::Kind::Upload) {
        const auto& bytes = transfer_.uploaded();
        // Written whole and renamed into place, so a failed upload leaves the old file.
        if (!atomicWriteFile(moduleState().ImageFile,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
            ShowMessageBox(this, CannotOpen, Warning);
            status = AnswerDeviceError;
        }
    }
    if (transfer_.verifyFailed()) status = AnswerVerifyError;
    EndTransfer();
    ShowFirmwareStatus(status);
    failureHeld_ = status != AnswerOk;
}

// After a download the bank's content has changed, so its version and state are fetched again;
// after an upload or a verify the file is re-inspected, since an upload may have written it.
void FW_Firmware::EndTransfer() {
    transfer_.stop();
    SetBusy(false);
    if (transfer_.kind() == FirmwareTransfer::Kind::Download) {
        RefreshBank();
    } else {
        SettingsToControls();
    }
}

void FW_Firmware::ClearBankVersion() {
    // Neither the version nor "( Active )" of the bank shown before belongs to the one asked for.
    if (auto* edit = control<QLineEdit>(IdBankVersion)) edit->clear();
}

void FW_Firmware::EvConnectionEvent(uint32_t code, JobNumber jobNumber) {
    // Fetched by the event's own number, so no slot is left behind; only the
    // awaited job's answer moves the dialog on.
    const Answer a = FetchAnswer(jobNumber);
    // Answers that were not awaited are dropped before any state changes.
    if (!a.expected) return;
    const bool accepted = a.accepted() && a.dataValid;
    switch (code) {
        case DC::DownloadProgramBlock:
        case DC::UploadProgramBlock:
            // Block answers arriving with no transfer, or after it finished, are ignored.
            if (transfer_.kind() == FirmwareTransfer::Kind::None || transfer_.finished()) return;
            OnTransferAnswer(a);
            return;
        case DC::GetActiveBank:
            if (!accepted) {
                // The bank stays unknown; the file and the bank list stay usable.
                ClearBankVersion();
                SetBusy(false);
            } else {
                SendKeepAlive();
                // Kept for the question the next download asks.
                bankStatus_ = a.data[0];
                // RefreshBank trace: with refresh_ 5 this answer sets it to 1 and asks for the
                // version; the version answer asks "Get Active Bank" again, and that answer
                // appends the bank state, for example " ( Active )", to the version text and frees
                // the controls.
                if (refresh_ == 5) {
                    refresh_ = 1;
                    const uint8_t selector = FirmwareBankSelector(moduleState().SelectedBank);
                    PostStep(DC::GetFirmwareVersion, std::span(&selector, 1), 1);
                } else if (auto* edit = control<QLineEdit>(IdBankVersion)) {
                    edit->setText(edit->text() +
                                  QString::fromLatin1(BankStatusText(moduleState().SelectedBank, a.data[0])));
                    SetBusy(false);
                } else {
                    SetBusy(false);
                }
            }
            break;
        case DC::GetFirmwareVersion:
            if (!accepted) {
                ClearBankVersion();
                SetBusy(false);
            } else {
                SendKeepAlive();
                if (auto* edit = control<QLineEdit>(IdBankVersion))
                    edit->setText(QString::fromLatin1(BankVersionText(a.data.data()).c_str()));
                // This second query lands in the branch that appends the state, since refresh_ is
                // already 1.
                PostStep(DC::GetActiveBank, {}, 0);
            }
            break;
        case DC::SetActiveBank:
            if (!accepted) {
                SetBusy(false);
            } else {
                SendKeepAlive();
                const uint8_t selector = FirmwareBankSelector(moduleState().SelectedBank);
                refresh_ = 1;
                PostStep(DC::GetFirmwareVersion, std::span(&selector, 1), 1);
            }
            break;
        case DC::GetFirmwareChecksum: {
            uint8_t status = a.status;
            if (accepted) {
                SendKeepAlive();
                // Two zero bytes pass; anything else is shown as a verify error even though the
                // logger accepted the request.
                if (a.data[0] != 0 || a.data[1] != 0) status = AnswerVerifyError;
            }
            SetBusy(false);
            ShowFirmwareStatus(status);
            return;
        }
        default:
            // "Boot" and anything else: no answer to act on.
            return;
    }
    // Reached by the three bank cases only; while a transfer failure is held, its text stays in
    // the status line.
    if (!failureHeld_) ShowFirmwareStatus(a.status);
}

// Settings are saved only on OK; a failed write keeps the dialog open and flushes nothing.
void FW_Firmware::CmOk() {
    ControlsToSettings();
    if (!WriteSettings()) return;
    FlushIniCache();
    CloseTelling(IDOK);
}

// Closes without writing the settings, though the static ModuleState still holds what this opening
// changed.
void FW_Firmware::CmCancel() {
    CloseTelling(IDCANCEL);
}

void FW_Firmware::CloseTelling(int result) {
    // cut is read before the transfer is stopped.
    const bool cut = transfer_.running() && transfer_.kind() == FirmwareTransfer::Kind::Download;
    // Closed first: no further block goes out while the box is shown.
    CloseWindow(result);
    transfer_.stop();
    if (cut) ShowMessageBox(parentWidget(), DownloadBrokenOffText(transfer_.bank()), Warning);
}

}  // namespace tavrel
