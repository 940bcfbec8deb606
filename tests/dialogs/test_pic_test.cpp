// The command test against the emulated logger: a command sent from the data
// text, its answer decoded, malformed texts, confirmations, passwords, the
// keep-alive and the settings it keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <fstream>

#include "comm/DeviceCommand.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/PIC_Test.h"
#include "platform/Ini.h"
#include "widgets/MessageBoxes.h"
#include "widgets/SecretEdit.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Drives a PIC_Test dialog against the emulated logger that DeviceLineTest provides. Controls are
// reached by id: 101 is the command combo, 103 the data text and 104 the status line.
class PicTestDialogTest : public DeviceLineTest {
  protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        // The dialog's saved command and data live in moduleState, which outlives a dialog, so
        // each test starts from an empty one; otherwise one test's choice would show up in the
        // next.
        PIC_Test::moduleState() = {};
    }
    // Chooses the command's row and types the text.
    static void choose(PIC_Test& dialog, uint32_t code, const std::string& data) {
        auto* combo = dialog.control<QComboBox>(101);
        const int row = combo->findText(QString::fromLatin1(DeviceCommandName(code)));
        ASSERT_GE(row, 0) << std::hex << code;
        combo->setCurrentIndex(row);
        // The selection handler runs before the text is set, because choosing a row can empty or
        // mask the data field; if the text were typed first, it could be lost.
        dialog.CbnSelChangeCommand();
        dialog.control<QLineEdit>(103)->setText(QString::fromLatin1(data.c_str()));
    }
    // Sends and waits for the status line to show an answer.
    void send(PIC_Test& dialog) {
        // The status is set to "-" first so the wait below ends on any answer, even one that
        // repeats the previous "Success!!!".
        dialog.control<QLineEdit>(104)->setText("-");
        dialog.CmSend();
        // An ASSERT in a helper returns only from the helper, so the calling test goes on after a
        // missed answer; the wait is bounded at 1500.
        ASSERT_TRUE(tickUntil(
            dialog, [&] { return text(dialog, 104) != "-"; }, 1500));
    }
    void sendCommand(PIC_Test& dialog, uint32_t code, const std::string& data) {
        choose(dialog, code, data);
        send(dialog);
    }
    // Logs in with the user ID and then the password, and each must report success. Without this,
    // the logger answers settings commands with "Access denied!!!".
    void login(PIC_Test& dialog) {
        sendCommand(dialog, DC::LoginUserID, "LodmXE0");
        ASSERT_EQ(text(dialog, 104), "Success!!!");
        sendCommand(dialog, DC::LoginPassword, "Brombeer");
        ASSERT_EQ(text(dialog, 104), "Success!!!");
    }
    // The number of requests the emulated logger recorded; comparing it before and after a send
    // shows whether anything reached the line.
    size_t requests() const { return logger->counters().log.size(); }
};

TEST_F(PicTestDialogTest, OpensWithTheSavedCommandAndData) {
    // Appended to the ini file before the dialog exists, so Create reads the saved command code
    // and data text from the COM section.
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "[COM]\nCommand=32819\nData=1000 2000 3000 0\n";
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    // The combo lists 57 commands, the saved code selects "Get Windrun" and the status line starts
    // at "0".
    EXPECT_EQ(dialog.control<QComboBox>(101)->count(), 57);
    EXPECT_EQ(dialog.control<QComboBox>(101)->currentText(), "Get Windrun");
    EXPECT_EQ(text(dialog, 103), "1000 2000 3000 0");
    EXPECT_EQ(text(dialog, 104), "0");
    EXPECT_TRUE(dialog.attached());
}

