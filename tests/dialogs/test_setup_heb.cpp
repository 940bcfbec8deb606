// The parameter block set-up dialog against the emulated logger.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

#include "comm/DeviceCommand.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/ORVI_SetupHEB.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

class SetupHebTest : public DeviceLineTest {
  protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        ORVI_SetupHEB::module() = {};
        connect();
    }
    // Opened and logged in.
    void open() {
        dialog = std::make_unique<ORVI_SetupHEB>(nullptr, engine, &view);
        dialog->Create();
        ASSERT_TRUE(tickUntil(*dialog, [&] { return dialog->loggedIn(); }));
    }
    bool idle() { return engine.JobQueueEmpty(); }
    void runToIdle() {
        ASSERT_TRUE(tickUntil(
            *dialog, [&] { return idle(); }, 20000));
    }
    std::string status() { return text(*dialog, 122); }
    int gauge() { return dialog->control<QProgressBar>(106)->value(); }
    void setText(int id, const char* t) { dialog->control<QLineEdit>(id)->setText(QString::fromLatin1(t)); }
    void selectStatistic(int n) { dialog->control<QComboBox>(149)->setCurrentIndex(n); }
    size_t keepAlives() {
        size_t n = 0;
        for (const Event& e : view.events) n += e.code == CE_KeepAlive;
        return n;
    }

    std::unique_ptr<ORVI_SetupHEB> dialog;
};

TEST_F(SetupHebTest, OpensWithTheSettingsAndLogsInQuietlyAfterACompletedRead) {
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "SiteName=KAMPEN\nConfigByte=31\nAverageTime=20\n";
    open();
    EXPECT_EQ(text(*dialog, 121), "KAMPEN");
    EXPECT_TRUE(dialog->control<QCheckBox>(119)->isChecked());
    EXPECT_TRUE(dialog->control<QCheckBox>(118)->isChecked());
    EXPECT_FALSE(dialog->control<QCheckBox>(115)->isChecked());
    EXPECT_EQ(dialog->control<QComboBox>(142)->currentText(), "20 min");
    EXPECT_EQ(dialog->control<QComboBox>(149)->currentIndex(), -1);
    EXPECT_EQ(status(), "Success!!!");

    // With the counter left at 2049 by a read, the login shows nothing.
    ORVI_SetupHEB::module().runCounter = ORVI_SetupHEB::SecondHalf;
    dialog.reset();
    open();
    EXPECT_EQ(status(), "");
}

TEST_F(SetupHebTest, WriteThenReadStatisticFourteenUsesItsTwoBlocks) {
    open();
    selectStatistic(14);
    setText(121, "HELGOLND");
    setText(120, "4711");
    setText(151, "22");
    setText(152, "33");
    dialog->control<QCheckBox>(115)->setChecked(true);  // A1
    view.take();
    dialog->CmWriteHeb();
    runToIdle();
    EXPECT_EQ(status(), "Data successfully written");
    EXPECT_EQ(gauge(), 100);
    EXPECT_EQ(logger->counters().downloadedBlocks, (std::vector<uint16_t>{1011, 1015}));
    EXPECT_EQ(keepAlives(), 2u) << "one per accepted block";

    const std::array<uint8_t, 64> first = logger->parameterHalf(14, false);
    EXPECT_EQ(std::string(first.begin() + 32, first.begin() + 40), "HELGOLND");
    EXPECT_EQ(first[40] << 8 | first[41], 4711);
    EXPECT_EQ(first[62], 0x83) << "T1, P1, the status-byte flag";
    EXPECT_EQ(first[63], 0x10) << "A1";
    const std::array<uint8_t, 64> second = logger->parameterHalf(14, true);
    EXPECT_EQ(second[60], 22);
    EXPECT_EQ(second[61], 33);

    // Read back into a changed dialog.
    setText(121, "OTHER");
    setText(120, "1");
    dialog->CmReadHeb();
    runToIdle();
    EXPECT_EQ(logger->counters().uploadedBlocks, (std::vector<uint16_t>{1011, 1015}));
    EXPECT_EQ(status(), "Data successfully read");
    EXPECT_EQ(text(*dialog, 121), "HELGOLND");
    EXPECT_EQ(text(*dialog, 120), "4711");
    EXPECT_EQ(ORVI_SetupHEB::module().runCounter, ORVI_SetupHEB::SecondHalf);
}

