// The dialogs that keep their last inputs in "Tavrel.ini" besides their work
// with the logger: a write that fails at OK is told and the dialog stays open.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>

#include "comm/DeviceCommand.h"
#include "datafiles/Statistics.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/ORVI_DetailedSiteData.h"
#include "dialogs/ORVI_SetupHEB.h"
#include "dialogs/ORVI_Windvane.h"
#include "dialogs/PIC_Test.h"
#include "platform/AtomicFile.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// The module state of four dialogs is reset before each test, so one test's stored inputs do not
// carry over into the next.
class DeviceSettingsWrites : public DeviceLineTest {
  protected:
    SiteStatistics statistics;

    void SetUp() override {
        DeviceLineTest::SetUp();
        ORVI_Windvane::module() = {};
        ORVI_SetupHEB::module() = {};
        PIC_Test::moduleState() = {};
        FW_Firmware::moduleState() = {};
        connect();
    }
    // The write failure is disarmed with -1 even after a failed assertion, so later tests write
    // normally.
    void TearDown() override {
        setAtomicWriteFailureAfter(-1);
        DeviceLineTest::TearDown();
    }
    std::string value(const char* section, const char* key) const {
        return IniGetString(path("Tavrel.ini"), section, key, "<none>", 64);
    }
};

// Each case opens one dialog, changes an input, and presses OK while writes fail. It then presses
// OK again with writes working.
TEST_F(DeviceSettingsWrites, AWriteThatFailsAtOkIsToldAndTheDialogStaysOpen) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TavrelDialog>()> make;
        std::function<void(TavrelDialog&)> operate;
        const char* section;
        const char* key;
        const char* stored;
    };
    auto type = [](int id, const char* text) {
        return [id, text](TavrelDialog& d) { d.control<QLineEdit>(id)->setText(QString::fromLatin1(text)); };
    };
    const Case cases[] = {
        {"windvane", [&] { return std::make_unique<ORVI_Windvane>(nullptr, engine, &view); },
         type(138, "777"), "Windvane", "SerialNumber", "777"},
        {"parameter set-up", [&] { return std::make_unique<ORVI_SetupHEB>(nullptr, engine, &view); },
         type(121, "LANGEOOG"), "ORVI-RC Setup", "SiteName", "LANGEOOG"},
        {"command test", [&] { return std::make_unique<PIC_Test>(nullptr, engine, &view); },
         [](TavrelDialog& d) {
             auto* combo = d.control<QComboBox>(101);
             combo->setCurrentIndex(combo->findText(QString::fromLatin1(DeviceCommandName(DC::GetWindrun))));
         },
         "COM", "Command", "32819"},
        {"firmware", [&] { return std::make_unique<FW_Firmware>(nullptr, engine, &view); },
         [](TavrelDialog&) {}, "Firmware", "Command", "0"},
        {"detailed site data", [&] { return std::make_unique<ORVI_DetailedSiteData>(nullptr, statistics); },
         [](TavrelDialog&) {}, "Detailed", "ViewType", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every message box is answered with OK and recorded, so the failure warning can be
        // checked without waiting on a real box.
        ScopedMessageBoxes boxes(IDOK);
        auto d = c.make();
        d->Create();
        c.operate(*d);
        // The failure is armed only around the first click and disarmed right after it, so the
        // second click writes normally.
        setAtomicWriteFailureAfter(3);
        d->control<QPushButton>(IDOK)->click();
        setAtomicWriteFailureAfter(-1);
        EXPECT_EQ(d->result(), 0) << "still open";
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, "WARNING");
        EXPECT_EQ(boxes.shown()[0].text,
                  "Settings not saved: " + path("Tavrel.ini") + ": No space left on device");
        // Nothing of the case's key may be stored after the failed write.
        EXPECT_EQ(value(c.section, c.key), "<none>");

        // The same dialog, still open, must now close with IDOK and store the expected value.
        d->control<QPushButton>(IDOK)->click();
        EXPECT_EQ(d->result(), IDOK);
        EXPECT_EQ(value(c.section, c.key), c.stored);
    }
}

}  // namespace
}  // namespace tavrel::test
