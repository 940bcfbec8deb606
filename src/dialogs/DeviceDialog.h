#pragma once
// The base of the dialogs that talk to a connected logger through the site
// view's engine. It owns the dialog's 100 ms poll timer and PollState byte,
// attaches the engine to the dialog while it is open (and gives it back to the
// receiver it had when the dialog closes), keeps the job bookkeeping (post,
// fetch by the event's job number, the awaited job number), sends the
// keep-alive to the view, runs the service login and passes the line events on
// to the view. It talks only over the call the line's owner has on its record
// for it when it opens, and only while that call is in data mode: a logger
// that calls in meanwhile is left to the view, and once its call has ended
// (the carrier or the modem lost, the modem back) it stays off the line. A
// dialog only says which jobs to post and what an answer means.

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "comm/ConnectionEvent.h"
#include "comm/ReadData.h"
#include "widgets/TavrelDialog.h"

class QTimer;

namespace tavrel {

class LineOwner;

class DeviceDialog : public TavrelDialog, public ConnectionEventSink {
    Q_OBJECT
  public:
    static constexpr int TimerId = 1;
    static constexpr int TimerPeriodMs = 100;

    // What a fetch gave: the status, whether the data are a full-length
    // success, the data (66 bytes, answer data first) and whether the answer
    // was the awaited job's.
    struct Answer {
        AnswerStatus status = AnswerNoJob;
        bool dataValid = false;
        bool expected = false;
        std::array<uint8_t, JobPayloadMax> data{};
        // Status 0 for the awaited job.
        bool accepted() const { return status == AnswerOk && expected; }
    };

    // The service login as the answers move it on.
    enum class LoginStep : uint8_t {
        NotLogin,      // the answer was not one of the login's
        PasswordSent,  // user ID accepted, "Login Password" queued as the awaited job
        LoggedIn,
        Failed,  // refused, not the awaited job, or the password could not be queued
    };

    // engine: lent by the view, not owned. view: receives the keep-alive
    // (0x800) and the line events (0x700..0x704); nullptr for none.
    DeviceDialog(QWidget* parent, ReadData& engine, const DialogResource& resource,
                 ConnectionEventSink* view);
    ~DeviceDialog() override;

    // One tick of the dialog's timer: ReadData::Poll with the dialog's PollState
    // (the QTimer calls it; tests call it directly).
    void EvTimer();
    // From the engine: line events go on to the view, device-command events to
    // EvConnectionEvent; everything else is ignored.
    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) final;

    ReadData& engine() const { return engine_; }
    ConnectionEventSink* view() const { return view_; }
    PollState pollState() const { return pollState_; }
    JobNumber expectedJob() const { return expectedJob_; }
    QTimer* timer() const { return timer_; }
    // The engine reports to this dialog.
    bool attached() const { return engine_.receiver() == this; }
    bool loggedIn() const { return loggedIn_; }
    // The status edit's text.
    QString statusText() const;

    // Stops the timer and gives the engine back before the dialog closes.
    void done(int result) override;

    // The number ReadData gives the request queued after the one numbered n.
    static JobNumber NextJobNumber(JobNumber n) { return n >= JobNumberLast ? 0 : n + 1; }
    // The status edit's text of an answer status.
    static const char* DeviceStatusText(AnswerStatus status);
    static constexpr const char* ConnectionErrorText = "Connection Error";
    // Shown when a request finds every job slot busy, so a run does not stop unnoticed.
    static constexpr const char* QueueFullText = "Job queue full!!!";
    // Shown while the call on the line is not the one the dialog is for.
    static constexpr const char* OtherLoggerText = "Another logger is on the line: nothing is sent to it!!!";
    // Shown when the line ends at a modem without a call: it takes AT commands only.
    static constexpr const char* NoCallText = "No call on the line: nothing is sent to the modem!!!";
    // Shown on the direct cable, which carries the memory dump only.
    static constexpr const char* DirectCableText =
        "The direct cable carries the memory dump only: nothing is sent!!!";
    // Before the dialog opens: the call on the line, if any, is not the one it
    // is for (the view found it is not the selected site's logger).
    void KeepOffTheCall();
    // The owner that lent the line, whose call record the dialog goes by; a
    // dialog taken off a call has it start the link afresh. Without one (a
    // dialog on an engine of its own) the dialog is on line unless kept off.
    void setLine(LineOwner* line) { line_ = line; }
    // The call on the record is not the dialog's (kept off it, or a logger
    // called in meanwhile), its call has ended or is not in data mode, or the
    // port is on the direct cable: nothing goes out from here on. The status
    // field says which.
    bool offLine() const { return offLine_; }

