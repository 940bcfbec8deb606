/*
 * Reads and calibrates a windvane through the logger. After the login, each vane answer queues the
 * next read or sample, so the fields keep refreshing until an answer fails. The static module
 * state keeps the serial number, the calibration values and the pending flags across openings. A
 * write checks the edits into that state, then sends one telegram per accepted answer: first the
 * serial number, then the first pair, then the second. The serial edit's modified flag marks a
 * number the operator changed and the vane does not yet hold.
 */
#include "dialogs/ORVI_Windvane.h"

#include <QLineEdit>
#include <QPushButton>

#include "comm/DeviceCommand.h"
#include "comm/WindvaneTelegram.h"
#include "dialogs/HebBlock.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/WindvaneRules.h"
#include "monitor/Settings.h"
#include "platform/XH.h"
#include "resources/ServiceDialogs.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

constexpr int StatusEdit = 102;
constexpr int WriteButton = 141;
constexpr int SerialEdit = 138;
constexpr int Min0Edit = 134, Max0Edit = 135, Min1Edit = 136, Max1Edit = 137;
constexpr int Min0Shown = 115, Max0Shown = 116, Min1Shown = 119, Max1Shown = 121;
constexpr int VaneSerialShown = 112;
// CmAssumeVane copies at most this many characters of each shown value.
constexpr int AssumedLength = 9;
constexpr const char* Section = "Windvane";
constexpr size_t GuardTextLimit = 32;
constexpr uint16_t kComponent = 107;
constexpr const char* GuardNotValidText = "Write guard not valid: [Windvane] WriteGuard!!!";
// Write that sends nothing says so, in place of an earlier answer's status.
constexpr const char* NothingToWriteText = "Nothing to write!!!";
constexpr const char* WriteCancelledText = "Nothing written!!!";

constexpr THelpContext HelpContexts[] = {
    {136, 0, 110}, {137, 0, 113}, {138, 0, 111}, {139, 0, 112}, {140, 0, 114}, {141, 0, 127},
    {142, 0, 109}, {127, 0, 117}, {128, 0, 115}, {129, 0, 119}, {130, 0, 116}, {131, 0, 121},
    {132, 0, 138}, {133, 0, 134}, {134, 0, 136}, {135, 0, 135}, {125, 0, 137}, {144, 0, 102},
    {11513, 0, 1}, {11514, 0, 2}, {126, 0, 142}, {145, 0, 141},
};

}  // namespace

// A function-local static: every dialog instance shares it, and it outlives each closing.
ORVI_Windvane::ModuleState& ORVI_Windvane::module() {
    static ModuleState state;
    return state;
}

ORVI_Windvane::ORVI_Windvane(QWidget* parent, ReadData& engine, ConnectionEventSink* view)
    : DeviceDialog(parent, engine, WindvaneDialogResource(), view) {
    setStatusControl(StatusEdit);
}

void ORVI_Windvane::SetupWindow() {
    registerHelpContexts(HelpContexts);
    // Each opening starts with plain reads. Write stays disabled until a sampling run ends.
    module().sampling = false;
    setWriteEnabled(false);
    ReadSettings();
    SettingsToControls();
    onCommand(142, [this] { CmReadVane(); });
    onCommand(141, [this] { CmWriteVane(); });
    onCommand(140, [this] { CmSampleVane(); });
    onCommand(139, [this] { CmAssumeVane(); });
    DeviceDialog::SetupWindow();
    if (!StartServiceLogin()) ShowNotPosted();
}

void ORVI_Windvane::setWriteEnabled(bool enabled) {
    if (auto* b = control<QPushButton>(WriteButton)) b->setEnabled(enabled);
}

void ORVI_Windvane::ReadSettings() {
    const IniSection section = TavrelIniSection(Section);
    // Without a stored guard, the default guard's text is parsed. A text that does not parse
    // leaves guard_ empty, and every write is then refused.
    module().serialNumber = section.getInt("SerialNumber", 0);
    // A number saved by OK without Write is still the operator's change.
    serialUnwritten_ = section.getInt("SerialPending", 0) != 0;
    guard_ = ParseWindvaneGuard(
        section.getString(WindvaneGuardKey, WindvaneGuardText(DefaultWindvaneWriteGuard), GuardTextLimit));
    if (!guard_) XH_LOG(kComponent, 0, "Can not read Windvane WriteGuard!!!");
}

bool ORVI_Windvane::WriteSettings() {
    const QLineEdit* serial = control<QLineEdit>(SerialEdit);
    // A non-empty edit the operator changed is saved as pending, so that the next opening's
    // SettingsToControls marks it modified again.
    const bool pending = serial && !serial->text().isEmpty() && serial->isModified();
    const IniKeyValue keys[] = {{"SerialNumber", std::to_string(module().serialNumber)},
                                {"SerialPending", pending ? "1" : "0"}};
    return WriteSettingsKeys(this, Section, {}, keys);
}

