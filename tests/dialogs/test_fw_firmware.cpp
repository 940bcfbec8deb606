// The firmware dialog against the emulated logger: the opening chain, a bank
// downloaded, uploaded and verified, the checksum, the bank switch, the
// confirmations, and what it keeps in the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <vector>

#include "comm/DeviceCommand.h"
#include "comm/Iic.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/FW_Firmware.h"
#include "platform/Ini.h"
#include "support/PlantedFiles.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

Bytes imageWithCalls(const std::string& name) {
    Bytes image = SimLogger::makeFirmwareImage(name, {2, 5, 200, 1});
    image[3000] = 0x34, image[3001] = 0xEC;  // CALL
    image[3002] = 0x21, image[3003] = 0xF1;  // its second word: relocated in bank 2
    // The CRC is recomputed after the edits and stored high byte first, so the file passes the
    // image check unless a test damages it.
    uint16_t crc = 0;
    Crc16Update(image.data(), image.size() - 2, crc);
    image[image.size() - 2] = static_cast<uint8_t>(crc >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(crc);
    return image;
}

class FirmwareDialogTest : public DeviceLineTest {
  protected:
    // moduleState and the file picker are static and shared by every dialog; resetting them keeps
    // an earlier test's image path or picker out of this one.
    void SetUp() override {
        DeviceLineTest::SetUp();
        FW_Firmware::moduleState() = {};
        FW_Firmware::setFilePicker({});
    }
    // Pickers set in tests capture test locals by reference, so the picker is cleared before those
    // locals are gone.
    void TearDown() override {
        FW_Firmware::setFilePicker({});
        DeviceLineTest::TearDown();
    }
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // dialog reads it.
    void writeFile(const std::string& name, const Bytes& bytes) {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes readFile(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The section is appended, so a second call in one test would add a second [Firmware] section;
    // tests that rewrite the settings truncate the file instead.
    void settingsFor(const std::string& image, uint8_t bank) {
        std::ofstream(path("Tavrel.ini"), std::ios::app)
            << "[Firmware]\nImageFile=" << image << "\nSelectedBank=" << int(bank) << "\n";
    }
    // A connected line, and the settings naming a valid image and the bank.
    void connectWithNewImage(uint8_t bank) {
        connect();
        writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
        settingsFor(path("new.img"), bank);
    }
    // Opens the dialog on a connected line and lets the opening chain finish.
    void open(FW_Firmware& dialog) {
        // Create starts the chain of queries, which only advances on tick; up to 400 ticks are
        // given before the opening counts as stuck, and the status text is printed on failure.
        dialog.Create();
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return !dialog.busy(); }, 400))
            << text(dialog, 118);
    }
    bool idle(FW_Firmware& dialog) { return !dialog.busy(); }
    // Both must hold: the transfer may be finished while the dialog is still busy.
    static bool transferDone(FW_Firmware& dialog) { return dialog.transfer().finished() && !dialog.busy(); }
    static bool enabled(FW_Firmware& dialog, int id) { return dialog.controlWidget(id)->isEnabled(); }
    // Counts keep-alive events among those taken from the view; a test can take the view's events
    // first so that only later ones are counted.
    int keepAlives() {
        int n = 0;
        for (const Event& e : view.take()) n += e.code == CE_KeepAlive;
        return n;
    }
};

// With the flag set, every listed control is off. Number 2 is "Bank 0", so 120 is off for the base
// bank even with a valid file; 119 works on an invalid file but not on a missing one, and 105
// needs only a path.
TEST(FirmwareControls, WhatEachControlNeeds) {
    using S = ImageFileState;
    struct Case {
        int id;
        S file;
        uint8_t bank;
        bool enabled;
    };
    const Case cases[] = {
        {106, S::Valid, 0, true},      {106, S::Invalid, 0, false},    {106, S::Missing, 0, false},
        {119, S::Invalid, 1, true},    {119, S::Missing, 1, false},    {105, S::Missing, 1, true},
        {105, S::NoPath, 1, false},    {120, S::Valid, 2, false},      {120, S::NoPath, 1, true},
        {104, S::NoPath, 2, true},     {108, S::NoPath, 0, true},      {101, S::Missing, 0, true},
        {107, S::NoPath, 0, true},     {106, S::NoFirmware, 0, false}, {119, S::NoFirmware, 1, true},
        {105, S::NoFirmware, 1, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirmwareControlEnabled(c.id, false, c.file, c.bank), c.enabled)
            << c.id << " " << int(c.file);
        EXPECT_FALSE(FirmwareControlEnabled(c.id, true, c.file, c.bank)) << c.id;
    }
}

