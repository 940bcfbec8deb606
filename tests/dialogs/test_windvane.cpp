// The windvane dialog: the answer layouts, the write telegram, and the dialog
// against the emulated logger's vane.
#include <gtest/gtest.h>

#include <QPushButton>
#include <fstream>

#include "comm/DeviceCommand.h"
#include "comm/WindvaneTelegram.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/ORVI_Windvane.h"
#include "dialogs/WindvaneRules.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

using Answer16 = std::array<uint8_t, 16>;

// Each answer is 16 bytes; bytes not listed are zero. Byte 0 times ten is the direction: 35
// becomes "350". The gray-code byte is shown in decimal with at least two digits: 0x2D becomes
// "45". The firmware byte puts its high nibble before the point and its low nibble as two digits
// after it: 0x21 becomes "2.01". Bytes 5 and 6 form the serial number, high byte first: 0x04, 0xD2
// is 1234, and 0x01, 0x00 is 256. MIN0 is byte 7 and MAX1 is byte 10.
TEST(WindvaneLayout, EachAnswerFindsItsLayoutAndShowsIt) {
    struct Case {
        const char* what;
        Answer16 d;
        VaneLayout layout;
        // direction, gray, device, type, firmware, serial, MIN0, MAX1
        std::array<const char*, 8> shown;
    };
    // Eleven equal bytes 0x41 make a first generation, but eleven 0xFF do not. In the layout
    // Other, the gray-code field repeats byte 0 and the next three fields show bytes 1 to 3 in
    // decimal: 0x55 becomes "85".
    const Case cases[] = {
        {"full, SEK-36",
         {35, 0x2D, 0xFF, 3, 0x21, 0x04, 0xD2, 10, 240, 12, 238, 128, 130},
         VaneLayout::Full,
         {"350", "45", "Vane", "SEK-36", "2.01", "1234", "10", "238"}},
        {"full, SEK-12",
         {3, 2, 0x00, 2, 0x10, 0x01, 0x00, 1, 2, 3, 4, 5, 6},
         VaneLayout::Full,
         {"30", "02", "Vane", "SEK-12", "1.00", "256", "01", "04"}},
        {"second generation",
         {9, 0x0D, 0xFF, 0xFF},
         VaneLayout::SecondGeneration,
         {"90", "13", "Vane", "SEK-12", "V2.00", "n.a.", "n.a.", "n.a."}},
        {"first generation",
         {12, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41},
         VaneLayout::FirstGeneration,
         {"120", "65", "Vane", "SEK-12", "V1.00", "n.a.", "n.a.", "n.a."}},
        {"all 0xFF is not a first generation",
         {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         VaneLayout::Other,
         {"70", "07", "255", "255", "255", "n.a.", "n.a.", "n.a."}},
        {"other",
         {27, 0x01, 0x55, 0x02, 0x03},
         VaneLayout::Other,
         {"270", "27", "01", "85", "02", "n.a.", "n.a.", "n.a."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassifyVaneAnswer(c.d.data()), c.layout);
        const auto shown = FormatVaneAnswer(c.d.data(), false);
        ASSERT_TRUE(shown.has_value());
        const VaneField fields[] = {VaneWinddirection, VaneGrayCode,     VaneDeviceType, VaneWindvaneType,
                                    VaneFirmware,      VaneSerialNumber, VaneMin0,       VaneMax1};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ((*shown)[fields[i]], c.shown[i]) << i;
        // In sampling mode only the layout other shows nothing.
        EXPECT_EQ(FormatVaneAnswer(c.d.data(), true).has_value(), c.layout != VaneLayout::Other);
    }
}

// A telegram starts with the five guard bytes at 0 to 4. Byte 5 is the kind (0 for the serial
// number, 4 and 5 for the two pairs), bytes 6 and 7 are the values, and bytes 8 and 9 are a CRC,
// high byte first. The rest is filled with 0xFF, or with 0x00 for the second pair. The serial
// number 0x12345 keeps only its low 16 bits: 0x23, 0x45.
TEST(WindvaneTelegram, GuardKindValueCrcAndFill) {
    constexpr WindvaneGuard Other = {0x11, 0x22, 0x33, 0x44, 0x55};
    struct Case {
        WindvaneTelegram t;
        WindvaneGuard guard;
        uint8_t kind, a, b, fill;
    };
    const Case cases[] = {
        {BuildWindvaneSerialWrite(0x12345), DefaultWindvaneWriteGuard, 0, 0x23, 0x45, 0xFF},
        {BuildWindvaneWrite(WindvaneWriteKind::FirstPair, 10, 240), DefaultWindvaneWriteGuard, 4, 10, 240,
         0xFF},
        {BuildWindvaneWrite(WindvaneWriteKind::SecondPair, 12, 238), DefaultWindvaneWriteGuard, 5, 12, 238,
         0x00},
        // Another guard enters the CRC with its last four bytes.
        {BuildWindvaneSerialWrite(7, Other), Other, 0, 0, 7, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_TRUE(std::equal(c.guard.begin(), c.guard.end(), c.t.begin()));
        EXPECT_EQ(c.t[5], c.kind);
        EXPECT_EQ(c.t[6], c.a);
        EXPECT_EQ(c.t[7], c.b);
        uint16_t crc = 0;
        // The CRC covers bytes 1 to 7, starting from 0. This is why only the last four guard bytes
        // affect it.
        Crc16Update(c.t.data() + 1, 7, crc);
        EXPECT_EQ(c.t[8] << 8 | c.t[9], crc);
        for (size_t i = 10; i < 16; ++i) EXPECT_EQ(c.t[i], c.fill);
    }
}

// A guard must be written as exactly five two-digit hexadecimal bytes separated by blanks. Blanks
// at either end and lower case are accepted. A wrong count, a missing blank, a one- or three-digit
// byte, a non-hex digit or a 0x prefix all give nothing. The text form is upper case with single
// blanks and parses back to the same bytes.
TEST(WindvaneGuardSetting, FiveHexadecimalBytesOrNothing) {
    struct Case {
        const char* text;
        std::optional<WindvaneGuard> guard;
    };
    const Case cases[] = {
        {"A5 5A 3C C3 69", DefaultWindvaneWriteGuard},
        {"  a5 5a 3c c3 69 ", DefaultWindvaneWriteGuard},
        {"00 01 FE ff 10", WindvaneGuard{0x00, 0x01, 0xFE, 0xFF, 0x10}},
        {"", std::nullopt},
        {"A5 5A 3C C3", std::nullopt},        // four bytes
        {"A5 5A 3C C3 69 00", std::nullopt},  // six
        {"A55A3CC369", std::nullopt},         // no blanks
        {"A5 5A 3C C3 6", std::nullopt},      // one digit
        {"A5 5A 3C C3 690", std::nullopt},
        {"A5 5A 3C C3 6G", std::nullopt},
        {"0xA5 5A 3C C3 69", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWindvaneGuard(c.text), c.guard);
    }
    EXPECT_EQ(WindvaneGuardText(DefaultWindvaneWriteGuard), "A5 5A 3C C3 69");
    EXPECT_EQ(ParseWindvaneGuard(WindvaneGuardText({0, 1, 2, 0xAB, 0xFF})),
              (WindvaneGuard{0, 1, 2, 0xAB, 0xFF}));
}

class WindvaneTest : public DeviceLineTest {
  protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        // The dialog's shared module state is reset, so nothing saved by an earlier test carries
        // over into this one.
        ORVI_Windvane::module() = {};
        connect();
    }
    void open() {
        dialog = std::make_unique<ORVI_Windvane>(nullptr, engine, &view);
        dialog->Create();
        // Field 114 stays empty until a vane answer has been shown, so the tests start from a
        // dialog that already displays the vane.
        ASSERT_TRUE(tickUntil(*dialog, [&] { return text(*dialog, 114) != ""; }));
    }
    // As the operator types it.
    void setText(int id, const char* t) {
        auto* edit = dialog->control<QLineEdit>(id);
        // QLineEdit::setText clears the modified flag; setting it again makes the edit count as
        // typed by the operator, which the dialog treats differently from values it filled in
        // itself.
        edit->setText(QString::fromLatin1(t));
        edit->setModified(true);
    }
    bool writeEnabled() { return dialog->control<QPushButton>(141)->isEnabled(); }
    // Flushing writes the setting to the file before the next dialog opens and reads it.
    static void setGuardSetting(const char* text) {
        const IniSection section = TavrelIniSection("Windvane");
        section.writeString("WriteGuard", text);
        section.flush();
    }
    std::vector<std::vector<uint8_t>> writes() {
        // The payloads of every WriteWindvane request the emulated logger received, in the order
        // it received them.
        std::vector<std::vector<uint8_t>> w;
        for (const SimLoggerRequest& r : logger->counters().log)
            if (r.code == DC::WriteWindvane) w.push_back(r.payload);
        return w;
    }
    // Ends the reading, so a test can count the writes.
    void stopReading() {
        // Status 2 on reads makes the dialog stop reading and show the bus error in field 102.
        // Faults and counters are then cleared, so later counts start at zero.
        logger->setFault(DC::ReadWindvane, CommandFault::withStatus(2));
        ASSERT_TRUE(tickUntil(*dialog, [&] {
            // The literal is split after the escape because a hex escape keeps reading hex digits,
            // and 'C' would otherwise become part of it.
            return text(*dialog, 102) ==
                   "I\xC2\xB2"
                   "C-Bus Error!!!";
        }));
        logger->clearFaults();
        logger->clearCounters();
    }

    std::unique_ptr<ORVI_Windvane> dialog;
};

TEST_F(WindvaneTest, ReadsOverAndOverAndKeepsTheViewAlive) {
    logger->setLiveValues(true);
    open();
    EXPECT_EQ(text(*dialog, 110), "Vane");
    EXPECT_EQ(text(*dialog, 113), "SEK-36");
    EXPECT_EQ(text(*dialog, 112), "1234");
    EXPECT_FALSE(writeEnabled());
    const uint64_t before = logger->counters().count(DC::ReadWindvane);
    view.take();
    // Fifty ticks with live values must keep reading over and over, not stop after the first
    // answer.
    for (int i = 0; i < 50; ++i) tick(*dialog);
    const uint64_t reads = logger->counters().count(DC::ReadWindvane) - before;
    EXPECT_GT(reads, 3u);
    size_t keepAlives = 0;
    for (const Event& e : view.events) keepAlives += e.code == CE_KeepAlive;
    // Each accepted answer must send a CE_KeepAlive to the view. The +1 leaves room for the last
    // read, which may have no answer yet when the loop ends.
    EXPECT_GE(keepAlives + 1, reads) << "every accepted answer reloads the view's count";
    EXPECT_EQ(text(*dialog, 102), "Success!!!");
}

TEST_F(WindvaneTest, SamplingEndsAtTheLayoutOtherAndOnlyThenAllowsWriting) {
    // With three samples per run, the fourth SampleWindvane request gets the answer in the layout
    // Other that ends the sampling and enables writing.
    logger->vane().samplesPerRun = 3;
    open();
    dialog->CmSampleVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return writeEnabled(); }));
    EXPECT_EQ(logger->counters().count(DC::SampleWindvane), 4u);
    // Nothing more is asked for, and the display kept the last vane answer.
    const uint64_t requests = logger->counters().log.size();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_EQ(logger->counters().log.size(), requests);
    EXPECT_EQ(text(*dialog, 110), "Vane");
    // Reading again takes back the permission to write.
    dialog->CmReadVane();
    EXPECT_FALSE(writeEnabled());
}