void ORVI_Windvane::SettingsToControls() {
    // Shown, not typed: it is not pending until the operator changes it, unless
    // it was saved unwritten.
    auto* serial = control<QLineEdit>(SerialEdit);
    serial->setText(QString::number(module().serialNumber));
    serial->setModified(serialUnwritten_);
}

bool ORVI_Windvane::SerialToSettings() {
    const QString serial = control<QLineEdit>(SerialEdit)->text();
    // An empty edit keeps the stored number and counts as success.
    if (serial.isEmpty()) return true;
    // The vane holds 16 bits: a larger number is refused, not cut.
    const auto v = ParseFieldNumber(serial.toStdString(), 0xFFFF);
    // For example, "70000" exceeds 0xFFFF and is refused, and the stored number stays unchanged.
    if (v) module().serialNumber = *v;
    return v.has_value();
}

std::vector<std::string> ORVI_Windvane::ControlsToSettings() {
    ModuleState& s = module();
    std::vector<std::string> refused;
    auto* serial = control<QLineEdit>(SerialEdit);
    // The flags are cleared first, so only this call's edits count as pending.
    s.serialPending = false;
    if (!SerialToSettings())
        refused.emplace_back("Serial Number");
    else
        s.serialPending = !serial->text().isEmpty() && serial->isModified();
    s.firstPairPending = false;
    s.secondPairPending = false;
    // Typing either edit of a pair makes the whole pair pending; the other value comes from its
    // shown field. For example, MIN0 typed as 12 with MAX0 empty and shown as "200" writes the
    // pair (12, 200).
    auto take = [&](int edit, int shown, const char* name, uint8_t& value, bool& pending) {
        const QString text = control<QLineEdit>(edit)->text();
        if (text.isEmpty()) {
            // "n.a." and other non-numbers give 0.
            value = static_cast<uint8_t>(
                ParseFieldNumber(control<QLineEdit>(shown)->text().toStdString(), 0xFF).value_or(0));
            return;
        }
        if (auto v = ParseFieldNumber(text.toStdString(), 0xFF)) {
            value = static_cast<uint8_t>(*v);
            pending = true;
        } else {
            refused.emplace_back(name);
        }
    };
    take(Min0Edit, Min0Shown, "MIN0", s.min0, s.firstPairPending);
    take(Max0Edit, Max0Shown, "MAX0", s.max0, s.firstPairPending);
    take(Min1Edit, Min1Shown, "MIN1", s.min1, s.secondPairPending);
    take(Max1Edit, Max1Shown, "MAX1", s.max1, s.secondPairPending);
    return refused;
}

// A failed post is reported in the status field; the caller only learns false.
bool ORVI_Windvane::queue(uint32_t command, std::span<const uint8_t> payload) {
    if (PostExpected(command, payload)) return true;
    ShowNotPosted();
    return false;
}

// Range errors keep the dialog open, and so does a failed settings write.
void ORVI_Windvane::CmOk() {
    // OK keeps the serial number only; the calibration edits are the Write button's.
    if (!SerialToSettings()) {
        ShowStatus(QString::fromLatin1(OutOfRangeText({"Serial Number"}).c_str()));
        return;
    }
    if (!WriteSettings()) return;
    DeviceDialog::CmOk();
}

void ORVI_Windvane::CmReadVane() {
    setWriteEnabled(false);
    module().sampling = false;
    // Read and Sample differ only in the sampling flag; the next vane answer uses it to choose
    // which command to queue again.
    queue(DC::ReadWindvane);
}

void ORVI_Windvane::CmSampleVane() {
    setWriteEnabled(false);
    module().sampling = true;
    queue(DC::ReadWindvane);
}

void ORVI_Windvane::CmAssumeVane() {
    const std::pair<int, int> copies[] = {
        {Min0Shown, Min0Edit}, {Min1Shown, Min1Edit}, {Max0Shown, Max0Edit}, {Max1Shown, Max1Edit}};
    for (auto [from, to] : copies)
        control<QLineEdit>(to)->setText(control<QLineEdit>(from)->text().left(AssumedLength));
}