TEST_F(FirmwareDialogTest, OpeningShowsTheBankAndTheImage) {
    connect();
    writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
    settingsFor(path("new.img"), FirmwareBank1);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    EXPECT_TRUE(dialog.attached());
    // The logger runs from Bank 1, so its text ends in Active; a bank's version shows four
    // numbers, the file's only three.
    EXPECT_EQ(text(dialog, 113), "ORVI-RC SIM V1.30.0.0 ( Active )");
    EXPECT_EQ(text(dialog, 111), "ORVI-RC NEW V2.5.200");
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    EXPECT_EQ(dialog.control<QComboBox>(101)->currentText(), "Bank 1");
    for (int id : {101, 104, 105, 106, 107, 108, 119, 120}) EXPECT_TRUE(enabled(dialog, id)) << id;
    // Three answers, each a keep-alive for the view.
    EXPECT_EQ(keepAlives(), 3);
    // No login: the firmware commands need none.
    EXPECT_EQ(logger->counters().count(DC::LoginUserID), 0u);

    // The other banks, each by its selector.
    auto* combo = dialog.control<QComboBox>(101);
    // The handler is called by hand after the index changes, and the new bank's queries run on
    // ticks.
    combo->setCurrentIndex(2);
    dialog.CbnSelChangeBank();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    // Nothing was ever written there.
    std::string erased;
    // Sixteen erased name bytes of 0xFF each appear as U+00FF, and every version byte as 255.
    for (int i = 0; i < 16; ++i) erased += "\u00FF";
    EXPECT_EQ(text(dialog, 113), erased + " V255.255.255.255 ( Corrupted )");
    combo->setCurrentIndex(0);
    dialog.CbnSelChangeBank();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    // Index 0 is "Bank 0", the base bank; with Bank 1 running it reads Inactive.
    EXPECT_EQ(text(dialog, 113), "ORVI-RC BOOT V1.0.0.0 ( Inactive )");
    EXPECT_FALSE(enabled(dialog, 120)) << "the base bank has no CRC of its own";
}

TEST_F(FirmwareDialogTest, DownloadLeavesTheBankEqualToTheImage) {
    connect();
    const Bytes image = imageWithCalls("ORVI-RC NEW");
    writeFile("new.img", image);
    settingsFor(path("new.img"), FirmwareBank2);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    // Counters and view events from the opening are cleared so that the counts below cover the
    // download alone.
    logger->clearCounters();
    view.take();

    dialog.CmDownload();
    EXPECT_TRUE(dialog.busy());
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 20000))
        << text(dialog, 118);
    // Bank 2 is number 1; it holds the relocated image, written in 480 blocks from 0x8800 up to
    // 0xFFC0.
    EXPECT_EQ(logger->bankContents(1), SimLogger::relocatedImage(image));
    EXPECT_EQ(logger->bankChecksum(1), 0);
    const auto& writes = logger->counters().programWrites;
    ASSERT_EQ(writes.size(), 480u);
    EXPECT_EQ(writes.front(), 0x8800);
    EXPECT_EQ(writes.back(), 0xFFC0);
    EXPECT_EQ(dialog.control<QProgressBar>(109)->value(), 100);
    // The bank is shown again with its new firmware.
    ASSERT_TRUE(tickUntil(
        dialog,
        [&] {
            // Both a state suffix and the new name must be present, so the version and the state
            // of the bank have both been read again.
            return text(dialog, 113).find("( ") != std::string::npos &&
                   text(dialog, 113).find("NEW") != std::string::npos;
        },
        400));
    EXPECT_EQ(text(dialog, 113), "ORVI-RC NEW V2.5.200.1 ( Inactive )");
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    // At least one keep-alive for each of the 480 answered blocks, plus the answers of the bank
    // queries that follow.
    EXPECT_GE(keepAlives(), 481);

    // The logger's own check of the bank.
    dialog.CmCrc();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    // 0x9000 lies inside Bank 2 (0x8800..0xFFFF), so one flipped bit there makes the logger's own
    // check fail with status 12.
    logger->programMemory()[0x9000] ^= 0x01;
    dialog.CmCrc();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    EXPECT_EQ(text(dialog, 118), "Verify Error!!!");
}

