#pragma once
// "Modem Test" (22022): the GSM signal quality ("AT+CSQ") of the local modem,
// offline on the program's port, or online during a call made with a site's
// modem strings. Talks to the modem only through the engine's blocking AT
// operations; the launcher has the line's owner open the port in modem mode
// for the dialog and put it back afterwards. The online test's call is dialled
// and ended through the owner, so the call's record knows it as the test's.

#include <cstdint>
#include <optional>
#include <string>

#include "comm/ConnectionEvent.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

class LineOwner;
class ReadData;
class SiteTable;

class ORVI_TestModem : public TavrelDialog, public ConnectionEventSink {
    Q_OBJECT
  public:
    ORVI_TestModem(QWidget* parent, ReadData& engine, const SiteTable& table, LineOwner& line);

    void CmTestOffline();
    void CmTestOnline();
    void CbnSelChangeSite();

    // The dialog gets the engine's events while it is open and passes the
    // line's to the call's record: a logger that calls in is noticed, and no
    // test goes into its call.
    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override;
    // Shown while a call is on the line: the tests' commands would go into it.
    static constexpr const char* CallOnLineText =
        "A logger is on the line: close the test to take its call!!!";
    bool callOnLine() const { return callOnLine_; }

    std::optional<uint32_t> selectedSite() const { return selected_; }
    const std::string& phoneNumber() const { return phoneNumber_; }

  protected:
    void SetupWindow() override;

  private:
    void FillSiteCombo();
    void ControlsToSettings();
    void LoadDialNumber();
    void SettingsToControls();

    // The selected site's init string 1 (its PIN); empty without a site.
    std::string initString1() const;
    // A modem reply as shown: the site's PIN masked besides the program's.
    std::string shown(const std::string& reply) const;
    void showStatus(const std::string& text);
    void appendStatus(const std::string& text);
    // " --> SKIPPED" behind a step whose string was empty and so not sent.
    void showSkipped(const std::string& reply);
    void setResults(const std::string& rssi, const std::string& ber);
    // A call on the record that is not the test's own: said in the status
    // field, the tests not offered. False when none.
    bool refuseOverCall();
    void enableTests();

    ReadData& engine_;
    const SiteTable& table_;
    LineOwner& line_;
    std::optional<uint32_t> selected_;
    std::string phoneNumber_;
    bool callOnLine_ = false;
};

}  // namespace tavrel
