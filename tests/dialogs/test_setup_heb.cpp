// The parameter block set-up dialog against the emulated logger.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

#include "comm/DeviceCommand.h"
#include "datafiles/LoggerImage.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/ORVI_SetupHEB.h"
#include "resources/DialogTemplate.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Fixture for the dialog tests. Each test starts with a cleared module state and a connected line,
// and `open()` builds a fresh dialog on demand. `engine`, `view`, `logger`, `tickUntil`, `text`
// and `path` come from `DeviceLineTest`.
class SetupHebTest : public DeviceLineTest {
  protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        // `module()` holds state that outlives a dialog: the last test reads `mirror.statistic`
        // after the dialog is closed, and the first test sets `runCounter` before reopening.
        // Clearing it here keeps one test's run counter or mirror out of the next test.
        ORVI_SetupHEB::module() = {};
        // The line is connected once per test, so `open()` only has to wait for the dialog's own
        // login.
        connect();
    }
    // Opened and logged in.
    void open() {
        // The dialog has no parent window and shares the fixture's engine. Its events go to
        // `view`, which `keepAlives()` counts.
        dialog = std::make_unique<ORVI_SetupHEB>(nullptr, engine, &view);
        dialog->Create();
        // `Create()` alone does not finish the login; the login completes only through ticks.
        // Waiting on `loggedIn()` makes every test begin from a logged-in dialog.
        ASSERT_TRUE(tickUntil(*dialog, [&] { return dialog->loggedIn(); }));
    }
    // "Idle" means the engine's job queue is empty. The tests take it as "the run is over",
    // whether the run succeeded or failed.
    bool idle() { return engine.JobQueueEmpty(); }
    void runToIdle() {
        // The limit of 20000 passed to `tickUntil` leaves room for runs of several blocks. The
        // erase test, which writes 1024 blocks, passes 40000.
        ASSERT_TRUE(tickUntil(
            *dialog, [&] { return idle(); }, 20000));
    }
    // Control 122 is the status line. Each run leaves its outcome there as text.
    std::string status() { return text(*dialog, 122); }
    // Control 106 is the progress bar. A completed write leaves it at 100.
    int gauge() { return dialog->control<QProgressBar>(106)->value(); }
    void setText(int id, const char* t) { dialog->control<QLineEdit>(id)->setText(QString::fromLatin1(t)); }
    // Control 149 chooses the statistic, and the statistic decides which blocks a run touches. For
    // example, statistic 14 uses blocks 1011 and 1015 in the test below.
    void selectStatistic(int n) { dialog->control<QComboBox>(149)->setCurrentIndex(n); }
    // Counts the `CE_KeepAlive` events the view has received so far. The write test expects one
    // per block the logger accepts.
    size_t keepAlives() {
        size_t n = 0;
        for (const Event& e : view.events) n += e.code == CE_KeepAlive;
        return n;
    }

    // Reset between the cases of a loop, so that each case works on a newly built dialog.
    std::unique_ptr<ORVI_SetupHEB> dialog;
};