// Damaged, or sound but naming no firmware (zeros pass the CRC): nothing is sent.
TEST_F(FirmwareDialogTest, AnImageThatIsNotValidOrNamesNoFirmwareIsRefusedBeforeAnythingIsSent) {
    connect();
    // A name of "X" still gives a valid image until byte 100 is flipped; the 30000-byte copy is
    // too short and the empty file has nothing.
    Bytes damaged = imageWithCalls("X");
    damaged[100] ^= 0x01;
    Bytes nameless = imageWithCalls("");
    constexpr const char* NotValid = "Firmware not valid!!!";
    constexpr const char* NotAvailable = "Firmware not available!!!";
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;
    };
    // Zeros and the nameless image both carry a matching CRC, so they fail only for naming no
    // firmware and get the other text.
    const Case cases[] = {
        {"bad CRC", damaged, NotValid},
        {"short", Bytes(damaged.begin(), damaged.begin() + 30000), NotValid},
        {"empty", Bytes{}, NotValid},
        {"zeros", Bytes(FirmwareImageSize, 0), NotAvailable},
        {"a program without a name", nameless, NotAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("bad.img", c.bytes);
        // Both moduleState and the settings name the bad file, so the dialog opens on it either
        // way.
        FW_Firmware::moduleState().ImageFile = path("bad.img");
        std::ofstream(path("Tavrel.ini"), std::ios::trunc)
            << "[Firmware]\nImageFile=" << path("bad.img") << "\n";
        FW_Firmware dialog(nullptr, engine, &view);
        open(dialog);
        EXPECT_EQ(text(dialog, 111), c.text);
        EXPECT_FALSE(enabled(dialog, 106));
        logger->clearCounters();
        ScopedMessageBoxes boxes(IDOK);
        dialog.CmDownload();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.text);
        EXPECT_EQ(boxes.shown()[0].caption, "WARNING");
        // Twenty ticks would let any queued block go out; none may.
        for (int i = 0; i < 20; ++i) tick(dialog);
        EXPECT_EQ(logger->counters().count(DC::DownloadProgramBlock), 0u);
        EXPECT_FALSE(dialog.busy());
        // The dialog is closed before the next case builds another on the same line.
        dialog.control<QPushButton>(2)->click();
    }
}

TEST_F(FirmwareDialogTest, DownloadIntoTheRunningBankAndBootAskFirst) {
    connect();
    writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
    settingsFor(path("new.img"), FirmwareBank1);  // the bank the logger runs from
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    logger->clearCounters();
    {
        // Cancel answers both questions in this block, so neither the download nor the boot may go
        // out.
        ScopedMessageBoxes boxes(IDCANCEL);
        dialog.CmDownload();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_NE(boxes.shown()[0].text.find("runs from Bank 1"), std::string::npos);
        EXPECT_FALSE(dialog.busy());

        dialog.control<QComboBox>(101)->setCurrentIndex(0);  // "Bank 0": Select Bank boots
        // Select Bank on "Bank 0" asks as well, so a second box appears.
        dialog.CmSelectBank();
        EXPECT_EQ(boxes.shown().size(), 2u);
        for (int i = 0; i < 20; ++i) tick(dialog);
        EXPECT_EQ(logger->counters().count(DC::DownloadProgramBlock), 0u);
        EXPECT_EQ(logger->counters().count(DC::Boot), 0u);
    }
    ScopedMessageBoxes boxes(IDOK);
    // Answered OK this time: exactly one Boot must reach the logger within 100 ticks.
    dialog.CmSelectBank();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return logger->counters().count(DC::Boot) == 1; }, 100));
    // No answer to act on: the controls stay locked until the dialog closes.
    for (int i = 0; i < 20; ++i) tick(dialog);
    EXPECT_TRUE(dialog.busy());
}

