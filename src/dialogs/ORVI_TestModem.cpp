/*
 * Tests the modem of an ORVI-RC site on a line the view lends. The site combo lists the table's
 * ORVI-RC sites and picks the record whose init, dial and hang-up strings are shown and sent,
 * while the phone number comes from the COM settings or the edit. The offline test sends the
 * site's PIN string and AT+CSQ through the engine; the online test also sends the second init
 * string, dials through the line owner, asks AT+CSQ in the call and hangs up. Line events go to
 * the line owner, and a call that is not the test's own disables both tests until it ends.
 */
#include "dialogs/ORVI_TestModem.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "comm/ModemDialogue.h"
#include "comm/ReadData.h"
#include "dialogs/ModemTestRules.h"
#include "monitor/LineOwner.h"
#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "resources/HelpTopics.h"
#include "resources/SetupDialogs.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

constexpr int InitString2Edit = 102, DialStringEdit = 104, HangupStringEdit = 105, PhoneEdit = 103;
constexpr int InitString1Edit = 107, RssiEdit = 109, RxQualityEdit = 110, StatusEdit = 116;
constexpr int SiteCombo = 120, OfflineButton = 114, OnlineButton = 113;
// ControlsToSettings cuts a typed number to this many bytes.
constexpr size_t PhoneLength = 49;

// Reply timeouts in milliseconds for SendAtCommand: 30 s for the PIN, 10 s for the second init
// string, 5 s for AT+CSQ offline.
constexpr uint32_t kPinMs = 30'000;
constexpr uint32_t kInitMs = 10'000;
constexpr uint32_t kCommandMs = 5'000;

constexpr THelpContext Help[] = {
    {11391, 0, InitString2Edit},
    {11393, 0, DialStringEdit},
    {11395, 0, HangupStringEdit},
    {177, 0, InitString1Edit},
    {189, 0, RssiEdit},
    {188, 0, RxQualityEdit},
    {192, 0, StatusEdit},
    {11459, 0, PhoneEdit},
    {193, 0, SiteCombo},
    {OkButtonTopic, 0, IDOK},
    {CancelButtonTopic, 0, IDCANCEL},
    {190, 0, OfflineButton},
    {191, 0, OnlineButton},
};

// As many asterisks as the secret has characters, so the status shows the PIN's length but not its
// text; an empty PIN shows as nothing.
std::string masked(const std::string& secret) {
    return std::string(secret.size(), '*');
}

}  // namespace

ORVI_TestModem::ORVI_TestModem(QWidget* parent, ReadData& engine, const SiteTable& table, LineOwner& line)
    : TavrelDialog(parent, ModemTestDialogResource()), engine_(engine), table_(table), line_(line) {}

void ORVI_TestModem::SetupWindow() {
    registerHelpContexts(Help);
    const std::pair<int, int> limits[] = {
        {InitString2Edit, 63}, {DialStringEdit, 15}, {HangupStringEdit, 15}, {PhoneEdit, 31},
        {InitString1Edit, 15}, {RssiEdit, 63},       {RxQualityEdit, 63},    {StatusEdit, 127}};
    // What the operator could type; a longer site string or number is shown and dialled whole.
    for (const auto& [id, length] : limits) LimitTyping(control<QLineEdit>(id), length);
    // An empty init string is not sent; the field says so while it is empty.
    for (int id : {InitString1Edit, InitString2Edit})
        if (auto* e = control<QLineEdit>(id)) e->setPlaceholderText(QStringLiteral("empty: skipped"));
    // The view lent the line with the port in modem mode.
    engine_.AttachWindow(this);
    // Order matters: ControlsToSettings takes the first site from the freshly filled combo, then
    // LoadDialNumber replaces whatever number the edit gave with the stored one before both are
    // shown.
    FillSiteCombo();
    ControlsToSettings();
    LoadDialNumber();
    SettingsToControls();
    // Cleared before refuseOverCall looks at the lines; it sets the flag again only for a call
    // that is not the test's own.
    callOnLine_ = false;
    enableTests();
    refuseOverCall();

    onCommand(OfflineButton, [this] { CmTestOffline(); });
    onCommand(OnlineButton, [this] { CmTestOnline(); });
    // Connected last, so the filling and showing above do not run CbnSelChangeSite.
    if (auto* combo = control<QComboBox>(SiteCombo))
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { CbnSelChangeSite(); });
}

