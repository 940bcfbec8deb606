// What OK of each settings dialog writes into "Tavrel.ini": only the keys the
// operator changed, onto the file as it is at OK; and what it does when the
// file cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <functional>
#include <memory>

#include "SetupDialogFixture.h"
#include "dialogs/SiteProperties.h"
#include "dialogs/TRMLComInit.h"
#include "dialogs/TRMLTerminalInit.h"
#include "dialogs/ViewProperties.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

SimClock& clock() {
    static SimClock c{1'800'000'000};
    return c;
}

PortListProbe oneComPort() {
    PortListProbe probe;
    probe.pathOf = [](int port) { return port == 1 ? std::string("/dev/ttyS0") : std::string(); };
    probe.present = [](const std::string& p) { return p == "/dev/ttyS0"; };
    probe.inUse = [](const std::string&) { return false; };
    return probe;
}

void chooseText(const TavrelDialog& d, int id, const char* text) {
    auto* combo = d.control<QComboBox>(id);
    combo->setCurrentIndex(combo->findText(QString::fromLatin1(text), Qt::MatchExactly));
}

// One settings dialog: what the file holds before, one change of the operator
// (a key and the value it then has), and another key of the same section that
// someone else writes while the dialog is open.
struct SettingsCase {
    const char* name;
    std::function<std::unique_ptr<TavrelDialog>()> make;
    const char* before;
    const char* section;
    std::function<void(TavrelDialog&)> operate;
    const char* key;
    const char* value;
    const char* otherKey;
    const char* otherValue;
    // What the control shows of the operator's change, to see it kept after a failed OK.
    std::function<bool(const TavrelDialog&)> showsChange;
};

const std::vector<SettingsCase>& cases() {
    static const std::vector<SettingsCase> table = {
        {"View Data", [] { return std::make_unique<ViewProperties>(nullptr); },
         "[View]\nMainWindow=1\nDetailed=0\n", "View",
         [](TavrelDialog& d) { d.control<QRadioButton>(116)->setChecked(true); }, "Detailed", "16",
         "MainWindow", "3", [](const TavrelDialog& d) { return d.control<QRadioButton>(116)->isChecked(); }},
        {"COM Properties", [] { return std::make_unique<TRMLComInit>(nullptr); },
         "[COM]\nBaudrate=5\nParity=0\n", "COM", [](TavrelDialog& d) { chooseText(d, 111, "19200"); },
         "Baudrate", "6", "Parity", "1",
         [](const TavrelDialog& d) { return d.control<QComboBox>(111)->currentText() == "19200"; }},
        {"Extended COM Properties", [] { return std::make_unique<TRMLFifo>(nullptr); },
         "[Terminal]\nSendBuffer=0\nReceiveBuffer=0\n", "Terminal",
         [](TavrelDialog& d) { d.control<QSlider>(102)->setValue(3); }, "SendBuffer", "3", "ReceiveBuffer",
         "2", [](const TavrelDialog& d) { return d.control<QSlider>(102)->value() == 3; }},
        {"Modem Properties", [] { return std::make_unique<TRMLTerminalInit>(nullptr, oneComPort()); },
         "[COM]\nDialNumber=0\nHangupString=ATH\nPortNumber=1\n", "COM",
         [](TavrelDialog& d) { d.control<QLineEdit>(103)->setText("0401234"); }, "DialNumber", "0401234",
         "HangupString", "ATH0",
         [](const TavrelDialog& d) { return d.control<QLineEdit>(103)->text() == "0401234"; }},
        {"Site Properties",
         [] {
             ResetSitePropertiesState();
             return std::make_unique<SiteProperties>(nullptr, clock());
         },
         "[COM]\nModemMode=1\nUpdateCycle=1\nStandbyTime=15\nUpdateTime=1800000000\nFirmware=0\nFileType=15\n"
         "ImageFile=\n",
         "COM", [](TavrelDialog& d) { d.control<QCheckBox>(113)->setChecked(false); }, "FileType", "11",
         "StandbyTime", "30", [](const TavrelDialog& d) { return !d.control<QCheckBox>(113)->isChecked(); }},
    };
    return table;
}

class SettingsWrites : public SetupDialogTest {
  protected:
    ScopedMessageBoxes boxes{IDOK};

    void TearDown() override {
        ::chmod(dir.c_str(), 0700);
        setAtomicWriteFailureAfter(-1);
        SetupDialogTest::TearDown();
    }
    std::string value(const char* section, const char* key) const { return iniString(section, key); }
    // Someone else writes the file while the dialog is open.
    void writeMeanwhile(const char* section, const char* key, const char* v) const {
        ASSERT_TRUE(IniWriteString(path("Tavrel.ini"), section, key, v));
    }
};

TEST_F(SettingsWrites, OkWritesTheOperatorsChangeOntoTheFileAsItIsNow) {
    for (const SettingsCase& c : cases()) {
        SCOPED_TRACE(c.name);
        writeIni(c.before);
        auto d = c.make();
        d->Create();
        writeMeanwhile(c.section, c.otherKey, c.otherValue);
        c.operate(*d);
        d->control<QPushButton>(IDOK)->click();
        EXPECT_EQ(d->result(), IDOK);
        EXPECT_EQ(value(c.section, c.key), c.value) << "the operator's change";
        EXPECT_EQ(value(c.section, c.otherKey), c.otherValue) << "what was written meanwhile stays";
    }
}

TEST_F(SettingsWrites, WhereBothChangedOneKeyTheOperatorWins) {
    for (const SettingsCase& c : cases()) {
        SCOPED_TRACE(c.name);
        writeIni(c.before);
        auto d = c.make();
        d->Create();
        writeMeanwhile(c.section, c.key, "99");
        c.operate(*d);
        d->control<QPushButton>(IDOK)->click();
        EXPECT_EQ(value(c.section, c.key), c.value);
    }
}

// Each dialog, each way a write can fail: a box names the file and why, the
// dialog stays open with the operator's values, the file is as it was; once
// the cause is gone the next OK stores them.
TEST_F(SettingsWrites, AFileThatCannotBeWrittenIsToldAndTheDialogStaysOpen) {
    struct Failure {
        const char* name;
        std::function<bool()> cause;  // false: cannot be made here
        const char* reason;
        std::function<void()> mend;
    };
    const Failure failures[] = {
        // A link is written through only to a file that no one else can write.
        {"symbolic link to a file others can write",
         [this] {
             std::filesystem::rename(path("Tavrel.ini"), path("real.ini"));
             ::chmod(path("real.ini").c_str(), 0666);
             std::filesystem::create_symlink(path("real.ini"), path("Tavrel.ini"));
             return true;
         },
         "writable by others, mode 0666",
         [this] {
             std::filesystem::remove(path("Tavrel.ini"));
             std::filesystem::rename(path("real.ini"), path("Tavrel.ini"));
         }},
        {"read-only folder",
         [this] {
             ::chmod(dir.c_str(), 0555);
             // Whoever may write anyway (root) cannot have this failure.
             return ::access(dir.c_str(), W_OK) != 0;
         },
         "Permission denied", [this] { ::chmod(dir.c_str(), 0700); }},
        {"disk full",
         [] {
             setAtomicWriteFailureAfter(3);
             return true;
         },
         "No space left on device", [] {}},
    };
    for (const SettingsCase& c : cases()) {
        for (const Failure& f : failures) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            writeIni(c.before);
            auto d = c.make();
            d->Create();
            c.operate(*d);
            const std::string before = ini();
            if (!f.cause()) {
                f.mend();
                continue;
            }
            const size_t shown = boxes.shown().size();
            d->control<QPushButton>(IDOK)->click();
            setAtomicWriteFailureAfter(-1);
            EXPECT_EQ(d->result(), 0) << "still open";
            ASSERT_EQ(boxes.shown().size(), shown + 1);
            EXPECT_EQ(boxes.shown().back().caption, "WARNING");
            EXPECT_EQ(boxes.shown().back().text,
                      "Settings not saved: " + path("Tavrel.ini") + ": " + f.reason);
            EXPECT_TRUE(c.showsChange(*d)) << "the operator's values stay";
            EXPECT_EQ(ini(), before);

            f.mend();
            d->control<QPushButton>(IDOK)->click();
            EXPECT_EQ(d->result(), IDOK);
            EXPECT_EQ(value(c.section, c.key), c.value);
        }
    }
}

}  // namespace
}  // namespace tavrel::test