TEST_F(PicTestDialogTest, SendsTheCommandAndShowsTheDecodedAnswer) {
    connect();
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    sendCommand(dialog, DC::GetFirmwareVersion, "1");
    EXPECT_EQ(text(dialog, 103), "ORVI-RC SIM V1.30.0.0");
    EXPECT_EQ(text(dialog, 104), "Success!!!");
    // For this command the data text "1" goes out as the single payload byte 0x80.
    EXPECT_EQ(logger->counters().log.back().payload, Bytes{0x80});

    // Without a login the logger refuses the settings.
    sendCommand(dialog, DC::GetSitename, "");
    EXPECT_EQ(text(dialog, 104), "Access denied!!!");
    EXPECT_EQ(text(dialog, 103), "") << "a refused answer leaves the data";

    login(dialog);
    sendCommand(dialog, DC::SetWindrun, "1000 2000 3000 0");
    EXPECT_EQ(text(dialog, 104), "Success!!!");
    EXPECT_EQ(logger->state().windrun, (std::array<uint16_t, 4>{1000, 2000, 3000, 0}));
    // The configuration comes back as two hex bytes in a form Set Config Byte accepts, so "83 1F"
    // lands as 0x83, 0x1F.
    sendCommand(dialog, DC::GetConfigByte, "");
    EXPECT_EQ(text(dialog, 103), "83 19");
    // What the decoded answer shows can be sent back.
    choose(dialog, DC::SetConfigByte, "83 1F");
    send(dialog);
    EXPECT_EQ(logger->state().configByte, (std::array<uint8_t, 2>{0x83, 0x1F}));
    sendCommand(dialog, DC::GetActualTime, "");
    const std::string time = text(dialog, 103);
    // The actual time text is sent back as a dial time, and the first payload byte, the seconds,
    // must go out as 0 whatever the read time held.
    choose(dialog, DC::SetDialTime, time);
    send(dialog);
    EXPECT_EQ(text(dialog, 104), "Success!!!") << time;
    EXPECT_EQ(logger->counters().log.back().payload[0], 0) << "the seconds go as 0";
}

TEST_F(PicTestDialogTest, MalformedTextSendsNothingAndSaysWhy) {
    connect();
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    const size_t before = requests();
    // The text holds two numbers where Set Windrun needs four, so the send is refused before any
    // request: the count stays the same across 30 ticks and no job is left as lastJob.
    choose(dialog, DC::SetWindrun, "1000 2000");
    dialog.CmSend();
    for (int i = 0; i < 30; ++i) tick(dialog);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(text(dialog, 104), "Data not valid: four numbers 0 to 65535 expected!!!");
    EXPECT_FALSE(dialog.lastJob());
}

TEST_F(PicTestDialogTest, DestructiveCommandsAskFirst) {
    connect();
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    // Each of these commands asks with one OK/Cancel box, and when the answer is Cancel nothing is
    // sent.
    for (uint32_t code : {DC::DownloadProgramBlock, DC::DownloadDataBlock, DC::Boot, DC::ClearAlarmHistory}) {
        SCOPED_TRACE(DeviceCommandName(code));
        const size_t before = requests();
        // Scoped to each iteration: every box shown while it lives is answered IDCANCEL and
        // recorded in shown().
        ScopedMessageBoxes boxes(IDCANCEL);
        choose(dialog, code, "");
        dialog.CmSend();
        for (int i = 0; i < 10; ++i) tick(dialog);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::OkCancel);
        EXPECT_EQ(requests(), before);
    }
    // Answered OK, the download goes ahead with a 66-byte payload, and its test pattern starts
    // with '0', '1' in program memory.
    ScopedMessageBoxes boxes(IDOK);
    choose(dialog, DC::DownloadProgramBlock, "");
    send(dialog);
    EXPECT_EQ(text(dialog, 104), "Success!!!");
    EXPECT_EQ(logger->counters().log.back().payload.size(), 66u);
    // The test pattern at program address 0.
    EXPECT_EQ(logger->programMemory()[0], '0');
    EXPECT_EQ(logger->programMemory()[1], '1');
}