// Three items are pending: the serial number, MIN0 and MAX1. Each pair sends its other value as
// the display shows it (MAX0 240, MIN1 12). The telegrams must go kind 0, then 4, then 5, and at
// most one job may be in the engine's table at any time.
TEST_F(WindvaneTest, WriteSendsEachPendingItemInTurnAndTheVaneTakesThem) {
    open();
    stopReading();
    ScopedMessageBoxes boxes(IDOK);
    setText(138, "4321");
    setText(134, "11");   // MIN0; MAX0 from the display
    setText(137, "222");  // MAX1; MIN1 from the display
    dialog->CmWriteVane();
    size_t maxInFlight = 0;
    ASSERT_TRUE(tickUntil(*dialog, [&] {
        size_t busy = 0;
        for (size_t i = 0; i < JobTableSize; ++i) busy += engine.jobSlot(i).busy();
        maxInFlight = std::max(maxInFlight, busy);
        return writes().size() == 3 && engine.JobQueueEmpty();
    }));
    EXPECT_EQ(maxInFlight, 1u);
    const auto w = writes();
    EXPECT_EQ(w[0][5], 0);
    EXPECT_EQ(w[1][5], 4);
    EXPECT_EQ(w[2][5], 5);
    EXPECT_EQ(logger->vane().serialNumber, 4321);
    EXPECT_EQ(logger->vane().min0, 11);
    EXPECT_EQ(logger->vane().max0, 240) << "the value shown";
    EXPECT_EQ(logger->vane().min1, 12) << "the value shown";
    EXPECT_EQ(logger->vane().max1, 222);
    EXPECT_EQ(logger->vane().refusedWrites, 0u);
}