TEST_F(SetupHebTest, OpensWithTheSettingsAndLogsInQuietlyAfterACompletedRead) {
    // Appended rather than overwritten, so the keys the fixture already put in Tavrel.ini stay.
    // These three keys feed the name edit, the three boxes and the averaging list checked below.
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "SiteName=KAMPEN\nConfigByte=31\nAverageTime=20\n";
    open();
    EXPECT_EQ(text(*dialog, 121), "KAMPEN");
    EXPECT_TRUE(dialog->control<QCheckBox>(119)->isChecked());
    EXPECT_TRUE(dialog->control<QCheckBox>(118)->isChecked());
    EXPECT_FALSE(dialog->control<QCheckBox>(115)->isChecked());
    EXPECT_EQ(dialog->control<QComboBox>(142)->currentText(), "20 min");
    // With a cleared module the statistic list starts with no row selected.
    EXPECT_EQ(dialog->control<QComboBox>(149)->currentIndex(), -1);
    EXPECT_EQ(status(), "Success!!!");

    // With the counter left at 2049 by a read, the login shows nothing.
    ORVI_SetupHEB::module().runCounter = ORVI_SetupHEB::SecondHalf;
    // Destroys the first dialog so that `open()` builds a new one, which logs in with the counter
    // as a completed read leaves it.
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
    // Clears what the login left in `view`, so the keep-alive count below covers this write alone.
    view.take();
    dialog->CmWriteHeb();
    runToIdle();
    EXPECT_EQ(status(), "Data successfully written");
    EXPECT_EQ(gauge(), 100);
    // The two halves go out as two separate block writes, first half then second: for statistic
    // 14, block 1011 and then block 1015.
    EXPECT_EQ(logger->counters().downloadedBlocks, (std::vector<uint16_t>{1011, 1015}));
    EXPECT_EQ(keepAlives(), 2u) << "one per accepted block";

    const std::array<uint8_t, 64> first = logger->parameterHalf(14, false);
    EXPECT_EQ(std::string(first.begin() + 32, first.begin() + 40), "HELGOLND");
    // The number is stored high byte first. 4711 is 0x1267, so `first[40]` is 0x12 and `first[41]`
    // is 0x67.
    EXPECT_EQ(first[40] << 8 | first[41], 4711);
    EXPECT_EQ(first[62], 0x83) << "T1, P1, the status-byte flag";
    EXPECT_EQ(first[63], 0x10) << "A1";
    const std::array<uint8_t, 64> second = logger->parameterHalf(14, true);
    // The thresholds typed into 151 and 152 land at bytes 60 and 61 of the second half.
    EXPECT_EQ(second[60], 22);
    EXPECT_EQ(second[61], 33);

    // Read back into a changed dialog.
    setText(121, "OTHER");
    setText(120, "1");
    dialog->CmReadHeb();
    runToIdle();
    // The read uploads the same two blocks the write sent, in the same order.
    EXPECT_EQ(logger->counters().uploadedBlocks, (std::vector<uint16_t>{1011, 1015}));
    EXPECT_EQ(status(), "Data successfully read");
    EXPECT_EQ(text(*dialog, 121), "HELGOLND");
    EXPECT_EQ(text(*dialog, 120), "4711");
    // A completed read leaves `runCounter` at `SecondHalf`, the state the first test sets by hand
    // before its quiet login.
    EXPECT_EQ(ORVI_SetupHEB::module().runCounter, ORVI_SetupHEB::SecondHalf);
}

// A statistic's whole period header in the emulated logger: 512 bytes, the
// parameter block's halves at +0xC0 and +0x1C0.
using Header = std::array<uint8_t, 512>;

TEST_F(SetupHebTest, TheDefaultWordReachesTheLoggerWithItsStatusBitAndNoReservedBits) {
    open();
    // ConfigByte 31 as the settings' default: T1 and P1 shown, nothing touched.
    dialog->CmWriteHeb();
    runToIdle();
    EXPECT_EQ(status(), "Data successfully written");
    // Both halves carry the configuration word, so each half is checked on its own.
    for (bool second : {false, true}) {
        const std::array<uint8_t, 64> half = logger->parameterHalf(0, second);
        EXPECT_EQ(half[62], 0x83) << second;
        EXPECT_EQ(half[63], 0x00) << second;
    }
}