TEST_F(FirmwareDialogTest, ADownloadOverTheRunningBankByAddressAsksFirst) {
    connect();
    writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
    // "Bank 0" while the logger runs from "Bank 1", which lies inside it.
    settingsFor(path("new.img"), FirmwareBank0);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    // Bank 0 covers 0x0000..0x77FF, so Bank 1 from 0x0800 lies inside it even though Bank 0's own
    // text reads Inactive.
    ASSERT_EQ(text(dialog, 113), "ORVI-RC BOOT V1.0.0.0 ( Inactive )");
    logger->clearCounters();
    // The bank's bytes before the refused download, to show afterwards that none changed.
    const Bytes running = logger->bankContents(0);
    ScopedMessageBoxes boxes(IDCANCEL);
    dialog.CmDownload();
    // Fifty ticks let any queued transfer run; the one question must stay the only effect.
    for (int i = 0; i < 50; ++i) tick(dialog);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(
        boxes.shown()[0].text,
        "Downloading into Bank 0 overwrites the boot area and part of Bank 1. The logger runs from Bank 1. "
        "Download the image?");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(logger->counters().count(DC::DownloadProgramBlock), 0u);
    EXPECT_EQ(logger->bankContents(0), running);
    EXPECT_FALSE(dialog.busy());
}

TEST_F(FirmwareDialogTest, AFailedBankQueryFreesTheControlsAndShowsTheFailure) {
    connect();
    writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
    settingsFor(path("new.img"), FirmwareBank2);
    struct Case {
        const char* what;
        uint16_t command;
        CommandFault fault;
        const char* status;
    };
    // A dropped answer reads as a timeout and status 2 as an I²C bus error, the texts
    // FirmwareStatusText gives for codes 8 and 2.
    const Case cases[] = {
        {"no answer to the bank state", DC::GetActiveBank, CommandFault::dropAnswer(), "Timeout!!!"},
        {"bank version refused", DC::GetFirmwareVersion, CommandFault::withStatus(2),
         "I\u00B2C-Bus Error!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clearFaults();
        logger->setFault(c.command, c.fault);
        FW_Firmware dialog(nullptr, engine, &view);
        dialog.Create();
        // A timeout can take longer than the 400 ticks open() allows, so the wait is for the
        // failure text with 2000.
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return text(dialog, 118) == c.status; }, 2000))
            << text(dialog, 118);
        for (int i = 0; i < 20; ++i) tick(dialog);
        EXPECT_FALSE(dialog.busy());
        // After a failed query every control is free again, as after a sound opening.
        for (int id : {101, 104, 105, 106, 107, 108, 119, 120}) EXPECT_TRUE(enabled(dialog, id)) << id;
        if (c.command == DC::GetActiveBank) {
            // The running bank is not known: even "Bank 2" asks before a download.
            ScopedMessageBoxes boxes(IDCANCEL);
            dialog.CmDownload();
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_NE(boxes.shown()[0].text.find("did not say which bank"), std::string::npos);
        }
        // The bank list works again once the logger answers.
        logger->clearFaults();
        // Reselecting the same bank queries it again; with the faults cleared it succeeds and a
        // bank text appears.
        dialog.CbnSelChangeBank();
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return !dialog.busy(); }, 400));
        EXPECT_EQ(text(dialog, 118), "Success!!!");
        ASSERT_NE(text(dialog, 113), "");
        // Failing after a bank was shown: its version and "( Active )" go with it.
        logger->setFault(c.command, c.fault);
        dialog.CbnSelChangeBank();
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return !dialog.busy() && text(dialog, 118) == c.status; }, 2000));
        // The failure clears the bank text rather than leaving the last bank's version and state
        // on show.
        EXPECT_EQ(text(dialog, 113), "");
        dialog.control<QPushButton>(2)->click();
    }
}