TEST_F(WindvaneTest, WriteOfOnlyTheSecondPairAndOfNothing) {
    open();
    stopReading();
    // With the serial-number edit empty, only the second pair is pending.
    setText(138, "");
    setText(136, "7");
    dialog->CmWriteVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0][5], 5);
    EXPECT_EQ(writes()[0][6], 7);
    EXPECT_EQ(writes()[0][7], 238) << "MAX1 as the display shows it";

    EXPECT_EQ(text(*dialog, 102), "Success!!!");
    // With every edit empty, the status must show that there is nothing to write, replacing the
    // Success left by the earlier write.
    setText(136, "");
    logger->clearCounters();
    dialog->CmWriteVane();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(text(*dialog, 102), "Nothing to write!!!") << "not the earlier answer's";
}

TEST_F(WindvaneTest, RefusedWriteStopsTheRestAndOversizedValuesAreNotSent) {
    open();
    stopReading();
    ScopedMessageBoxes boxes(IDOK);
    // The serial number is checked against 16 bits and MAX0 against one byte when Write is
    // pressed, before any job is posted, so the message appears without ticking.
    setText(138, "65536");
    dialog->CmWriteVane();
    EXPECT_EQ(text(*dialog, 102), "Value out of range: Serial Number");
    setText(138, "5");
    setText(135, "256");
    dialog->CmWriteVane();
    EXPECT_EQ(text(*dialog, 102), "Value out of range: MAX0");
    for (int i = 0; i < 10; ++i) tick(*dialog);
    EXPECT_TRUE(writes().empty());

    // The vane refuses a telegram: the other items stay unsent.
    setText(135, "200");
    // With status 1 the first telegram (the serial number 5) is refused; the dialog must drop the
    // pair behind it and show the refusal.
    logger->setFault(DC::WriteWindvane, CommandFault::withStatus(1));
    dialog->CmWriteVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return !writes().empty() && engine.JobQueueEmpty(); }));
    for (int i = 0; i < 10; ++i) tick(*dialog);
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_EQ(text(*dialog, 102), "Parameter out of range!!!");
}

