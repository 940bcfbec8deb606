/*
 * Sets up, for each test, a connected engine and logger pair on simulated time, and removes every
 * global hook it installed. SetUp points the journal directory, the settings file, the application
 * clock and port 5 at objects the fixture owns. TearDown undoes each of these before the members
 * are destroyed. A test calls connect() first, then drives a dialog with tick or tickUntil, and
 * each step moves simulated time by 100 ms.
 */
#pragma once
// A device dialog's world: the engine on an emulated line, dialled through the
// emulated modem to an emulated logger, a recording stand-in for the site
// view, a settings file in a temporary directory, all on simulated time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "comm/ReadData.h"
#include "comm/readdata_support.h"
#include "dialogs/DeviceDialog.h"
#include "monitor/Settings.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "sim/SimNetwork.h"
#include "support/test_shell_app.h"

namespace tavrel::test {

class DeviceLineTest : public ::testing::Test {
  protected:
    static constexpr int kPort = 5;
    static constexpr const char* kNumber = "5550100";
    static constexpr const char* kServiceUser = "31415926";
    static constexpr const char* kServicePassword = "27182818";

    ApplicationFirst application;
    // Members are built in declaration order. The line takes the clock, the network takes the line
    // and clock, and the engine takes the view, so moving these lines would give a constructor an
    // object that is not built yet.
    SimClock clock{1'800'000'000};
    EmulatedLine line{clock, "device"};
    SimModemNetwork network{line, clock};
    SimLogger* logger = nullptr;
    FixedComSettings settings;
    RecordingSink view;
    ReadData engine{&view};
    std::filesystem::path dir;

    void SetUp() override {
        // mkdtemp fills in the six X's in place; if the ASSERT fails, SetUp ends there and gtest
        // skips the test body.
        char tmpl[] = "/tmp/tavrel-device-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        XH_SetDirectory(dir.string());
        SetTavrelIniPath(path("Tavrel.ini"));
        setAppClock(&clock);
        // The settings file and the logger config below hold the same service user and password.
        std::ofstream(path("Tavrel.ini")) << "[ORVI-RC Setup]\nServiceUserID=" << kServiceUser
                                          << "\nServicePassword=" << kServicePassword << "\n";
        // Port 5 has to be routed to the emulated line before connect() opens it.
        bindPortToLine(kPort, &line);
        line.setLatencyMs(20);
        SimLoggerConfig config;
        config.serviceUserId = kServiceUser;
        config.servicePassword = kServicePassword;
        logger = &network.addSite(kNumber, config, 1000);
        settings.s.port.portNumber = kPort;
        engine.SetComSettingsSource(&settings);
        // ReadComSettings comes after the source is set, so it reads the port number set just
        // above.
        engine.ReadComSettings();
    }

    void TearDown() override {
        // The port is closed before it is unbound, and the globals are cleared because the clock
        // and line they point at die with the fixture.
        engine.ClosePort();
        bindPortToLine(kPort, nullptr);
        setAppClock(nullptr);
        SetTavrelIniPath("");
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string journal() const {
        std::ifstream in(dir / "xh_log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The modem dialled and the carrier reported to the view.
    void connect() {
        ASSERT_EQ(engine.OpenPort(&view, 0), 0);
        PollState viewState = PollIdle;
        clock.advance(100);
        engine.Poll(viewState);
        std::string reply;
        // On failure the modem's reply is added to the message.
        ASSERT_EQ(engine.DialSite("ATD", kNumber, reply), 0) << reply;
        clock.advance(100);
        engine.Poll(viewState);
        view.take();
    }

    // One 100 ms period: the dialog's tick, and the view's poll when asked.
    void tick(DeviceDialog& dialog, bool viewPolls = false) {
        dialog.EvTimer();
        // viewPollState is a member, so the view's poll state carries from one tick to the next.
        if (viewPolls) engine.Poll(viewPollState);
        clock.advance(100);
    }
    bool tickUntil(DeviceDialog& dialog, const std::function<bool()>& done, int maxTicks = 2000,
                   bool viewPolls = false) {
        // done is checked before every tick, so a condition that already holds costs no tick; 2000
        // ticks is 200 s of simulated time.
        for (int i = 0; i < maxTicks && !done(); ++i) tick(dialog, viewPolls);
        return done();
    }
    static std::string text(const DeviceDialog& dialog, int id) {
        auto* edit = dialog.control<QLineEdit>(id);
        // An id that is not a line edit yields "<no control>", so the comparison fails instead of
        // dereferencing null.
        return edit ? edit->text().toStdString() : std::string("<no control>");
    }

    PollState viewPollState = PollIdle;
};

}  // namespace tavrel::test