TEST_F(FirmwareDialogTest, BrowseNamesANewFileThatAnUploadCreates) {
    connect();
    // An empty ImageFile: the dialog starts with no image path.
    settingsFor("", FirmwareBank1);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    const std::string fresh = path("fresh.img");
    FW_Firmware::setFilePicker([&](QWidget*, const QString&) { return QString::fromStdString(fresh); });
    {
        ScopedMessageBoxes boxes(IDOK);
        dialog.CmBrowse();
        // gtest builds the streamed message only on failure, so shown()[0] is read only when a box
        // exists.
        EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    }
    EXPECT_EQ(text(dialog, 107), fresh);
    EXPECT_EQ(text(dialog, 111), "Firmware not available!!!");
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "named, not yet created";
    EXPECT_TRUE(enabled(dialog, 105));
    EXPECT_FALSE(enabled(dialog, 106));
    // Upload needs no existing file: it creates one holding a full image, and the image text then
    // shows the logger's firmware.
    dialog.CmUpload();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 20000));
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    EXPECT_EQ(readFile("fresh.img").size(), FirmwareImageSize);
    EXPECT_EQ(text(dialog, 111), "ORVI-RC SIM V1.30.0");

    // A new name where nothing can be written is refused at once.
    FW_Firmware::setFilePicker(
        [&](QWidget*, const QString&) { return QString::fromStdString(path("no-such-dir/x.img")); });
    ScopedMessageBoxes boxes(IDOK);
    dialog.CmBrowse();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Can not open file");
}

TEST_F(FirmwareDialogTest, TheFileDialogTakesANameThatDoesNotExistYet) {
    // No line is connected: only the file dialog is exercised.
    settingsFor("", FirmwareBank1);
    FW_Firmware dialog(nullptr, engine, &view);
    dialog.Create();
    // Answers the real dialog as an operator would: goes to the directory,
    // types a new name and presses Open; a dialog still open after that is cancelled.
    int rounds = 0;
    bool pressed = false;
    // CmBrowse blocks in the file dialog's own event loop, so a timer firing every 20 ms does the
    // operator's part from inside that loop.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks with no modal file dialog, before it opens or after it closes, are not counted.
        if (!files) return;
        ++rounds;
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (rounds == 1) {
            files->setDirectory(QString::fromStdString(dir.string()));
        } else if (rounds == 2 && name) {
            name->setText(QStringLiteral("typed.img"));
        } else if (rounds == 3 && buttons && buttons->button(QDialogButtonBox::Open)) {
            pressed = true;
            buttons->button(QDialogButtonBox::Open)->click();
        } else if (rounds > 3) {
            files->reject();
        }
    });
    answer.start();
    dialog.CmBrowse();
    answer.stop();
    EXPECT_TRUE(pressed);
    // Exactly three rounds: the dialog accepted a name that does not exist and closed at Open.
    EXPECT_EQ(rounds, 3) << "the dialog closed at Open";
    EXPECT_EQ(text(dialog, 107), path("typed.img"));
}

TEST_F(FirmwareDialogTest, SelectBankSwitchesTheApplicationBank) {
    SimLoggerConfig config;
    config.secondBankName = "ORVI-RC OLD";
    // A site of its own, dialled by hand, so that the second bank carries a firmware named ORVI-RC
    // OLD.
    logger = &network.addSite("5550200", config, 1000);
    ASSERT_EQ(engine.OpenPort(&view, 0), 0);
    std::string reply;
    ASSERT_EQ(engine.DialSite("ATD", "5550200", reply), 0) << reply;
    settingsFor("", FirmwareBank2);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    EXPECT_EQ(text(dialog, 113), "ORVI-RC OLD V1.20.0.0 ( Inactive )");
    EXPECT_EQ(text(dialog, 111), "Firmware not available!!!");
    dialog.CmSelectBank();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    // Selecting Bank 2 sets the logger's selected bank to 1, its number, and the state read
    // afterwards shows Selected.
    EXPECT_EQ(logger->state().selectedBank, 1);
    EXPECT_EQ(text(dialog, 113), "ORVI-RC OLD V1.20.0.0 ( Selected )");
}