void ORVI_TestModem::FillSiteCombo() {
    auto* combo = control<QComboBox>(SiteCombo);
    if (!combo) return;
    // Blocks the combo's signals while it is rebuilt, so clearing and adding rows do not run
    // CbnSelChangeSite.
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->setFocus();
    for (uint32_t slot = 0; slot < table_.count(); ++slot) {
        ConstSiteRecordRef r = table_.record(slot);
        if (!r.isSite() || r.deviceType() != static_cast<uint8_t>(DeviceType::OrviRc)) continue;
        // Shown as name_serial; the row's data is the table slot, which ControlsToSettings reads
        // back.
        combo->addItem(latin1Text(r.name() + "_" + std::to_string(r.serial())), QVariant::fromValue(slot));
    }
    // -1 when the table has no ORVI-RC site; ControlsToSettings then sets no selection.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void ORVI_TestModem::ControlsToSettings() {
    if (auto* phone = control<QLineEdit>(PhoneEdit)) {
        phoneNumber_ = latin1Bytes(phone->text());
        if (phoneNumber_.size() > PhoneLength) phoneNumber_.resize(PhoneLength);
    }
    auto* combo = control<QComboBox>(SiteCombo);
    if (combo && combo->currentIndex() >= 0) {
        const uint32_t slot = combo->currentData().toUInt();
        // Only a slot of the table that is a site.
        if (slot < table_.count() && table_.record(slot).isSite()) selected_ = slot;
    }
}

void ORVI_TestModem::LoadDialNumber() {
    phoneNumber_ = TavrelIniSection("COM").getString("DialNumber", "0", PhoneLength + 1);
}

void ORVI_TestModem::SettingsToControls() {
    // Without a valid selection the four modem strings show empty; the phone number is shown
    // either way.
    const bool have = selected_ && *selected_ < table_.count();
    auto field = [&](std::string (ConstSiteRecordRef::*get)() const) {
        return have ? (table_.record(*selected_).*get)() : std::string();
    };
    SetEditText(control<QLineEdit>(InitString1Edit), latin1Text(field(&ConstSiteRecordRef::initString1)));
    SetEditText(control<QLineEdit>(InitString2Edit), latin1Text(field(&ConstSiteRecordRef::initString2)));
    SetEditText(control<QLineEdit>(DialStringEdit), latin1Text(field(&ConstSiteRecordRef::dialString)));
    SetEditText(control<QLineEdit>(HangupStringEdit), latin1Text(field(&ConstSiteRecordRef::hangupString)));
    SetEditText(control<QLineEdit>(PhoneEdit), latin1Text(phoneNumber_));
}

void ORVI_TestModem::CbnSelChangeSite() {
    // The phone edit is read back too, so a number typed before the site changes is kept.
    ControlsToSettings();
    SettingsToControls();
}

std::string ORVI_TestModem::initString1() const {
    return selected_ && *selected_ < table_.count() ? table_.record(*selected_).initString1() : std::string();
}

std::string ORVI_TestModem::shown(const std::string& reply) const {
    // The PIN string and the site's first init string are masked wherever they appear in a reply
    // before it is shown.
    return MaskSecret(MaskSecret(reply, ModemPinString()), initString1());
}

void ORVI_TestModem::showStatus(const std::string& text) {
    SetEditText(control<QLineEdit>(StatusEdit), latin1Text(text));
}

void ORVI_TestModem::appendStatus(const std::string& text) {
    if (auto* e = control<QLineEdit>(StatusEdit)) SetEditText(e, e->text() + latin1Text(text));
}

void ORVI_TestModem::showSkipped(const std::string& reply) {
    if (reply == ModemSkippedReply) appendStatus(std::string(" --> ") + ModemSkippedReply);
}

void ORVI_TestModem::setResults(const std::string& rssi, const std::string& ber) {
    SetEditText(control<QLineEdit>(RssiEdit), QString::fromLatin1(rssi.c_str()));
    SetEditText(control<QLineEdit>(RxQualityEdit), QString::fromLatin1(ber.c_str()));
}