// Telegrams are posted to the engine directly, bypassing the dialog, each with one bit flipped: in
// the guard, in the CRC, or in a value that the CRC no longer covers. The emulated vane must
// refuse all three and keep its serial number.
TEST_F(WindvaneTest, TheVaneRefusesATelegramWithoutGuardOrWithABadCrc) {
    open();
    stopReading();
    struct Case {
        const char* what;
        size_t at;
    };
    for (const Case& c : {Case{"guard", 0}, Case{"crc", 9}, Case{"value", 6}}) {
        SCOPED_TRACE(c.what);
        WindvaneTelegram t = BuildWindvaneSerialWrite(99);
        t[c.at] ^= 0x01;
        JobNumber job = 0;
        ASSERT_EQ(engine.PostJob(DC::WriteWindvane, 16, job, t.data()), 1);
        PollState state = PollJobsToSend;
        // The loop polls until the queue is empty, at most 20 times, moving the clock 100 on each
        // pass so that the engine's timing advances.
        for (int i = 0; i < 20 && !engine.JobQueueEmpty(); ++i) {
            engine.Poll(state);
            clock.advance(100);
        }
    }
    EXPECT_EQ(logger->vane().refusedWrites, 3u);
    EXPECT_EQ(logger->vane().serialNumber, 1234);
}