TEST_F(FirmwareDialogTest, UploadWritesAValidFileAndAFailedOneKeepsTheOld) {
    connect();
    const Bytes old = imageWithCalls("ORVI-RC FILE");
    writeFile("bank.img", old);
    settingsFor(path("bank.img"), FirmwareBank1);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);

    // A failure in the middle: the old file stays as it was.
    logger->clearCounters();
    dialog.CmUpload();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return logger->counters().programReads.size() >= 100; }, 20000));
    // The fault waits until 100 blocks have been read and applies a single time, so the upload
    // breaks off in the middle.
    logger->setFault(DC::UploadProgramBlock, CommandFault::withStatus(2).times(1));
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    EXPECT_EQ(text(dialog, 118), "I\u00B2C-Bus Error!!!");
    EXPECT_EQ(readFile("bank.img"), old);
    EXPECT_LT(logger->counters().programReads.size(), 480u);

    // A whole upload: a valid image of the bank, whatever the bank held.
    logger->clearFaults();
    // One byte of Bank 1 is altered; the uploaded file must still pass ReadImageTrailer.
    logger->programMemory()[0x0800 + 500] ^= 0x55;
    dialog.CmUpload();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 20000));
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    const Bytes file = readFile("bank.img");
    ASSERT_EQ(file.size(), FirmwareImageSize);
    char name[17];
    uint8_t version[4];
    EXPECT_EQ(ReadImageTrailer(file.size(), file.data(), name, version), 1);
    const Bytes bank = logger->bankContents(0);
    // All bytes but the last two equal the bank, so only the trailing CRC differs from what the
    // bank holds.
    EXPECT_TRUE(std::equal(file.begin(), file.end() - 2, bank.begin()));
    EXPECT_EQ(text(dialog, 111), "ORVI-RC SIM V1.30.0");
    EXPECT_EQ(dialog.control<QProgressBar>(109)->value(), 100);
}

TEST_F(FirmwareDialogTest, VerifyStopsAtTheFirstDifferentBlock) {
    connect();
    const Bytes image = imageWithCalls("ORVI-RC NEW");
    logger->installFirmware(1, image);
    writeFile("new.img", image);
    settingsFor(path("new.img"), FirmwareBank2);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);

    logger->clearCounters();
    dialog.CmVerify();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 20000));
    EXPECT_EQ(text(dialog, 118), "Success!!!");
    EXPECT_EQ(logger->counters().programReads.size(), 480u);

    const unsigned k = 37;
    // Block 37 of Bank 2 starts at 0x8800 + 37 × 64 = 0x8D40; its byte 9 makes it the first block
    // to differ, so 38 reads are made.
    logger->programMemory()[0x8800 + k * 64 + 9] ^= 0x10;
    logger->clearCounters();
    dialog.CmVerify();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 20000));
    EXPECT_EQ(text(dialog, 118), "Verify Error!!!");
    EXPECT_EQ(logger->counters().programReads.size(), k + 1);
    EXPECT_EQ(dialog.control<QProgressBar>(109)->value(), 100);
    EXPECT_EQ(readFile("new.img"), image) << "a verify never writes";
}

TEST_F(FirmwareDialogTest, ATransferStepWithoutAnswerEndsTheRun) {
    connect();
    writeFile("new.img", imageWithCalls("ORVI-RC NEW"));
    settingsFor(path("new.img"), FirmwareBank2);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    // Every download block goes unanswered, from the first one on.
    logger->setFault(DC::DownloadProgramBlock, CommandFault::dropAnswer());
    dialog.CmDownload();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return !text(dialog, 118).empty() && text(dialog, 118) != "Success!!!"; }, 2000));
    EXPECT_EQ(text(dialog, 118), "Timeout!!!");
    EXPECT_FALSE(dialog.busy());
    // No job is left behind in the engine.
    for (int i = 0; i < 100; ++i) tick(dialog);
    // After 100 more ticks, no slot of the engine's job table may still be busy with the timed-out
    // step.
    for (size_t i = 0; i < JobTableSize; ++i) EXPECT_FALSE(engine.jobSlot(i).busy()) << i;
}