TEST_F(SetupHebTest, ATwoAnemometerLoggersThresholdsAreReadWhereItKeepsThem) {
    open();
    selectStatistic(0);
    // Statistic 0's header as a two-anemometer logger keeps it: thresholds 30/40
    // beside the sector count, where a four-anemometer one keeps A3's constants.
    const size_t header = 0xE000;
    const std::pair<size_t, uint8_t> bytes[] = {
        {0xF4, 0},    {0xF5, 30},   {0xF6, 40}, {0xF7, 0},  {0xFC, 0},     {0xFD, 0},
        {0xFE, 0x03}, {0xFF, 0x1D}, {0x1FC, 0}, {0x1FD, 0}, {0x1FE, 0x03}, {0x1FF, 0x1D},
    };
    for (auto [offset, value] : bytes) logger->memory().setByte(header + offset, value);
    dialog->CmReadHeb();
    runToIdle();
    EXPECT_EQ(status(), "Data successfully read");
    EXPECT_EQ(text(*dialog, 151), "30");
    EXPECT_EQ(text(*dialog, 152), "40");
    EXPECT_EQ(text(*dialog, 138), "742") << "no A3 to read: the set-up's own value";
    EXPECT_EQ(text(*dialog, 141), "636");

    // Written back unchanged, the thresholds go where that logger looks.
    dialog->CmWriteHeb();
    runToIdle();
    EXPECT_EQ(status(), "Data successfully written");
    const std::array<uint8_t, 64> first = logger->parameterHalf(0, false);
    EXPECT_EQ(first[53], 30);
    EXPECT_EQ(first[54], 40);
    EXPECT_EQ(first[55], 0) << "12 sectors";
    EXPECT_EQ(first[62], 0x03) << "the word as read: boxes left alone add no status bit";
    EXPECT_EQ(first[63], 0x1D);
}

TEST_F(SetupHebTest, HalvesThatDisagreeAreNamed) {
    open();
    selectStatistic(2);
    // A word built from the boxes names the four-anemometer layout, whose second half keeps copies.
    dialog->control<QCheckBox>(115)->setChecked(true);
    dialog->CmWriteHeb();
    runToIdle();
    // Calm threshold 2 differs in the second half only.
    const uint16_t block = HebSecondBlock(2);
    logger->memory().setByte(block * 64u + 61, 99);
    dialog->CmReadHeb();
    runToIdle();
    EXPECT_EQ(status(), "Inconsistent Value: Calm Threshold 2");
    EXPECT_EQ(text(*dialog, 152), "40") << "the first half's value is kept";
}

TEST_F(SetupHebTest, EraseAsksFirstAndWithoutConsentWritesNothing) {
    open();
    logger->clearCounters();
    ScopedMessageBoxes boxes(IDCANCEL);
    dialog->CmEraseMemory();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(logger->counters().count(DC::DownloadDataBlock), 0u);
}