// A write on a logger in either layout: every byte of the statistic's header
// stays as it was, but those the dialog shows (written back as shown) and those
// the block table sets. The word built from the boxes names the four-anemometer
// layout, so the thresholds go where that layout keeps them; a two-anemometer
// logger's sector count (+0xF7) is the low byte of the Offset 3 it showed.
TEST_F(SetupHebTest, AWriteChangesOnlyWhatItShowsAndWhatTheBlockTableSets) {
    // `konfig2` and `konfig` are planted at header offsets 0xFE/0xFF and 0x1FE/0x1FF. `calm1` and
    // `calm2` are offsets within the first half.
    struct Case {
        const char* what;
        uint8_t konfig2, konfig;
        size_t calm1, calm2;  // where the logger keeps its thresholds, in the first half
    };
    // The two cases differ in bit 0x80 of `konfig2` (0x83 against 0x03) and in where the
    // thresholds sit (60/61 against 53/54).
    const Case cases[] = {
        {"four anemometers", 0x83, 0x19, 60, 61},
        {"two anemometers", 0x03, 0x19, 53, 54},
    };
    const unsigned n = 2;
    // Headers start at 0xE000 and are 512 bytes each. Statistic 2's header therefore starts at
    // 0xE000 + 1024 = 0xE400.
    const size_t base = 0xE000 + 512 * n;
    auto header = [&] {
        Header h{};
        for (size_t i = 0; i < h.size(); ++i) h[i] = logger->memory().byteAt(base + i);
        return h;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.reset();
        // Cleared for each case, so the first case's read does not carry over into the second.
        ORVI_SetupHEB::module() = {};
        open();
        selectStatistic(n);
        // Every byte of the header its own, then the fields that must have a row or be text.
        for (size_t i = 0; i < 512; ++i) logger->memory().setByte(base + i, static_cast<uint8_t>(i * 7 + 3));
        const char name[] = "KAMPEN12";
        // A readable name at +0xE0 gives the name edit text it can show.
        for (size_t i = 0; i < 8; ++i)
            logger->memory().setByte(base + 0xE0 + i, static_cast<uint8_t>(name[i]));
        const std::pair<size_t, uint8_t> fields[] = {
            {0xEA, 2},         {0x1EA, 1},           {0x1FA, 20},          {0x1FB, 0x96},
            {0xFE, c.konfig2}, {0xFF, c.konfig},     {0x1FE, c.konfig2},   {0x1FF, c.konfig},
            {0xF7, 36},        {0xC0 + c.calm1, 30}, {0xC0 + c.calm2, 40}, {0x1FC, 30},
            {0x1FD, 40},
        };
        for (auto [offset, value] : fields) logger->memory().setByte(base + offset, value);
        // Snapshot taken after planting. The expected header is derived from it.
        const Header before = header();

        // The read comes first, so the write sends back exactly what the dialog showed.
        dialog->CmReadHeb();
        runToIdle();
        EXPECT_EQ(status(), "Data successfully read");
        EXPECT_EQ(text(*dialog, 151), "30");
        EXPECT_EQ(text(*dialog, 152), "40");
        dialog->CmWriteHeb();
        runToIdle();
        EXPECT_EQ(status(), "Data successfully written");

        Header expected = before;
        auto set = [&](size_t at, std::initializer_list<uint8_t> bytes) {
            for (uint8_t b : bytes) expected[at++] = b;
        };
        const size_t first = 0xC0, second = 0x1C0;
        // The write zeroes the first 32 bytes of the first half.
        for (size_t i = 0; i < 32; ++i) expected[first + i] = 0;
        set(first + 43, {1, 1, 3, 0, 0});
        set(first + 58, {28, 13, 30, 40, static_cast<uint8_t>((c.konfig2 & 0x03) | 0x80), c.konfig});
        // In the second half the write zeroes bytes 0–41, 43–47 and 52–57. Bytes 42, 48–51 and
        // 58–59 keep their planted values.
        for (size_t i = 0; i < 64; ++i)
            if (i < 42 || (i >= 43 && i < 48) || (i >= 52 && i < 58)) expected[second + i] = 0;
        set(second + 60, {30, 40, static_cast<uint8_t>((c.konfig2 & 0x03) | 0x80), c.konfig});
        const Header after = header();
        // Compares byte by byte and names the first offset that differs, in hex.
        for (size_t i = 0; i < 512; ++i)
            EXPECT_EQ(after[i], expected[i]) << "header byte 0x" << std::hex << i;

        // As the data files read the block now: the thresholds and the sector count it had.
        LoggerImage image;
        // Copies the logger's memory into an image, so the data-file parser reads exactly what the
        // logger now holds.
        std::copy(logger->memory().data(), logger->memory().data() + LoggerImageSize, image.data());
        const PeriodHeaderView view = image.header(n);
        EXPECT_TRUE(view.isFourAnemometerLayout());
        EXPECT_EQ(view.wsl1(), 30);
        EXPECT_EQ(view.wsl2(), 40);
        // 36 is the value planted at +0xF7. That offset is 0xC0 + 55, the first half's byte 55
        // that the end of this loop checks.
        EXPECT_EQ(view.sectorCount(), 36u);

        // What the operator changes is written, also A3's constants and the thresholds.
        dialog->control<UpDownControl>(131)->setPosition(800);  // Windrun 3
        setText(151, "25");
        dialog->CmWriteHeb();
        runToIdle();
        EXPECT_EQ(status(), "Data successfully written");
        const std::array<uint8_t, 64> half = logger->parameterHalf(n, false);
        EXPECT_EQ(half[52] << 8 | half[53], 800);
        EXPECT_EQ(half[60], 25);
        EXPECT_EQ(half[55], 36) << "Offset 3 left alone";
    }
}

