#include "dialogs/DeviceDialog.h"

#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "comm/DeviceCommand.h"
#include "monitor/LineOwner.h"
#include "monitor/Sequencer.h"
#include "monitor/Settings.h"
#include "platform/Clock.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

bool isLineEvent(uint32_t code) {
    return code >= CE_LineModemReady && code <= CE_LineDirectLogger;
}

// Overwrites a credential's copy before it goes, so it lingers nowhere.
void wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

}  // namespace

DeviceDialog::DeviceDialog(QWidget* parent, ReadData& engine, const DialogResource& resource,
                           ConnectionEventSink* view)
    : TavrelDialog(parent, resource), engine_(engine), view_(view) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("timer%1").arg(TimerId));
    timer_->setInterval(TimerPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] { EvTimer(); });
}

DeviceDialog::~DeviceDialog() {
    timer_->stop();
    // A dialog destroyed without closing must not stay the engine's receiver.
    releaseEngine();
}

const char* DeviceDialog::DeviceStatusText(AnswerStatus status) {
    switch (status) {
        case AnswerOk:
            return "Success!!!";
        case AnswerParameterOutOfRange:
            return "Parameter out of range!!!";
        case AnswerI2cBusError:
            return "I\xC2\xB2"
                   "C-Bus Error!!!";
        case AnswerLoginError:
            return "Login Error!!!";
        case AnswerAccessDenied:
            return "Access denied!!!";
        case AnswerLengthOutOfRange:
            return "Response length is out of range!!!";
        case AnswerTimeout:
            return "Telegram Timeout Error!!!";
        default:
            return "Unknown Error!!!";
    }
}

void DeviceDialog::SetupWindow() {
    TavrelDialog::SetupWindow();
    timer_->start();
    pollState_ = PollIdle;
    loggedIn_ = false;
    offLine_ = false;
    // The call the view dialled or kept for this dialog; a later one is not its own.
    callNumber_ = line_ ? line_->callNumber() : 0;
    if (!holdsEngine_) {
        previousReceiver_ = engine_.receiver();
        holdsEngine_ = true;
    }
    // Also empties the job table: the view's outstanding jobs are not ours.
    engine_.AttachWindow(this);
    followTheRecord();
}

const char* DeviceDialog::whyOffLine() const {
    if (!line_) return keepOffCall_ ? OtherLoggerText : nullptr;
    const std::optional<CallRecord>& call = line_->call();
    if (!call) return line_->cableOnPort() ? DirectCableText : NoCallText;
    if (call->began == CallBegan::CableDump) return DirectCableText;
    if (keepOffCall_ || call->number != callNumber_) return OtherLoggerText;
    // A modem in its command mode takes nothing but AT commands.
    if (!line_->callInDataMode()) return NoCallText;
    return nullptr;
}

void DeviceDialog::followTheRecord() {
    const char* why = whyOffLine();
    if (why && (!offLine_ || why != offLineText_)) goOffLine(why);
}

void DeviceDialog::setStatusControl(int id) {
    statusControl_ = id;
    ShowWhyOffLine();
}

void DeviceDialog::ShowNotPosted() {
    if (offLine_)
        ShowWhyOffLine();
    else
        ShowStatus(QString::fromLatin1(QueueFullText));
}

void DeviceDialog::ShowWhyOffLine() {
    if (offLine_ && offLineText_) ShowStatus(QString::fromLatin1(offLineText_));
}

void DeviceDialog::KeepOffTheCall() {
    keepOffCall_ = true;
}

void DeviceDialog::goOffLine(const char* why) {
    offLine_ = true;
    offLineText_ = why;
    // The link starts afresh too: a request it still holds would go out again into the call.
    if (why == OtherLoggerText && line_) line_->RestartLinkForLoan();
    pollState_ = PollIdle;
    ShowStatus(QString::fromLatin1(why));
    WentOffLine();
}

void DeviceDialog::done(int result) {
    timer_->stop();
    releaseEngine();
    TavrelDialog::done(result);
}

void DeviceDialog::releaseEngine() {
    if (!holdsEngine_) return;
    holdsEngine_ = false;
    if (engine_.receiver() == this) engine_.AttachWindow(previousReceiver_);
}

void DeviceDialog::EvTimer() {
    // Inside a modem wait the port is the wait's.
    if (InsideWait()) return;
    engine_.Poll(pollState_);
}