// A step that fails mid-download: the bank is shown again, and the failure stays
// in the status line until the operator's next act tells its own outcome.
TEST_F(FirmwareDialogTest, AFailedDownloadStaysToldUntilTheOperatorActs) {
    connectWithNewImage(FirmwareBank2);
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    // Status 1 comes after 100 good blocks, so the 101st write is refused: 101 writes are counted.
    logger->setFault(DC::DownloadProgramBlock, CommandFault::withStatus(1).after(100));
    logger->clearCounters();
    dialog.CmDownload();
    // The bank shown again after the run: its version, then its state.
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return logger->counters().count(DC::GetActiveBank) >= 2 && idle(dialog); }, 20000));
    for (int i = 0; i < 50; ++i) tick(dialog);
    EXPECT_NE(text(dialog, 113).find("( Corrupted )"), std::string::npos) << text(dialog, 113);
    EXPECT_EQ(text(dialog, 118), "Parameter out of range!!!");
    EXPECT_EQ(logger->counters().programWrites.size(), 101u);
    EXPECT_FALSE(dialog.busy());

    logger->clearFaults();
    // Only the first 100 blocks hold the new image, so the logger's check of the bank reports a
    // verify error.
    dialog.CmCrc();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return idle(dialog); }, 400));
    EXPECT_EQ(text(dialog, 118), "Verify Error!!!") << "the bank is incomplete";
}

// Closing the dialog stops a download where it is: what that leaves is said.
TEST_F(FirmwareDialogTest, ClosedDuringADownloadItSaysTheBankIsLeftIncomplete) {
    connectWithNewImage(FirmwareBank2);
    // The dialog is closed with each button in turn once about 20 blocks are written, and each
    // close must warn with the bank's display name.
    for (const int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button);
        FW_Firmware dialog(nullptr, engine, &view);
        open(dialog);
        logger->clearCounters();
        ScopedMessageBoxes boxes(IDOK);
        dialog.CmDownload();
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return logger->counters().programWrites.size() >= 20; }, 2000));
        dialog.control<QPushButton>(button)->click();
        // The click detaches the dialog from the line at once.
        EXPECT_FALSE(dialog.attached());
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_EQ(boxes.shown().back().text, "Download broken off: Bank 2 is left incomplete!!!");
        EXPECT_EQ(boxes.shown().back().caption, "WARNING");
    }
    // A download that came to its end leaves nothing to say.
    FW_Firmware dialog(nullptr, engine, &view);
    open(dialog);
    dialog.CmDownload();
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return transferDone(dialog); }, 20000));
    ScopedMessageBoxes boxes(IDOK);
    dialog.control<QPushButton>(IDCANCEL)->click();
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(FirmwareDialogTest, SettingsHoldOnlyTextAndAPathIsNeverCreated) {
    connect();
    // A path to a file that does not exist; reading the settings must not create it.
    settingsFor(path("missing.img"), FirmwareBank2);
    {
        FW_Firmware dialog(nullptr, engine, &view);
        open(dialog);
        EXPECT_EQ(text(dialog, 111), "Firmware not available!!!");
        EXPECT_FALSE(std::filesystem::exists(path("missing.img")));
        EXPECT_FALSE(enabled(dialog, 106));
        EXPECT_FALSE(enabled(dialog, 119));
        EXPECT_TRUE(enabled(dialog, 105)) << "an upload may create the file";
        EXPECT_TRUE(enabled(dialog, 104));
        // Browse picks a file; a picker that is cancelled changes nothing.
        writeFile("picked.img", imageWithCalls("PICKED"));
        FW_Firmware::setFilePicker(
            [&](QWidget*, const QString&) { return QString::fromStdString(path("picked.img")); });
        dialog.CmBrowse();
        EXPECT_EQ(text(dialog, 107), path("picked.img"));
        EXPECT_EQ(text(dialog, 111), "PICKED V2.5.200");
        EXPECT_TRUE(enabled(dialog, 106));
        // A picker returning nullopt is a cancelled Browse, and the path shown stays as it was.
        FW_Firmware::setFilePicker([](QWidget*, const QString&) { return std::nullopt; });
        dialog.CmBrowse();
        EXPECT_EQ(text(dialog, 107), path("picked.img"));

        // A transfer leaves its last request in the settings, as text.
        logger->setFault(DC::DownloadProgramBlock, CommandFault::withStatus(1));
        dialog.CmDownload();
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return idle(dialog); }, 400));
        EXPECT_EQ(text(dialog, 118), "Parameter out of range!!!");
        QPushButton* ok = dialog.control<QPushButton>(1);
        // The dialog is closed with OK, and the settings read below are what it left behind.
        ok->click();
    }
    const IniDocument ini = IniDocument::load(path("Tavrel.ini"));
    EXPECT_EQ(ini.getString("Firmware", "ImageFile", "", 512), path("picked.img"));
    // SelectedBank holds number 1, which is Bank 2.
    EXPECT_EQ(ini.getInt("Firmware", "SelectedBank", 9), 1u);
    EXPECT_EQ(ini.getInt("Firmware", "Command", 0), DC::DownloadProgramBlock);
    const std::string data = ini.getString("Firmware", "Data", "", 512);
    // Data is the last request's 66-byte payload as 132 hex digits, beginning with 0x8800, Bank
    // 2's first block, big-endian.
    EXPECT_EQ(data.substr(0, 4), "8800");
    EXPECT_EQ(data.size(), 132u);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(),
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }));
}