uint32_t ORVI_TestModem::OnConnectionEvent(uint32_t code, uint32_t /*jobNumber*/) {
    // Only line events are taken; every code answers 0.
    if (code < CE_LineModemReady || code > CE_LineDirectLogger) return 0;
    line_.OnLineEvent(code);
    // The test's own dial brings its carrier while the test waits: the record knows it as the test's.
    if (refuseOverCall()) return 0;
    if (callOnLine_) {
        // The caller's call has ended.
        callOnLine_ = false;
        showStatus("");
        enableTests();
    }
    return 0;
}

void ORVI_TestModem::enableTests() {
    // Both tests send a site's PIN string: nothing to test without a modem site.
    const bool on = selected_.has_value() && !callOnLine_;
    if (auto* b = control<QPushButton>(OfflineButton)) b->setEnabled(on);
    if (auto* b = control<QPushButton>(OnlineButton)) b->setEnabled(on);
}

bool ORVI_TestModem::refuseOverCall() {
    line_.LookAtLines();
    // No call, or the test's own dial, leaves the tests as they are.
    if (!line_.call() || line_.testsOwnCall()) return false;
    callOnLine_ = true;
    showStatus(CallOnLineText);
    enableTests();
    return true;
}

void ORVI_TestModem::CmTestOffline() {
    // Uses the selection as last taken; unlike the online test it does not re-read the controls.
    if (!selected_ || *selected_ >= table_.count()) return;
    // The PIN and "AT+CSQ" would go to the logger, not the modem.
    if (refuseOverCall()) return;
    showStatus("");
    setResults("", "");
    const std::string pin = initString1();
    std::string reply;
    appendStatus("Initialising PIN( " + masked(pin) + " )");
    // The PIN reply is not checked: the test goes on to AT+CSQ whatever it returns.
    engine_.SendAtCommand(kPinMs, pin, reply);
    showSkipped(reply);

    showStatus("Sending ( AT+CSQ )");
    const bool ok = engine_.SendAtCommand(kCommandMs, "AT+CSQ", reply) == 0;
    appendStatus(" --> " + shown(reply));
    // Offline only the signal strength is decoded; the quality field always shows NotDetectable.
    setResults(ok ? DecodeCsqReply(reply, false).rssi : NotDetectable, NotDetectable);
}

void ORVI_TestModem::CmTestOnline() {
    // Re-read first, so the number as typed now is the one dialled.
    ControlsToSettings();
    if (!selected_ || *selected_ >= table_.count()) return;
    if (refuseOverCall()) return;
    showStatus("");
    setResults("", "");
    ConstSiteRecordRef site = table_.record(*selected_);
    const std::string pin = site.initString1();
    std::string reply;
    appendStatus("Initialising PIN( " + masked(pin) + " )");
    engine_.SendAtCommand(kPinMs, pin, reply);
    showSkipped(reply);

    showStatus("Initialising ( " + site.initString2() + " )");
    // A failed init stops before dialling, so there is no call to go back to or end.
    if (engine_.SendAtCommand(kInitMs, site.initString2(), reply) != 0) {
        appendStatus(" --> " + shown(reply));
        setResults(NotDetectable, NotDetectable);
        return;  // nothing was dialled
    }
    showSkipped(reply);

    showStatus("Dialing " + phoneNumber_);
    // A nonzero dial result means AT+CSQ is not sent in a call.
    if (line_.TestDial(site.dialString(), phoneNumber_, reply) != 0) {
        appendStatus(" --> " + shown(reply));
        setResults(NotDetectable, NotDetectable);
    } else {
        showStatus("Sending ( AT+CSQ )");
        const bool ok = line_.TestCommandInCall("AT+CSQ", reply) == 0;
        appendStatus(" --> " + shown(reply));
        const SignalQuality q =
            ok ? DecodeCsqReply(reply, true) : SignalQuality{NotDetectable, NotDetectable};
        setResults(q.rssi, q.ber);
    }
    // Back to the call, then end it; a failed dial ends here too, in case the line is up.
    std::string ignored;
    line_.TestBackToCall(ignored);
    line_.TestHangUp(site.hangupString(), ignored);
}

}  // namespace tavrel