uint32_t DeviceDialog::OnConnectionEvent(uint32_t code, uint32_t jobNumber) {
    if (isLineEvent(code)) {
        const bool wasOffLine = offLine_;
        // A lost call is over for the dialog before its jobs are answered: nothing is asked again.
        if (code == CE_LineCarrierLost || code == CE_LineCtsLost) {
            if (!offLine_ && line_) goOffLine(NoCallText);
        }
        // The view and the call's record take the line's event while the dialog holds the engine.
        if (view_) view_->OnConnectionEvent(code, 0);
        // A logger that called in is not the site this dialog is for: the view
        // serves the call when the dialog closes.
        followTheRecord();
        // What the lost call left unanswered was told as timed out; why nothing goes out is told last.
        if (offLine_ && !wasOffLine) ShowWhyOffLine();
        return 0;
    }
    if (IsCommandEvent(code)) EvConnectionEvent(code, jobNumber);
    return 0;
}

bool DeviceDialog::PostJob(uint32_t command, std::span<const uint8_t> payload, size_t length,
                           JobNumber* jobNumber) {
    // Nothing would answer: the caller says why (ShowNotPosted) instead of waiting.
    followTheRecord();
    if (offLine_) return false;
    std::array<uint8_t, JobPayloadMax> buffer{};
    if (!payload.empty()) std::memcpy(buffer.data(), payload.data(), std::min(payload.size(), buffer.size()));
    JobNumber job = 0;
    const bool queued = engine_.PostJob(command, static_cast<uint32_t>(std::min(length, buffer.size())), job,
                                        buffer.data()) != 0;
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!queued) return false;
    pollState_ = PollJobsToSend;
    if (jobNumber) *jobNumber = job;
    return true;
}

bool DeviceDialog::PostExpected(uint32_t command, std::span<const uint8_t> payload, size_t length) {
    JobNumber job = 0;
    if (!PostJob(command, payload, length, &job)) return false;
    expectedJob_ = job;
    return true;
}

DeviceDialog::Answer DeviceDialog::FetchAnswer(JobNumber jobNumber) {
    Answer a;
    a.status = engine_.FetchAnswer(jobNumber, a.data.data(), &a.dataValid);
    a.expected = jobNumber == expectedJob_;
    // Only a full-length success brings data.
    if (!a.dataValid) a.data.fill(0);
    return a;
}

void DeviceDialog::SendKeepAlive() {
    if (view_) view_->OnConnectionEvent(CE_KeepAlive, 0);
}

bool DeviceDialog::StartServiceLogin() {
    loggedIn_ = false;
    std::string user = ReadServiceUserID();
    std::array<uint8_t, 8> bytes = LoginBytes(user);
    wipe(user);
    const bool queued = PostExpected(DC::LoginUserID, bytes);
    bytes.fill(0);
    return queued;
}

DeviceDialog::LoginStep DeviceDialog::OnLoginAnswer(uint32_t code, JobNumber jobNumber, Answer* answer) {
    if (code != DC::LoginUserID && code != DC::LoginPassword) return LoginStep::NotLogin;
    Answer a = FetchAnswer(jobNumber);
    if (answer) *answer = a;
    if (!a.accepted()) return LoginStep::Failed;
    if (code == DC::LoginPassword) {
        loggedIn_ = true;
        return LoginStep::LoggedIn;
    }
    std::string password = ReadServicePassword();
    std::array<uint8_t, 8> bytes = LoginBytes(password);
    wipe(password);
    const bool queued = PostExpected(DC::LoginPassword, bytes);
    bytes.fill(0);
    return queued ? LoginStep::PasswordSent : LoginStep::Failed;
}

void DeviceDialog::ClearStatus() {
    if (auto* edit = control<QLineEdit>(statusControl_)) edit->clear();
}

void DeviceDialog::AppendStatus(const QString& text) {
    if (auto* edit = control<QLineEdit>(statusControl_)) edit->setText(edit->text() + text);
}

void DeviceDialog::ShowStatus(const QString& text) {
    ClearStatus();
    AppendStatus(text);
}

void DeviceDialog::ShowFailure(const Answer& answer) {
    ShowConnectionError();
    if (answer.status != AnswerOk) ShowDeviceStatus(answer.status);
}

QString DeviceDialog::statusText() const {
    auto* edit = control<QLineEdit>(statusControl_);
    return edit ? edit->text() : QString();
}

}  // namespace tavrel