void ORVI_Windvane::CmWriteVane() {
    // The checks run in order: range first, then guard, then the serial confirmation, then whether
    // anything is pending. Each failing check leaves a status text and sends nothing.
    const std::vector<std::string> refused = ControlsToSettings();
    if (!refused.empty()) {
        ShowStatus(QString::fromLatin1(OutOfRangeText(refused).c_str()));
        return;
    }
    if (!guard_) {
        ShowStatus(QString::fromLatin1(GuardNotValidText));
        return;
    }
    ModuleState& s = module();
    if (s.serialPending) {
        // Overwrites the vane's own number for good.
        const std::string question = "Write the serial number " + std::to_string(s.serialNumber) +
                                     " into the windvane? It reports the serial number " +
                                     control<QLineEdit>(VaneSerialShown)->text().toStdString() + ".";
        if (ShowMessageBox(this, question, " Write Windvane ", MessageButtons::OkCancel,
                           MessageIcon::Question) != IDOK) {
            ShowStatus(QString::fromLatin1(WriteCancelledText));
            return;
        }
    }
    if (!s.serialPending && !s.firstPairPending && !s.secondPairPending) {
        ShowStatus(QString::fromLatin1(NothingToWriteText));
        return;
    }
    sendNextPending();
}

bool ORVI_Windvane::sendNextPending() {
    ModuleState& s = module();
    WindvaneTelegram t;
    // The flag is cleared before anything is queued, so it marks only a serial telegram.
    serialInFlight_ = false;
    if (!guard_) return false;
    if (s.serialPending) {
        // Each pending flag is cleared before its telegram is queued, so a failed post does not
        // send that item again.
        s.serialPending = false;
        serialInFlight_ = true;
        t = BuildWindvaneSerialWrite(s.serialNumber, *guard_);
    } else if (s.firstPairPending) {
        s.firstPairPending = false;
        t = BuildWindvaneWrite(WindvaneWriteKind::FirstPair, s.min0, s.max0, *guard_);
    } else if (s.secondPairPending) {
        s.secondPairPending = false;
        t = BuildWindvaneWrite(WindvaneWriteKind::SecondPair, s.min1, s.max1, *guard_);
    } else {
        return false;
    }
    return queue(DC::WriteWindvane, t);
}

void ORVI_Windvane::EvConnectionEvent(uint32_t code, JobNumber jobNumber) {
    switch (code) {
        case DC::LoginUserID:
        case DC::LoginPassword: {
            Answer a;
            const LoginStep step = OnLoginAnswer(code, jobNumber, &a);
            if (step == LoginStep::Failed) {
                a.accepted() ? ShowNotPosted() : ShowFailure(a);
                return;
            }
            ShowDeviceStatus(a.status);
            if (step == LoginStep::LoggedIn) queue(DC::ReadWindvane);
            return;
        }
        case DC::ReadWindvane:
        case DC::SampleWindvane:
            onVaneAnswer(jobNumber);
            return;
        case DC::WriteWindvane: {
            const Answer a = FetchAnswer(jobNumber);
            // A refused write ends the chain. The remaining pending flags are rebuilt by the next
            // Write's ControlsToSettings.
            if (!a.accepted()) {
                ShowFailure(a);
                return;
            }
            SendKeepAlive();
            ShowDeviceStatus(a.status);
            // Written: the number is no longer the operator's change.
            if (serialInFlight_) control<QLineEdit>(SerialEdit)->setModified(false);
            // Queues the next pending item; when nothing is left, the chain ends here.
            sendNextPending();
            return;
        }
        default:
            // Answers to other commands are fetched only to discard them.
            FetchAnswer(jobNumber);
            return;
    }
}

void ORVI_Windvane::onVaneAnswer(JobNumber jobNumber) {
    const Answer a = FetchAnswer(jobNumber);
    if (!a.accepted() || !a.dataValid) {
        // A failed answer is not queued again, which stops the read loop.
        ShowFailure(a);
        return;
    }
    // The view would hang the line up after 120 s of reading without it.
    SendKeepAlive();
    ModuleState& s = module();
    const std::optional<VaneDisplay> shown = FormatVaneAnswer(a.data.data(), s.sampling);
    ShowDeviceStatus(a.status);
    if (!shown) {
        // The end of a sampling run.
        setWriteEnabled(true);
        return;
    }
    for (size_t i = 0; i < VaneFieldCount; ++i)
        control<QLineEdit>(VaneFieldControls[i])->setText(QString::fromLatin1((*shown)[i].c_str()));
    // The vane holds the number to write (a write whose answer was no longer
    // awaited reached it, or it had it): nothing left to write.
    auto* serial = control<QLineEdit>(SerialEdit);
    const auto reported = ParseFieldNumber((*shown)[VaneSerialNumber], 0xFFFF);
    if (serial->isModified() && reported &&
        ParseFieldNumber(serial->text().toStdString(), 0xFFFF) == reported)
        serial->setModified(false);
    // Queuing the next request from each answer keeps exactly one vane request in flight.
    queue(s.sampling ? DC::SampleWindvane : DC::ReadWindvane);
}

}  // namespace tavrel