  protected:
    // Starts the timer, sets PollState to 0 and attaches the engine to the
    // dialog. A dialog that overrides it calls it where it wants that done.
    void SetupWindow() override;
    // An answer stored (or the last try timed out) for a device command.
    virtual void EvConnectionEvent(uint32_t code, JobNumber jobNumber) = 0;

    // Queues one request: the payload is copied into a zero-filled 66-byte
    // buffer and `length` bytes of it are sent (length may exceed the payload
    // given). PollState becomes 7. False when every slot is busy, and while the
    // dialog is off the line (nothing is queued: nothing would answer).
    bool PostJob(uint32_t command, std::span<const uint8_t> payload, size_t length,
                 JobNumber* jobNumber = nullptr);
    bool PostJob(uint32_t command, std::span<const uint8_t> payload = {}, JobNumber* jobNumber = nullptr) {
        return PostJob(command, payload, payload.size(), jobNumber);
    }
    // The same, and the request becomes the awaited job.
    bool PostExpected(uint32_t command, std::span<const uint8_t> payload, size_t length);
    bool PostExpected(uint32_t command, std::span<const uint8_t> payload = {}) {
        return PostExpected(command, payload, payload.size());
    }
    // Fetches (and so frees) the answer of the event's job number.
    Answer FetchAnswer(JobNumber jobNumber);
    void setExpectedJob(JobNumber jobNumber) { expectedJob_ = jobNumber; }
    // To the number of the request queued right after the awaited one.
    void advanceExpectedJob() { expectedJob_ = NextJobNumber(expectedJob_); }

    // CE_KEEP_ALIVE (0x800) to the view, which reloads its keep-alive count.
    void SendKeepAlive();

    // Queues "Login UserID" with the service user ID as the awaited job.
    bool StartServiceLogin();
    // Handles the answers to "Login UserID" and "Login Password": fetches the
    // answer (into *answer when given) and, after the user ID, queues the
    // service password. The credentials go to the logger only.
    LoginStep OnLoginAnswer(uint32_t code, JobNumber jobNumber, Answer* answer = nullptr);

    // The status edit (a QLineEdit of the template); 0 for none. Set after the
    // base's set-up, it still gets why the dialog is off the line.
    void setStatusControl(int id);
    // Off the line from the start, or taken off it: the dialog frees what waits
    // for an answer that will not come. The base shows why.
    virtual void WentOffLine() {}
    // The status field says again why nothing is sent.
    void ShowWhyOffLine();
    // After a post that failed: why the dialog is off the line, else that every slot is busy.
    void ShowNotPosted();
    void ClearStatus();
    void AppendStatus(const QString& text);
    // Cleared, then the text.
    void ShowStatus(const QString& text);
    void ShowConnectionError() { ShowStatus(QString::fromLatin1(ConnectionErrorText)); }
    void ShowDeviceStatus(AnswerStatus status) { ShowStatus(QString::fromUtf8(DeviceStatusText(status))); }
    // A failed answer: "Connection Error", replaced by its status text when the
    // device refused. An answer that only failed the job-number test keeps
    // "Connection Error" rather than showing "Success!!!".
    void ShowFailure(const Answer& answer);

  private:
    void releaseEngine();
    void goOffLine(const char* why);
    // Why the dialog may not talk now, by the call on the record; nullptr when it may.
    const char* whyOffLine() const;
    // Off the line as soon as the record says so; once off, it stays off.
    void followTheRecord();

    ReadData& engine_;
    ConnectionEventSink* view_ = nullptr;
    LineOwner* line_ = nullptr;
    ConnectionEventSink* previousReceiver_ = nullptr;
    QTimer* timer_ = nullptr;
    PollState pollState_ = PollIdle;
    JobNumber expectedJob_ = 0;
    int statusControl_ = 0;
    bool holdsEngine_ = false;
    bool loggedIn_ = false;
    uint64_t callNumber_ = 0;  // the call on the record when the dialog opened
    bool keepOffCall_ = false;
    bool offLine_ = false;
    const char* offLineText_ = nullptr;
};

}  // namespace tavrel