TEST_F(PicTestDialogTest, PasswordsAreMaskedNeitherShownNorSaved) {
    connect();
    {
        // The block ends the dialog's life, and closing with button 1 saves its state before the
        // ini file is read below.
        PIC_Test dialog(nullptr, engine, &view);
        dialog.Create();
        login(dialog);
        choose(dialog, DC::SetPassword, "1 Geheim12");
        EXPECT_EQ(dialog.control<QLineEdit>(103)->echoMode(), QLineEdit::Password);
        // The mask hides the whole text, the entry number and space included, so ten characters
        // give ten stars.
        EXPECT_EQ(dialog.control<QLineEdit>(103)->displayText(), "**********");
        send(dialog);
        EXPECT_EQ(text(dialog, 104), "Success!!!");
        sendCommand(dialog, DC::GetPassword, "1");
        EXPECT_EQ(dialog.control<QLineEdit>(103)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(text(dialog, 103), "********");
        choose(dialog, DC::LoginPassword, "Geheim12");
        // Closing after choosing Login Password saves that command but not the password typed for
        // it.
        dialog.control<QPushButton>(1)->click();
    }
    const IniDocument ini = IniDocument::load(path("Tavrel.ini"));
    EXPECT_EQ(ini.getInt("COM", "Command", 0), DC::LoginPassword);
    EXPECT_EQ(ini.getString("COM", "Data", "?", 512), "");
    EXPECT_EQ(PIC_Test::moduleState().Data, "");
    // The raw file is searched as well, so the secret would be found under any key, not only under
    // COM/Data.
    std::ifstream in(path("Tavrel.ini"));
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all.find("Geheim12"), std::string::npos);
}