TEST_F(WindvaneTest, OnlyAChangedSerialNumberIsWrittenAndOnlyAfterAQuestion) {
    // The saved serial number 0 differs from the 1234 the vane reports, but because it was filled
    // in at opening it must not count as the operator's change.
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "[Windvane]\nSerialNumber=0\n";
    open();
    stopReading();
    ASSERT_EQ(text(*dialog, 138), "0");
    ASSERT_EQ(text(*dialog, 112), "1234");
    {
        // The number shown at opening is not the operator's: nothing to write.
        ScopedMessageBoxes boxes(IDOK);
        dialog->CmWriteVane();
        for (int i = 0; i < 20; ++i) tick(*dialog);
        EXPECT_TRUE(writes().empty());
        EXPECT_TRUE(boxes.shown().empty());
        // A calibration value alone goes without a question.
        setText(136, "7");
        dialog->CmWriteVane();
        ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
        ASSERT_EQ(writes().size(), 1u);
        EXPECT_EQ(writes()[0][5], 5);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(logger->vane().serialNumber, 1234);
        setText(136, "");
    }
    logger->clearCounters();
    setText(138, "4321");
    {
        // Cancel in the question must leave the serial number unsent and the status set to
        // "Nothing written!!!".
        ScopedMessageBoxes boxes(IDCANCEL);
        dialog->CmWriteVane();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "Write the serial number 4321 into the windvane? It reports the serial number 1234.");
        EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
        for (int i = 0; i < 20; ++i) tick(*dialog);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(text(*dialog, 102), "Nothing written!!!");
    }
    ScopedMessageBoxes boxes(IDOK);
    dialog->CmWriteVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
    EXPECT_EQ(logger->vane().serialNumber, 4321);
    EXPECT_EQ(text(*dialog, 102), "Success!!!");
    // Written: the same number is not written again.
    logger->clearCounters();
    // After a successful write the same number is no longer pending: no telegram is sent and no
    // new question appears.
    dialog->CmWriteVane();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(WindvaneTest, TheGuardIsASettingAndAVaneWithAnotherRefusesTheWrite) {
    // The emulated vane now expects a different guard, so a telegram built with the default guard
    // is refused and min0 stays at 10.
    logger->vane().writeGuard = {0x5A, 0xA5, 0xC3, 0x3C, 0x96};
    open();
    stopReading();
    ScopedMessageBoxes boxes(IDOK);
    setText(134, "11");
    dialog->CmWriteVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
    for (int i = 0; i < 10; ++i) tick(*dialog);
    EXPECT_EQ(text(*dialog, 102), "Parameter out of range!!!");
    EXPECT_EQ(logger->vane().refusedWrites, 1u);
    EXPECT_EQ(logger->vane().min0, 10);
    // Button 1 is OK; it closes the dialog so that the next open() builds a fresh one that reads
    // the new setting.
    dialog->control<QPushButton>(1)->click();

    // The guard the installed vanes expect, from the settings file.
    setGuardSetting("5A A5 C3 3C 96");
    open();
    stopReading();
    setText(134, "11");
    dialog->CmWriteVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
    EXPECT_EQ(text(*dialog, 102), "Success!!!");
    EXPECT_EQ(logger->vane().min0, 11);
    // The first byte sent is the first byte of the configured guard.
    EXPECT_EQ(writes()[0][0], 0x5A);
    dialog->control<QPushButton>(1)->click();

    // A guard that is not five bytes sends nothing and says so.
    setGuardSetting("5A A5");
    open();
    stopReading();
    setText(134, "12");
    dialog->CmWriteVane();
    for (int i = 0; i < 20; ++i) tick(*dialog);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(text(*dialog, 102), "Write guard not valid: [Windvane] WriteGuard!!!");
}

