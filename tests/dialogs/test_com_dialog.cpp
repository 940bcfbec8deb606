// COM Properties and Extended COM Properties.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>

#include "SetupDialogFixture.h"
#include "comm/V24.h"
#include "dialogs/TRMLComInit.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"

namespace tavrel::test {
namespace {

// The list ids in the order of the expected arrays: baud rate, data bits, parity, stop bits,
// protocol.
constexpr int Lists[] = {111, 101, 102, 103, 104};

using ComDialog = SetupDialogTest;

std::string shown(const TavrelDialog& d, int id) {
    // There is no null check, so id must name a combo box.
    return d.control<QComboBox>(id)->currentText().toStdString();
}
void choose(const TavrelDialog& d, int id, const char* text) {
    auto* combo = d.control<QComboBox>(id);
    const int row = combo->findText(QString::fromLatin1(text), Qt::MatchExactly);
    // A failed ASSERT only leaves this helper; the test goes on with the row left unchanged.
    ASSERT_GE(row, 0) << text;
    combo->setCurrentIndex(row);
}

TEST_F(ComDialog, WithoutSectionComTheListsShowTheDefaults) {
    TRMLComInit dialog(nullptr);
    dialog.Create();
    EXPECT_EQ(dialog.control<QTabBar>(105)->tabText(0), "Port Settings");
    const char* expected[] = {"9600", "8", "None", "1", "None"};
    for (size_t i = 0; i < std::size(Lists); ++i) EXPECT_EQ(shown(dialog, Lists[i]), expected[i]) << Lists[i];
    // The lists hold the tables in their order.
    EXPECT_EQ(dialog.control<QComboBox>(111)->count(), 11);
    // "None" sits at row 2 but is stored as 0, so row position and stored value differ.
    EXPECT_EQ(dialog.control<QComboBox>(102)->itemText(2), "None");
    // With no COM section, the port number reads as 1.
    EXPECT_EQ(dialog.lineSettings().PortNumber, 1);
}

TEST_F(ComDialog, OkStoresEachRowsValueNotItsPosition) {
    struct Case {
        int list;
        const char* text;
        const char* key;
        uint32_t stored;
    } cases[] = {
        {111, "230400", "Baudrate", 10}, {111, "110", "Baudrate", 0},      {101, "5", "Databits", 1},
        {102, "None", "Parity", 0},      {102, "Even", "Parity", 1},       {102, "Marc", "Parity", 3},
        {103, "1,5", "Stopbits", 1},     {104, "Hardware", "Protocol", 2}, {104, "None", "Protocol", 0},
    };
    // Each case rewrites the file, so no case sees another's writes; Parity=2 and Protocol=1 make
    // choosing "None" a real change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeIni("[COM]\nPortNumber=4\nParity=2\nProtocol=1\n");
        TRMLComInit dialog(nullptr);
        dialog.Create();
        choose(dialog, c.list, c.text);
        dialog.control<QPushButton>(IDOK)->click();
        EXPECT_EQ(dialog.result(), IDOK);
        // For example, "230400" stores 10 and "110" stores 0, which are each row's value, not its
        // position.
        EXPECT_EQ(iniInt("COM", c.key), c.stored);
        // The port number belongs to the modem dialog.
        EXPECT_EQ(iniInt("COM", "PortNumber"), 4u);
    }
}

TEST_F(ComDialog, CancelAfterRestoreWritesNothingAfterAssumeKeepsIt) {
    const std::string before = "[COM]\nBaudrate=9\nDatabits=3\nParity=1\nStopbits=2\nProtocol=3\n";
    writeIni(before);
    {
        TRMLComInit dialog(nullptr);
        dialog.Create();
        // A stored Baudrate of 9 opens as 115200.
        EXPECT_EQ(shown(dialog, 111), "115200");
        // Button 9 resets only the lists; the Cancel that follows leaves the file byte for byte as
        // before.
        dialog.control<QPushButton>(9)->click();
        const char* defaults[] = {"9600", "8", "None", "1", "None"};
        for (size_t i = 0; i < std::size(Lists); ++i) EXPECT_EQ(shown(dialog, Lists[i]), defaults[i]);
        dialog.control<QPushButton>(IDCANCEL)->click();
        EXPECT_EQ(dialog.result(), IDCANCEL);
    }
    EXPECT_EQ(ini(), before);
    {
        TRMLComInit dialog(nullptr);
        dialog.Create();
        choose(dialog, 111, "19200");
        dialog.control<QPushButton>(106)->click();  // Assume
        // Assume writes the file without closing, so result() is still 0.
        EXPECT_EQ(dialog.result(), 0);              // still open
        choose(dialog, 111, "300");
        dialog.control<QPushButton>(IDCANCEL)->click();
    }
    // 6 is the 19200 written at Assume; the later 300 is dropped by Cancel, and Parity keeps the
    // file's 1.
    EXPECT_EQ(iniInt("COM", "Baudrate"), 6u);
    EXPECT_EQ(iniInt("COM", "Parity"), 1u);
}

// After "A&ssume" the file holds what it wrote: a list set back to the value the
// dialog opened with is a change against the file, and OK writes it.
TEST_F(ComDialog, AListSetBackAfterAssumeIsWrittenAtOk) {
    // Both ways back to the opening values are checked: the defaults button and choosing by hand.
    for (const bool byRestore : {false, true}) {
        SCOPED_TRACE(byRestore ? "by Restore Defaults" : "by hand");
        writeIni("[COM]\nBaudrate=5\nParity=0\n");
        TRMLComInit dialog(nullptr);
        dialog.Create();
        choose(dialog, 111, "19200");
        choose(dialog, 102, "Odd");
        dialog.control<QPushButton>(106)->click();  // Assume
        // Assume has written 19200 as 6, so the file no longer matches what the dialog opened
        // with.
        ASSERT_EQ(iniInt("COM", "Baudrate"), 6u);
        if (byRestore) {
            dialog.control<QPushButton>(9)->click();
        } else {
            choose(dialog, 111, "9600");
            choose(dialog, 102, "None");
        }
        EXPECT_EQ(shown(dialog, 111), "9600");
        dialog.control<QPushButton>(IDOK)->click();
        // The 9600 row stores 5; it is written at OK because the file now holds 6 and Parity now
        // holds Odd.
        EXPECT_EQ(iniInt("COM", "Baudrate"), 5u);
        EXPECT_EQ(iniInt("COM", "Parity"), 0u);
    }
}

TEST_F(ComDialog, AStoredValueWithoutARowIsJournaledAndWrittenBackUnchanged) {
    writeIni("[COM]\nBaudrate=42\nParity=9\nStopbits=2\n");
    TRMLComInit dialog(nullptr);
    dialog.Create();
    // Neither 42 nor 9 matches a row, so both lists open with no selection.
    EXPECT_EQ(dialog.control<QComboBox>(111)->currentIndex(), -1);
    EXPECT_EQ(dialog.control<QComboBox>(102)->currentIndex(), -1);
    EXPECT_EQ(shown(dialog, 103), "2");  // the others are still set
    EXPECT_NE(journal().find("Can not select baudrate!!!"), std::string::npos);
    EXPECT_NE(journal().find("Can not select parity!!!"), std::string::npos);
    // Stopbits=2 has a row, so no entry is journaled for it.
    EXPECT_EQ(journal().find("Can not select stopbits"), std::string::npos);
    dialog.control<QPushButton>(IDOK)->click();
    // The values with no row go back to the file unchanged at OK.
    EXPECT_EQ(iniInt("COM", "Baudrate"), 42u);
    EXPECT_EQ(iniInt("COM", "Parity"), 9u);
}

TEST_F(ComDialog, OkSetsTheTimeOutsOfThePortAndJournalsAFailure) {
    // Port 6 is not open: the time-out step fails, the dialog closes all the same.
    writeIni("[COM]\nPortNumber=6\n");
    {
        TRMLComInit dialog(nullptr);
        dialog.Create();
        choose(dialog, 111, "57600");
        dialog.control<QPushButton>(IDOK)->click();
        EXPECT_EQ(dialog.result(), IDOK);
    }
    // 57600 is stored as 8.
    EXPECT_EQ(iniInt("COM", "Baudrate"), 8u);
    // The file names port 6, which is not open here, so the time-out step journals "Unknown".
    EXPECT_NE(journal().find("Unknown"), std::string::npos);

    // An open port: no entry.
    SimClock clock;
    EmulatedLine line(clock, "comdialog");
    bindPortToLine(6, &line);
    // Port 6 is opened on a local emulated line, so the time-out step has an open port.
    ASSERT_EQ(V24_Open(6, 5, PortFrame{}), V24_OK);
    // The old journal is removed so that journal() reads empty unless a new entry is written.
    std::filesystem::remove(path("xh_log.txt"));
    {
        TRMLComInit dialog(nullptr);
        dialog.Create();
        // The settings file still names port 6, now open.
        dialog.control<QPushButton>(IDOK)->click();
    }
    EXPECT_EQ(journal(), "");
    // The port is closed and unbound before the local line and clock go out of scope.
    V24_Close(6);
    bindPortToLine(6, nullptr);
}

TEST_F(ComDialog, ExtendedOpensTheFifoDialog) {
    int runs = 0;
    TRMLComInit dialog(nullptr);
    // The runner is set before Create; it counts calls, checks the nested dialog's resource id and
    // answers IDCANCEL.
    dialog.setNestedRunner([&](TavrelDialog& d) {
        ++runs;
        EXPECT_EQ(d.resource().id, 22005);
        return IDCANCEL;
    });
    dialog.Create();
    dialog.control<QPushButton>(109)->click();
    // One click of button 109 runs the nested dialog exactly once.
    EXPECT_EQ(runs, 1);
}

// ---- FIFO ----------------------------------------------------------------------

using FifoDialog = SetupDialogTest;

// A snapshot of the checkbox, the send slider's enabled state and both slider values.
struct FifoView {
    bool checked;
    bool slidersEnabled;
    int send;
    int receive;
};
FifoView viewOf(const TRMLFifo& d) {
    return {d.control<QCheckBox>(101)->isChecked(), d.control<QSlider>(102)->isEnabled(),
            d.control<QSlider>(102)->value(), d.control<QSlider>(103)->value()};
}
void expectView(const TRMLFifo& d, FifoView v, int status) {
    const FifoView got = viewOf(d);
    EXPECT_EQ(got.checked, v.checked);
    EXPECT_EQ(got.slidersEnabled, v.slidersEnabled);
    // Both sliders are checked against the same enabled flag.
    EXPECT_EQ(d.control<QSlider>(103)->isEnabled(), v.slidersEnabled);
    EXPECT_EQ(got.send, v.send);
    EXPECT_EQ(got.receive, v.receive);
    EXPECT_EQ(d.fifoSettings().FifoStatus, status);
}

TEST_F(FifoDialog, OpeningTogglingAndDefaults) {
    {
        SCOPED_TRACE("no section: FIFO on");
        TRMLFifo d(nullptr);
        d.Create();
        // With no section the box is checked and FifoStatus is 0; status 0 goes with a checked box
        // and 1 with an unchecked one.
        expectView(d, {true, true, 0, 0}, 0);
        EXPECT_EQ(d.control<QSlider>(102)->maximum(), 3);
        d.control<QCheckBox>(101)->click();
        expectView(d, {false, false, 0, 0}, 1);
        // The defaults also set the send slider to 2 and the receive slider to 3.
        d.control<QPushButton>(9)->click();  // Defaults checks without enabling
        expectView(d, {true, false, 2, 3}, 0);
    }
    writeIni("[Terminal]\nFifoStatus=1\nSendBuffer=1\nReceiveBuffer=2\n");
    {
        SCOPED_TRACE("FIFO off");
        TRMLFifo d(nullptr);
        d.Create();
        // FIFO off opens with the box unchecked but the sliders enabled; only a click disables
        // them.
        expectView(d, {false, true, 1, 2}, 1);
        d.control<QCheckBox>(101)->click();
        expectView(d, {true, true, 1, 2}, 0);
        d.control<QCheckBox>(101)->click();
        expectView(d, {false, false, 1, 2}, 1);
    }
}

TEST_F(FifoDialog, OkWritesTheSlidersCancelNothing) {
    writeIni("[Terminal]\nFifoStatus=0\n");
    {
        TRMLFifo d(nullptr);
        d.Create();
        d.control<QSlider>(102)->setValue(3);
        d.control<QSlider>(103)->setValue(1);
        // The click turns FIFO off, starting from FifoStatus=0.
        d.control<QCheckBox>(101)->click();
        d.control<QPushButton>(IDCANCEL)->click();
    }
    // Cancel leaves the file exactly as it was written.
    EXPECT_EQ(ini(), "[Terminal]\nFifoStatus=0\n");
    {
        TRMLFifo d(nullptr);
        d.Create();
        d.control<QSlider>(102)->setValue(3);
        d.control<QSlider>(103)->setValue(1);
        d.control<QCheckBox>(101)->click();
        d.control<QPushButton>(IDOK)->click();
    }
    // The click gives status 1, and the slider values are written even though the click left the
    // sliders disabled.
    EXPECT_EQ(iniInt("Terminal", "FifoStatus"), 1u);
    EXPECT_EQ(iniInt("Terminal", "SendBuffer"), 3u);
    EXPECT_EQ(iniInt("Terminal", "ReceiveBuffer"), 1u);
}

}  // namespace
}  // namespace tavrel::test