// The logger's first half differs from what the dialog shows; the read of the
// second half fails, or the operator acts while it is on its way.
TEST_F(SetupHebTest, AReadCutBetweenItsHalvesChangesNothingShownOrKept) {
    enum class Then { SecondFails, WriteBetween, OkBetween };
    const struct Case {
        const char* what;
        Then then;
    } cases[] = {
        {"second half refused", Then::SecondFails},
        {"Write HEB between the answers", Then::WriteBetween},
        {"OK between the answers", Then::OkBetween},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.reset();
        logger->clearFaults();
        ORVI_SetupHEB::module() = {};
        open();
        // The byte address of statistic 0's first half. The four words are planted at offsets 48,
        // 50, 52 and 54 within it.
        const size_t first = HebFirstBlock(0) * 64u;
        const uint16_t words[] = {1111, 222, 819, 99};  // windrun 1, offset 1, windrun 3, offset 3
        for (size_t i = 0; i < 4; ++i) logger->memory().setWord(first + 48 + 2 * i, words[i]);
        // Per the case name, the first-half upload is answered and the second-half upload is
        // refused with status 1.
        if (c.then == Then::SecondFails)
            logger->setFault(DC::UploadDataBlock, CommandFault::withStatus(1).after(1));

        dialog->CmReadHeb();
        if (c.then == Then::SecondFails) {
            runToIdle();
            EXPECT_EQ(status(), "Connection Error");
        } else {
            // The first answer is in, the second request on its way.
            ASSERT_TRUE(tickUntil(
                *dialog, [&] { return ORVI_SetupHEB::module().runCounter == ORVI_SetupHEB::SecondHalf; }));
            ASSERT_FALSE(idle());
        }
        // These are the values shown before the read. A read cut between its halves leaves them in
        // place instead of the planted first-half words.
        for (int id : {136, 138}) EXPECT_EQ(text(*dialog, id), "742") << id;
        for (int id : {139, 141}) EXPECT_EQ(text(*dialog, id), "636") << id;

        if (c.then == Then::OkBetween) {
            // OK while the second answer is still pending saves the shown values, not the planted
            // ones.
            dialog->control<QPushButton>(1)->click();
            for (const char* key : {"Windrun1", "Windrun3"})
                EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", key, 0), 742u) << key;
            for (const char* key : {"Offset1", "Offset3"})
                EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", key, 0), 636u) << key;
            continue;
        }
        // The write after the cut read sends the shown values, overwriting the words planted in
        // the logger.
        dialog->CmWriteHeb();
        runToIdle();
        EXPECT_EQ(status(), "Data successfully written");
        const std::array<uint8_t, 64> half = logger->parameterHalf(0, false);
        const uint16_t shown[] = {742, 636, 742, 636};
        // Each 16-bit value is read high byte first.
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(half[48 + 2 * i] << 8 | half[49 + 2 * i], shown[i]) << i;
    }
}