TEST_F(SetupHebTest, EraseWritesEveryBlockWithZerosOneAtATimeThenLogsOut) {
    open();
    logger->clearCounters();
    for (size_t i = 0; i < 65536; ++i) logger->memory().data()[i] = 0x5A;
    ScopedMessageBoxes boxes(IDOK);
    dialog->CmEraseMemory();
    std::vector<int> gaugeSeen;
    size_t maxInFlight = 0;
    ASSERT_TRUE(tickUntil(
        *dialog,
        [&] {
            size_t busy = 0;
            for (size_t i = 0; i < JobTableSize; ++i) busy += engine.jobSlot(i).busy();
            maxInFlight = std::max(maxInFlight, busy);
            if (gaugeSeen.empty() || gaugeSeen.back() != gauge()) gaugeSeen.push_back(gauge());
            return logger->counters().count(DC::Logout) == 1 && idle();
        },
        40000));
    std::vector<uint16_t> expected(1024);
    for (uint16_t i = 0; i < 1024; ++i) expected[i] = i;
    EXPECT_EQ(logger->counters().downloadedBlocks, expected);
    EXPECT_TRUE(std::all_of(logger->memory().data(), logger->memory().data() + 65536,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(maxInFlight, 1u);
    EXPECT_EQ(status(), "Data successfully written!!!");
    EXPECT_EQ(gauge(), 100);
    EXPECT_TRUE(std::is_sorted(gaugeSeen.begin(), gaugeSeen.end()));
    EXPECT_FALSE(logger->loggedIn());
    // The logout is the last request.
    EXPECT_EQ(logger->counters().log.back().code, DC::Logout);
}

TEST_F(SetupHebTest, ARefusedBlockStopsTheRunAndIsReported) {
    struct Case {
        const char* what;
        bool erase;
        int acceptedFirst;  // blocks the logger takes before it refuses
        size_t requests;
    };
    const Case cases[] = {
        {"first half of the parameter block", false, 0, 1},
        {"second half", false, 1, 2},
        {"first block of the erase", true, 0, 1},
        {"an erase block further on", true, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.reset();
        logger->clearFaults();
        open();
        logger->clearCounters();
        logger->setFault(DC::DownloadDataBlock, CommandFault::refusedWrite(4).after(c.acceptedFirst));
        ScopedMessageBoxes boxes(IDOK);
        c.erase ? dialog->CmEraseMemory() : dialog->CmWriteHeb();
        runToIdle();
        for (int i = 0; i < 30; ++i) tick(*dialog);
        EXPECT_EQ(status(), "Access denied!!!");
        EXPECT_EQ(logger->counters().downloadedBlocks.size(), c.requests);
        EXPECT_EQ(logger->counters().count(DC::Logout), 0u) << "an erase that stopped does not log out";
    }
}

TEST_F(SetupHebTest, FailedStepShowsItsStatusAndStops) {
    struct Case {
        const char* what;
        CommandFault fault;
        uint32_t command;
        const char* text;
    };
    const Case cases[] = {
        {"parameter out of range", CommandFault::withStatus(1), DC::UploadDataBlock,
         "Parameter out of range!!!"},
        {"answer too short", CommandFault::shortAnswer(10), DC::UploadDataBlock,
         "Response length is out of range!!!"},
        {"no answer at all", CommandFault::dropAnswer(), DC::UploadDataBlock, "Telegram Timeout Error!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.reset();
        logger->clearFaults();
        open();
        logger->setFault(static_cast<uint16_t>(c.command), c.fault);
        logger->clearCounters();
        dialog->CmReadHeb();
        runToIdle();
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(logger->counters().uploadedBlocks.front(), 899);
        for (uint16_t b : logger->counters().uploadedBlocks) EXPECT_EQ(b, 899) << "no second half";
    }
}

TEST_F(SetupHebTest, AnAbandonedRunShowsConnectionErrorAndLeaksNoSlot) {
    open();
    // A write, and while its first block is on its way, a new write.
    dialog->CmWriteHeb();
    dialog->CmWriteHeb();
    std::vector<std::string> statuses;
    ASSERT_TRUE(tickUntil(*dialog, [&] {
        if (statuses.empty() || statuses.back() != status()) statuses.push_back(status());
        return idle();
    }));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Connection Error"), statuses.end());
    EXPECT_EQ(status(), "Data successfully written");
    // The old run's answer was taken off the table, so nothing of it is sent again.
    EXPECT_EQ(logger->counters().downloadedBlocks, (std::vector<uint16_t>{899, 899, 903}));
}

TEST_F(SetupHebTest, ValuesThatDoNotFitAreRefusedNotCut) {
    open();
    setText(151, "300");
    dialog->CmWriteHeb();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_EQ(status(), "Value out of range: Calm Threshold 1");
    EXPECT_EQ(logger->counters().count(DC::DownloadDataBlock), 0u);

    // OK refuses too, and saves nothing.
    dialog->control<QPushButton>(1)->click();
    EXPECT_TRUE(dialog->attached()) << "still open";
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "CalmThreshold1", 999), 999u);
}

TEST_F(SetupHebTest, OkSavesTheMirrorAndCancelSavesNothing) {
    open();
    setText(121, "A_LONGER_NAME");
    dialog->control<QComboBox>(143)->setCurrentIndex(2);  // Digital
    dialog->control<QPushButton>(2)->click();
    EXPECT_EQ(IniGetString(path("Tavrel.ini"), "ORVI-RC Setup", "SiteName", "none", 32), "none");

    dialog.reset();
    open();
    setText(121, "LANGEOOG");
    dialog->control<QComboBox>(143)->setCurrentIndex(2);
    dialog->control<QComboBox>(149)->setCurrentIndex(5);
    dialog->control<QPushButton>(1)->click();
    EXPECT_FALSE(dialog->attached());
    EXPECT_EQ(IniGetString(path("Tavrel.ini"), "ORVI-RC Setup", "SiteName", "", 32), "LANGEOOG");
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "AnemometerType", 99), 2u);
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "ConfigByte", 0), 31u) << "boxes left alone";
    EXPECT_EQ(ORVI_SetupHEB::module().mirror.statistic, 5) << "kept for the next opening";
}

}  // namespace
}  // namespace tavrel::test