TEST_F(PicTestDialogTest, ASecretIsEmptiedWhenAnotherCommandIsChosen) {
    connect();
    struct Case {
        uint32_t secret;
        const char* typed;
    };
    const Case cases[] = {
        {DC::LoginPassword, "Geheim12"},
        {DC::SetPassword, "1 Geheim12"},
        {DC::SetInitstring, "AT+CPIN=4711"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DeviceCommandName(c.secret));
        {
            PIC_Test dialog(nullptr, engine, &view);
            dialog.Create();
            choose(dialog, c.secret, "");
            auto* data = dialog.control<QLineEdit>(103);
            EXPECT_EQ(data->echoMode(), QLineEdit::Password);
            data->insert(QString::fromLatin1(c.typed));  // typed, so the edit has it to undo
            // Another row, however it is chosen: the field is empty before it shows in clear.
            auto* combo = dialog.control<QComboBox>(101);
            // Only setCurrentIndex is called here, without the helper's call to the handler, so
            // the dialog must react to the combo by itself.
            combo->setCurrentIndex(combo->findText("Get Dialstring"));
            EXPECT_EQ(data->echoMode(), QLineEdit::Normal);
            EXPECT_EQ(data->text(), "");
            // Nor does undo bring it back, from the keys or the context menu.
            QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
            QApplication::sendEvent(data, &undo);
            EXPECT_EQ(data->text(), "");
            // SecretEditMenu hands over a menu that the caller owns. Its Undo action, found once
            // accelerator ampersands are removed, must not bring the secret back either.
            std::unique_ptr<QMenu> menu(SecretEditMenu(data));
            for (QAction* action : menu->actions())
                if (action->text().remove(u'&').startsWith(u"Undo")) action->trigger();
            EXPECT_EQ(data->text(), "");
            dialog.control<QPushButton>(1)->click();
        }
        EXPECT_EQ(PIC_Test::moduleState().Data, "");
        std::ifstream in(path("Tavrel.ini"));
        const std::string all((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(all.find("Geheim"), std::string::npos);
        EXPECT_EQ(all.find("4711"), std::string::npos);
    }
}

TEST_F(PicTestDialogTest, TheModemPinReadFromTheLoggerIsNeverInClear) {
    connect();
    // The logger's init string holds a PIN before the dialog reads it.
    logger->state().initString = fixedText<64>("AT+CPIN=4711");
    {
        PIC_Test dialog(nullptr, engine, &view);
        dialog.Create();
        login(dialog);
        sendCommand(dialog, DC::GetInitstring, "");
        auto* data = dialog.control<QLineEdit>(103);
        EXPECT_EQ(text(dialog, 104), "Success!!!");
        EXPECT_EQ(data->echoMode(), QLineEdit::Password);
        EXPECT_EQ(data->text(), "AT+CPIN=4711") << "sent back unchanged by Set Initstring";
        EXPECT_EQ(data->displayText(), "************");

        // Answered after another command was chosen: not shown at all.
        choose(dialog, DC::GetInitstring, "");
        // The answer arrives after Get Dialstring was chosen. The status still reports success,
        // but the init string is neither shown nor kept in the data field.
        dialog.CmSend();
        choose(dialog, DC::GetDialstring, "");
        for (int i = 0; i < 30; ++i) tick(dialog);
        EXPECT_EQ(text(dialog, 104), "Success!!!");
        EXPECT_EQ(data->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(data->text(), "");

        // Read once more with Get Initstring chosen, so the command is saved while its data, which
        // holds the PIN, is not.
        choose(dialog, DC::GetInitstring, "");
        send(dialog);
        dialog.control<QPushButton>(1)->click();
    }
    const IniDocument ini = IniDocument::load(path("Tavrel.ini"));
    EXPECT_EQ(ini.getInt("COM", "Command", 0), DC::GetInitstring);
    EXPECT_EQ(ini.getString("COM", "Data", "?", 512), "");
    EXPECT_EQ(PIC_Test::moduleState().Data, "");
}

TEST_F(PicTestDialogTest, TextLongerThanThePayloadIsRefusedNotCut) {
    connect();
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    login(dialog);
    const size_t before = requests();
    // The password is ten characters, more than the eight the field takes. The text is refused
    // whole rather than cut, so the logger keeps "Brombeer".
    choose(dialog, DC::SetPassword, "1 Geheim1234");
    dialog.CmSend();
    for (int i = 0; i < 30; ++i) tick(dialog);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(text(dialog, 104), "Data not valid: entry and at most 8 characters!!!");
    EXPECT_EQ(textOf(logger->state().passwords[0].data(), 8), "Brombeer");
}

TEST_F(PicTestDialogTest, OnlyTheLastRequestIsShownAndNoSlotIsLeft) {
    connect();
    PIC_Test dialog(nullptr, engine, &view);
    dialog.Create();
    // Earlier events are taken away so the keep-alive count below covers only this exchange.
    view.take();
    choose(dialog, DC::GetFirmwareChecksum, "1");
    // Two sends without waiting in between: only the second request's answer may reach the fields.
    dialog.CmSend();
    choose(dialog, DC::GetFirmwareVersion, "1");
    dialog.CmSend();
    // Waits for the status to leave its starting "0", bounded at 400; the 20 extra ticks give a
    // late answer to the first request the chance to show.
    ASSERT_TRUE(tickUntil(
        dialog, [&] { return text(dialog, 104) != "0"; }, 400));
    for (int i = 0; i < 20; ++i) tick(dialog);
    EXPECT_EQ(text(dialog, 103), "ORVI-RC SIM V1.30.0.0");
    EXPECT_EQ(text(dialog, 104), "Success!!!");
    // Every one of the JobTableSize slots must be free again, so neither request leaves a slot
    // busy.
    for (size_t i = 0; i < JobTableSize; ++i) EXPECT_FALSE(engine.jobSlot(i).busy()) << i;
    // The accepted answer kept the view's line alive.
    int keepAlives = 0;
    for (const Event& e : view.take()) keepAlives += e.code == CE_KeepAlive;
    EXPECT_EQ(keepAlives, 1);

    // No answer after all tries.
    logger->setFault(DC::GetSerialNumber, CommandFault::dropAnswer());
    choose(dialog, DC::GetSerialNumber, "");
    send(dialog);
    EXPECT_EQ(text(dialog, 104), "Telegram Timeout Error!!!");
}

}  // namespace
}  // namespace tavrel::test