TEST_F(WindvaneTest, OkSavesTheSerialNumberWhateverTheCalibrationEditsHold) {
    open();
    // OK checks only the serial number; an out-of-range calibration edit does not stop it from
    // closing.
    setText(135, "999");  // out of range, but OK does not save it
    setText(138, "777");
    dialog->control<QPushButton>(1)->click();
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "Windvane", "SerialNumber", 0), 777u);
    EXPECT_FALSE(dialog->attached());

    open();
    // 70000 does not fit in the vane's 16 bits, so OK refuses to save it and the dialog stays
    // open.
    setText(138, "70000");
    dialog->control<QPushButton>(1)->click();
    EXPECT_EQ(text(*dialog, 102), "Value out of range: Serial Number");
    EXPECT_TRUE(dialog->attached()) << "a number the vane cannot hold is not saved";
}

TEST_F(WindvaneTest, ASerialNumberSavedUnwrittenIsStillToBeWrittenAtTheNextOpening) {
    open();
    stopReading();
    setText(138, "777");
    dialog->control<QPushButton>(1)->click();
    open();
    stopReading();
    // An OK-saved number that was never written is shown again at the next opening and is still
    // pending, so Write asks the question as for a freshly typed number.
    EXPECT_EQ(text(*dialog, 138), "777");
    {
        ScopedMessageBoxes boxes(IDOK);
        dialog->CmWriteVane();
        ASSERT_EQ(boxes.shown().size(), 1u) << "asked, as a number typed now";
        ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty() && !writes().empty(); }));
    }
    EXPECT_EQ(logger->vane().serialNumber, 777);
    dialog->control<QPushButton>(1)->click();
    // Written: the next opening shows it settled.
    open();
    stopReading();
    ScopedMessageBoxes boxes(IDOK);
    dialog->CmWriteVane();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(text(*dialog, 102), "Nothing to write!!!");
}

// Read pressed while the serial number's write is on its way: the write's answer
// is no longer awaited, but the vane then reports the number: it is written.
TEST_F(WindvaneTest, ASerialNumberTheVaneReportsIsNoLongerToBeWritten) {
    // Read is pressed while the serial number's write is still on its way. Once the vane reports
    // 4321, the pending mark must be saved as 0. The default 9 in IniGetInt tells a 0 that was
    // written apart from a missing key.
    open();
    stopReading();
    setText(138, "4321");
    {
        ScopedMessageBoxes boxes(IDOK);
        dialog->CmWriteVane();
        ASSERT_EQ(boxes.shown().size(), 1u);
    }
    dialog->CmReadVane();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return text(*dialog, 112) == "4321"; }));
    EXPECT_EQ(logger->vane().serialNumber, 4321);
    dialog->control<QPushButton>(1)->click();
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "Windvane", "SerialPending", 9), 0u);
    open();
    stopReading();
    ScopedMessageBoxes boxes(IDOK);
    dialog->CmWriteVane();
    EXPECT_TRUE(boxes.shown().empty()) << "no question to write what the vane holds";
    EXPECT_EQ(text(*dialog, 102), "Nothing to write!!!");
}

TEST_F(WindvaneTest, AssumeCopiesTheShownCalibrationAndOkSavesTheSerialNumber) {
    open();
    // Assume copies the four calibration values from the display into the edits 134 to 137.
    dialog->CmAssumeVane();
    EXPECT_EQ(text(*dialog, 134), "10");
    EXPECT_EQ(text(*dialog, 135), "240");
    EXPECT_EQ(text(*dialog, 136), "12");
    EXPECT_EQ(text(*dialog, 137), "238");
    setText(138, "777");
    dialog->control<QPushButton>(1)->click();
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "Windvane", "SerialNumber", 0), 777u);
    EXPECT_FALSE(dialog->attached());
}

}  // namespace
}  // namespace tavrel::test
