// The site view's launchers of the firmware dialog and the command test: the
// dial before the command test, the engine lent to the dialog and given back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "app/test_site_view.h"
#include "comm/DeviceCommand.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/PIC_Test.h"
#include "monitor/LineOwner.h"
#include "resources/MenuResources.h"
#include "sim/SimDirectLogger.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

class SiteViewFirmwareTest : public SiteViewTest {
  protected:
    static constexpr const char* kPhone = "5550001";
    SimLogger* logger = nullptr;
    uint32_t slot = 0;

    void SetUp() override {
        SiteViewTest::SetUp();
        FW_Firmware::moduleState() = {};
        PIC_Test::moduleState() = {};
        logger = &network.addSite(kPhone, SimLoggerConfig{}, 1000);
        const uint32_t north = region("North");
        slot = site(north, "Mast", 4711, 5, kPhone);
        setUpView();
        view->table().setSelectedIndex(slot);
    }
    static std::string text(const QWidget* host, int id) {
        auto* edit = control<QLineEdit>(host, id);
        return edit ? edit->text().toStdString() : std::string("<none>");
    }
    // The view's own connection to the selected site, as a chain in progress
    // leaves it once it has identified the logger.
    void viewsConnection() {
        ASSERT_EQ(view->sequencer().line().Dial(kPhone, IdentityOf(view->table(), slot)),
                  LineOwner::DialOutcome::Dialled);
        view->sequencer().link.LinkState = LinkUp;
        view->sequencer().ServeSite(slot);
    }
    bool dialled() {
        const auto commands = modemCommands();
        return std::any_of(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.find(kPhone) != std::string::npos; });
    }
};

TEST_F(SiteViewFirmwareTest, CommandTestDialsFirstAndTalksOverThatLine) {
    ASSERT_NE(view->responseTable().find(CmdPicTest), nullptr);
    ASSERT_NE(view->responseTable().find(CmdFirmware), nullptr);
    view->appendStatus("old text");
    bool ran = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto* dialog = dynamic_cast<PIC_Test*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return IDCANCEL;
        d.Create();
        EXPECT_TRUE(dialled());
        // The dialling text went at once.
        EXPECT_EQ(text(view.get(), 113), "");
        EXPECT_EQ(view->readData().receiver(), dialog);
        auto* combo = dialog->control<QComboBox>(101);
        combo->setCurrentIndex(combo->findText("Get Firmware Version"));
        dialog->CbnSelChangeCommand();
        dialog->control<QLineEdit>(103)->setText("1");
        dialog->CmSend();
        for (int i = 0; i < 200 && text(dialog, 104) == "0"; ++i) {
            dialog->EvTimer();
            tick();  // the view's timer keeps running
        }
        EXPECT_EQ(text(dialog, 104), "Success!!!");
        EXPECT_EQ(text(dialog, 103), "ORVI-RC SIM V1.30.0.0");
        ran = true;
        return IDOK;
    });
    view->CmPicTest();
    ASSERT_TRUE(ran);
    EXPECT_EQ(view->readData().receiver(), view.get());
    EXPECT_FALSE(view->sequencer().link.EngineLent);
    // The call dialled for the test ends with it, and no chain of the view's ran on it.
    EXPECT_FALSE(network.modem().callUp());
    EXPECT_EQ(logger->counters().count(DC::GetSerialNumber), 0u);
}

TEST_F(SiteViewFirmwareTest, CommandTestDoesNotDialOverTheSitesOwnCall) {
    viewsConnection();
    const size_t dials = network.modem().dialLog().size();
    view->setDialogRunner([&](TavrelDialog&) { return IDCANCEL; });
    view->CmPicTest();
    EXPECT_EQ(network.modem().dialLog().size(), dials);
}

TEST_F(SiteViewFirmwareTest, FirmwareDialogOverTheViewsConnection) {
    viewsConnection();
    bool ran = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        auto* dialog = dynamic_cast<FW_Firmware*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return IDCANCEL;
        d.Create();
        EXPECT_TRUE(view->sequencer().link.EngineLent);
        for (int i = 0; i < 400 && dialog->busy(); ++i) {
            dialog->EvTimer();
            tick();
        }
        EXPECT_EQ(text(dialog, 113), "ORVI-RC SIM V1.30.0.0 ( Active )");
        // The dialog's answers kept the view's count from running out.
        EXPECT_GT(view->sequencer().link.KeepAliveTicks, 1000);
        ran = true;
        return IDCANCEL;
    });
    view->responseTable().find(CmdFirmware)->handler();
    ASSERT_TRUE(ran);
    EXPECT_EQ(view->readData().receiver(), view.get());
    EXPECT_FALSE(view->sequencer().link.EngineLent);
    // The dialog cut the chain short: the call the view dialled ends.
    EXPECT_FALSE(network.modem().callUp());
}

// A logger on a direct cable speaks only the dump: the dialogs say so at once
// (no time-out to wait for), and nothing of theirs reaches the cable.
TEST_F(SiteViewFirmwareTest, OnTheCableTheDialogsSayAtOnceThatNothingIsSent) {
    constexpr uint16_t kCableSerial = 2001;
    SimDirectLogger cable{line};
    SimLoggerConfig config;
    config.serialNumber = kCableSerial;
    config.mxrRecords = true;
    SimLogger source(clock, config);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(source.appendInterval(SimLogger::patternValues(i)));
    std::memcpy(cable.image().data(), source.memory().data(), SimDirectLogger::kImageSize);
    // Its record beforehand, so that its log goes to the test's directory.
    view.reset();
    const uint32_t cableSite = site(region("Cable"), "HIDDENSE", kCableSerial);
    table().record(cableSite).setDeviceType(DeviceType::OrviPc);
    table().SaveSiteTable();
    setUpView();
    network.modem().detach();
    cable.attach();
    ASSERT_TRUE(tickUntil([&] { return text(view.get(), 113) == "Data successfully read"; }, 2000))
        << text(view.get(), 113);
    view->table().setSelectedIndex(cableSite);
    const size_t dumpRequests = cable.requests().size();

    auto run = [&](QWidget* dialog) {
        for (int i = 0; i < 50; ++i) {
            static_cast<DeviceDialog*>(dialog)->EvTimer();
            tick();
        }
    };
    int ran = 0;
    view->setDialogRunner([&](TavrelDialog& d) {
        d.Create();
        if (auto* firmware = dynamic_cast<FW_Firmware*>(&d)) {
            EXPECT_EQ(text(firmware, 118), DeviceDialog::DirectCableText);
            run(firmware);
            EXPECT_EQ(text(firmware, 118), DeviceDialog::DirectCableText);
            EXPECT_FALSE(firmware->busy());
            ++ran;
        } else if (auto* test = dynamic_cast<PIC_Test*>(&d)) {
            auto* combo = test->control<QComboBox>(101);
            combo->setCurrentIndex(combo->findText("Get Serial Number"));
            test->CbnSelChangeCommand();
            test->CmSend();
            EXPECT_EQ(text(test, 104), DeviceDialog::DirectCableText);
            run(test);
            EXPECT_TRUE(view->readData().JobQueueEmpty()) << "nothing was queued";
            ++ran;
        }
        return IDCANCEL;
    });
    view->CmFirmware();
    view->CmPicTest();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(view->readData().directLink());
    EXPECT_EQ(cable.requests().size(), dumpRequests);
    EXPECT_EQ(cable.junkBytes(), 0u);
}

}  // namespace
}  // namespace tavrel::test