// Someone else's thing at the image path: opening, Browse and Download come back at
// once and tell it as no image, nothing is sent; behind a link the operator's image
// is read, but an upload never writes through one.
TEST_F(FirmwareDialogTest, ImagePathThatIsNoRegularFileIsToldAtOnceAndNotWrittenThrough) {
    connect();
    const Bytes image = imageWithCalls("ORVI-RC NEW");
    writeFile("kept.img", image);
    const std::string fw = path("fw.img");
    // Each kind plants something other than a plain file of the operator's at fw.img, some kinds
    // linking to kept.img; remove_all first clears the previous round's object.
    for (const PlantedKind& k : PlantedKinds) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(fw);
        ASSERT_TRUE(plant(k.kind, fw, path("kept.img")));
        // readsAsTheFile tells which kinds read as kept.img; those show its image, and the rest
        // count as no image.
        const bool readable = readsAsTheFile(k.kind);
        std::ofstream(path("Tavrel.ini"), std::ios::trunc)
            << "[Firmware]\nImageFile=" << fw << "\nSelectedBank=0\n";
        FW_Firmware::moduleState() = {};
        FW_Firmware dialog(nullptr, engine, &view);
        EXPECT_TRUE(returnsPromptly(fw, [&] { open(dialog); })) << "blocked at opening";
        EXPECT_EQ(text(dialog, 111), readable ? "ORVI-RC NEW V2.5.200" : "Firmware not available!!!");
        EXPECT_EQ(enabled(dialog, 106), readable);

        ScopedMessageBoxes boxes(IDOK);
        FW_Firmware::setFilePicker([&](QWidget*, const QString&) { return QString::fromStdString(fw); });
        EXPECT_TRUE(returnsPromptly(fw, [&] { dialog.CmBrowse(); })) << "blocked at Browse";
        // Browse onto an unreadable kind shows one box, onto a readable kind none.
        EXPECT_EQ(boxes.shown().size(), readable ? 0u : 1u);
        if (!readable) {
            logger->clearCounters();
            EXPECT_TRUE(returnsPromptly(fw, [&] { dialog.CmDownload(); })) << "blocked at Download";
            for (int i = 0; i < 20; ++i) tick(dialog);
            EXPECT_EQ(logger->counters().count(DC::DownloadProgramBlock), 0u);
            EXPECT_EQ(boxes.shown().back().text, "Can not open file");
        }
        // Only the link kinds are uploaded into: a symbolic link is refused with a box and stays a
        // link, while a hard link gets no box and its name is replaced, so kept.img keeps its
        // bytes either way.
        if (k.kind == Planted::Symlink || k.kind == Planted::HardLink) {
            const size_t shown = boxes.shown().size();
            dialog.CmUpload();
            ASSERT_TRUE(tickUntil(
                dialog, [&] { return idle(dialog); }, 20000));
            // The operator's file keeps its bytes: a link is refused, a second name replaced.
            EXPECT_EQ(readFile("kept.img"), image);
            EXPECT_EQ(boxes.shown().size() - shown, k.kind == Planted::Symlink ? 1u : 0u);
            EXPECT_EQ(std::filesystem::is_symlink(fw), k.kind == Planted::Symlink);
        }
        dialog.control<QPushButton>(2)->click();
    }
}

}  // namespace
}  // namespace tavrel::test
