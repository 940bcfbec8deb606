#include "dialogs/PIC_Test.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

#include "comm/DeviceCommand.h"
#include "dialogs/CommandTestRules.h"
#include "dialogs/SettingsDialog.h"
#include "monitor/Settings.h"
#include "platform/XH.h"
#include "resources/DialogsService.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"
#include "widgets/SecretEdit.h"

namespace tavrel {

namespace {

enum : int {
    IdSend = 3,
    IdCommand = 101,
    IdData = 103,
    IdStatus = 104,
};

constexpr THelpContext HelpContexts[] = {
    {11550, 0, IdData}, {11552, 0, IdStatus}, {11555, 0, IdSend},
    {63, 0, IdCommand}, {11513, 0, 1},        {11514, 0, 2},
};

constexpr size_t DataLimit = 511;

}  // namespace

PIC_Test::ModuleState& PIC_Test::moduleState() {
    static ModuleState state;
    return state;
}

PIC_Test::PIC_Test(QWidget* parent, ReadData& engine, ConnectionEventSink* view)
    : DeviceDialog(parent, engine, PicTestDialogResource(), view) {}

void PIC_Test::SetupWindow() {
    registerHelpContexts(HelpContexts);
    setStatusControl(IdStatus);
    onCommand(IdSend, [this] { CmSend(); });
    if (auto* data = control<QLineEdit>(IdData)) {
        data->setMaxLength(static_cast<int>(DataLimit));
        GuardSecretEdit(data, false);
    }
    FillCommandList();
    ReadSettings();
    SettingsToControls();
    // Every change of the row, by mouse, keys or wheel, decides the mask at once.
    if (auto* combo = control<QComboBox>(IdCommand)) {
        connect(combo, &QComboBox::currentIndexChanged, this, [this](int) { CbnSelChangeCommand(); });
    }
    // Timer, PollState 0 and the engine attached last, as the dialog is ready.
    DeviceDialog::SetupWindow();
}

void PIC_Test::FillCommandList() {
    auto* combo = control<QComboBox>(IdCommand);
    if (!combo) return;
    combo->clear();
    combo->setFocus();
    FillOptionCombo(combo, DeviceCommandList);
}

void PIC_Test::ReadSettings() {
    const IniSection ini = TavrelIniSection("COM");
    ModuleState& s = moduleState();
    s.Command = ini.getInt("Command", 0);
    s.Data = ini.getString("Data", "", DataLimit + 1);
}

bool PIC_Test::WriteSettings() {
    const ModuleState& s = moduleState();
    // A typed password is not kept in the settings file.
    const IniKeyValue keys[] = {{"Command", std::to_string(s.Command)},
                                {"Data", CommandTestDataIsSecret(s.Command) ? std::string() : s.Data}};
    return WriteSettingsKeys(this, "COM", {}, keys);
}

void PIC_Test::ControlsToSettings() {
    ModuleState& s = moduleState();
    if (const auto value = SelectedOptionValue(control<QComboBox>(IdCommand), DeviceCommandList))
        s.Command = *value;
    if (auto* data = control<QLineEdit>(IdData))
        s.Data = data->text().left(DataLimit).toLatin1().toStdString();
}

void PIC_Test::SettingsToControls() {
    const ModuleState& s = moduleState();
    if (auto* data = control<QLineEdit>(IdData)) data->setText(QString::fromLatin1(s.Data.c_str()));
    ShowStatus(QStringLiteral("0"));
    SelectOptionValue(control<QComboBox>(IdCommand), DeviceCommandList, s.Command, 0, "Command!!!");
    MaskDataForCommand();
}

void PIC_Test::MaskDataForCommand() {
    if (auto* data = control<QLineEdit>(IdData))
        SetSecretMasked(data, CommandTestDataIsSecret(moduleState().Command));
}

void PIC_Test::CbnSelChangeCommand() {
    const uint32_t before = moduleState().Command;
    ControlsToSettings();
    // A password or PIN belongs to the command it was typed or read for; shown
    // under another one it would be in clear.
    if (CommandTestDataIsSecret(before) && moduleState().Command != before) {
        moduleState().Data.clear();
        ClearSecretEdit(control<QLineEdit>(IdData));
    }
    MaskDataForCommand();
}

void PIC_Test::CmSend() {
    ControlsToSettings();
    ModuleState& s = moduleState();
    const CommandTestPayload payload = BuildCommandTestPayload(s.Command, s.Data);
    if (!payload.ok) {
        // Nothing is sent; the status line says what the text lacks.
        ShowStatus(QString::fromLatin1(payload.error.c_str()));
        // A reason longer than the field is read from its start.
        if (auto* status = control<QLineEdit>(IdStatus)) status->setCursorPosition(0);
        return;
    }
    if (const char* question = CommandTestConfirmation(s.Command)) {
        const char* name = DeviceCommandName(s.Command);
        if (ShowMessageBox(this, question, std::string(" ") + name + " ", MessageButtons::OkCancel,
                           MessageIcon::Question) != IDOK)
            return;
    }
    if (noticeJob_) {
        FetchAnswer(*noticeJob_);
        noticeJob_.reset();
    }
    JobNumber job = 0;
    if (!PostJob(s.Command, payload.bytes, &job)) {
        if (!offLine()) XH_LOG(0, s.Command, "Can not insert Command!!!");
        ShowNotPosted();
        return;
    }
    setExpectedJob(job);
    lastJob_ = job;
    if (s.Command < CE_CommandFirst) noticeJob_ = job;
}

void PIC_Test::EvConnectionEvent(uint32_t code, JobNumber jobNumber) {
    // Fetched by the event's own number, which frees that job's slot; only the
    // last request's answer is shown.
    const Answer a = FetchAnswer(jobNumber);
    if (!lastJob_ || jobNumber != *lastJob_) return;
    if (a.status == AnswerOk && a.dataValid) {
        // Keeps the view from hanging up the line while the operator works here.
        SendKeepAlive();
        // A password or PIN answered after another command was chosen would show in clear.
        const bool mayShow = !CommandTestDataIsSecret(code) || CommandTestDataIsSecret(moduleState().Command);
        if (const auto text = DecodeCommandTestAnswer(code, a.data.data()); text && mayShow) {
            if (auto* data = control<QLineEdit>(IdData)) data->setText(QString::fromLatin1(text->c_str()));
        }
    }
    ShowStatus(QString::fromUtf8(CommandTestStatusText(a.status)));
}

void PIC_Test::ForgetSecretData() {
    if (CommandTestDataIsSecret(moduleState().Command)) moduleState().Data.clear();
}

void PIC_Test::CmOk() {
    ControlsToSettings();
    if (!WriteSettings()) return;
    FlushIniCache();
    ForgetSecretData();
    CloseWindow(IDOK);
}

void PIC_Test::CmCancel() {
    ForgetSecretData();
    CloseWindow(IDCANCEL);
}

}  // namespace tavrel