TEST_F(SetupHebTest, HalvesThatDisagreeAreNamed) {
    open();
    selectStatistic(2);
    // A word built from the boxes names the four-anemometer layout, whose second half keeps copies.
    dialog->control<QCheckBox>(115)->setChecked(true);
    // The write puts the thresholds into both halves, so the halves agree before the second one is
    // altered.
    dialog->CmWriteHeb();
    runToIdle();
    // Calm threshold 2 differs in the second half only.
    const uint16_t block = HebSecondBlock(2);
    // Byte 61 of the second block holds Calm Threshold 2, the field named in the status below.
    logger->memory().setByte(block * 64u + 61, 99);
    dialog->CmReadHeb();
    runToIdle();
    EXPECT_EQ(status(), "Inconsistent Value: Calm Threshold 2");
    EXPECT_EQ(text(*dialog, 152), "40") << "the first half's value is kept";
}

TEST_F(SetupHebTest, EraseAsksFirstAndWithoutConsentWritesNothing) {
    open();
    logger->clearCounters();
    // Answers `IDCANCEL` to every message box and records the boxes shown.
    ScopedMessageBoxes boxes(IDCANCEL);
    dialog->CmEraseMemory();
    // Twenty ticks give a wrongly queued write time to reach the logger and be counted.
    for (int i = 0; i < 20; ++i) tick(*dialog);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(logger->counters().count(DC::DownloadDataBlock), 0u);
}

TEST_F(SetupHebTest, EraseWritesEveryBlockWithZerosOneAtATimeThenLogsOut) {
    open();
    logger->clearCounters();
    // Fills all 64 KiB with 0x5A. After the erase, zeros everywhere prove that each of the 1024
    // 64-byte blocks was written.
    for (size_t i = 0; i < 65536; ++i) logger->memory().data()[i] = 0x5A;
    ScopedMessageBoxes boxes(IDOK);
    dialog->CmEraseMemory();
    std::vector<int> gaugeSeen;
    size_t maxInFlight = 0;
    ASSERT_TRUE(tickUntil(
        *dialog,
        [&] {
            size_t busy = 0;
            // Counts busy job slots on every tick. A maximum of 1 shows the blocks went out one at
            // a time.
            for (size_t i = 0; i < JobTableSize; ++i) busy += engine.jobSlot(i).busy();
            maxInFlight = std::max(maxInFlight, busy);
            // Records each change of the gauge. The recorded values must never go down.
            if (gaugeSeen.empty() || gaugeSeen.back() != gauge()) gaugeSeen.push_back(gauge());
            // The run is over once exactly one logout has been counted and the queue is empty.
            return logger->counters().count(DC::Logout) == 1 && idle();
        },
        40000));
    // Blocks 0 to 1023 in ascending order.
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

// Closing the dialog stops a run where it is: an erase or a block write cut
// short leaves the logger's memory part written, and the operator is told.
TEST_F(SetupHebTest, ClosedDuringAnEraseOrABlockWriteItSaysWhatIsLeftIncomplete) {
    struct Case {
        const char* what;
        bool erase;
        int button;
        size_t blocks;  // written before the button
        const char* text;
    };
    const Case cases[] = {
        {"Cancel during an erase", true, IDCANCEL, 5,
         "Erase broken off: the data memory is left incomplete!!!"},
        {"OK during an erase", true, IDOK, 5, "Erase broken off: the data memory is left incomplete!!!"},
        {"Cancel between the halves", false, IDCANCEL, 1,
         "Write broken off: the parameter block is left incomplete!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.reset();
        open();
        logger->clearCounters();
        ScopedMessageBoxes boxes(IDOK);
        // Starts an erase or a parameter write, depending on the case.
        c.erase ? dialog->CmEraseMemory() : dialog->CmWriteHeb();
        ASSERT_TRUE(
            tickUntil(*dialog, [&] { return logger->counters().downloadedBlocks.size() >= c.blocks; }));
        dialog->control<QPushButton>(c.button)->click();
        // `attached()` false means the click closed the dialog.
        EXPECT_FALSE(dialog->attached());
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_EQ(boxes.shown().back().text, c.text);
        EXPECT_EQ(boxes.shown().back().caption, "WARNING");
    }
    // A finished write leaves nothing to say.
    dialog.reset();
    // A write run to its end, then Cancel, shows no box.
    open();
    dialog->CmWriteHeb();
    runToIdle();
    ScopedMessageBoxes boxes(IDOK);
    dialog->control<QPushButton>(IDCANCEL)->click();
    EXPECT_TRUE(boxes.shown().empty());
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
        // The logger accepts `acceptedFirst` blocks and refuses the next one. `requests` is one
        // more than that, so the refused block is the last request sent.
        logger->setFault(DC::DownloadDataBlock, CommandFault::refusedWrite(4).after(c.acceptedFirst));
        ScopedMessageBoxes boxes(IDOK);
        c.erase ? dialog->CmEraseMemory() : dialog->CmWriteHeb();
        runToIdle();
        // Extra ticks after idle give a block sent after the refusal time to be counted.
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
        // Set after `open()`, so the login itself is not affected. The counters are cleared
        // afterwards, so only the read's requests are counted.
        logger->setFault(static_cast<uint16_t>(c.command), c.fault);
        logger->clearCounters();
        dialog->CmReadHeb();
        runToIdle();
        EXPECT_EQ(status(), c.text);
        // 899 is the block of the first half here. A failed first upload leaves only 899 in the
        // list, because the second half is never requested.
        EXPECT_EQ(logger->counters().uploadedBlocks.front(), 899);
        for (uint16_t b : logger->counters().uploadedBlocks) EXPECT_EQ(b, 899) << "no second half";
    }
}

TEST_F(SetupHebTest, AnAbandonedRunShowsConnectionErrorAndLeaksNoSlot) {
    open();
    // A write, and while its first block is on its way, a new write.
    dialog->CmWriteHeb();
    // A second write while the first write's first block is still on its way. The first run is
    // abandoned and reports Connection Error, then the new run completes.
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
    // 300 does not fit a byte. Cut to its low byte it would become 44, so the dialog refuses it
    // instead.
    setText(151, "300");
    dialog->CmWriteHeb();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_EQ(status(), "Value out of range: Calm Threshold 1");
    EXPECT_EQ(logger->counters().count(DC::DownloadDataBlock), 0u);

    // OK refuses too, and saves nothing.
    dialog->control<QPushButton>(1)->click();
    EXPECT_TRUE(dialog->attached()) << "still open";
    // The default of 999 coming back means the key was never written.
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "CalmThreshold1", 999), 999u);
}

TEST_F(SetupHebTest, OkSavesTheMirrorAndCancelSavesNothing) {
    open();
    setText(121, "A_LONGER_NAME");
    dialog->control<QComboBox>(143)->setCurrentIndex(2);  // Digital
    // Button 2 closes without saving, so reading SiteName returns the default "none".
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
    // 31 is the ConfigByte default, saved unchanged when no box is touched.
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "ConfigByte", 0), 31u) << "boxes left alone";
    EXPECT_EQ(ORVI_SetupHEB::module().mirror.statistic, 5) << "kept for the next opening";
}

}  // namespace
}  // namespace tavrel::test
