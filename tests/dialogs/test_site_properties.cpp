// The settings of all sites: section COM read with the dialog's defaults,
// shown, and written in its order at OK; Cancel writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comm/Iic.h"
#include "dialogs/RecordDialogRules.h"
#include "dialogs/SiteProperties.h"
#include "monitor/Settings.h"
#include "platform/Clock.h"
#include "platform/XH.h"
#include "support/PlantedFiles.h"
#include "support/test_shell_app.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {
namespace {

using SP = SiteProperties;

// A valid image file's bytes with that name and version.
std::vector<uint8_t> firmwareImage(const char* name, std::array<uint8_t, 4> version) {
    // The image is filled with 0x11. A 16-byte name goes at 512 and 4 version bytes at 528. The
    // names used here are exactly 16 characters, so no terminator is copied.
    std::vector<uint8_t> img(FirmwareImageSize, 0x11);
    std::memcpy(img.data() + 512, name, 16);
    std::memcpy(img.data() + 528, version.data(), 4);
    uint16_t crc = 0;
    // The CRC starts at 0 and covers all but the last two bytes. It is stored high byte first in
    // those two bytes.
    Crc16Update(img.data(), FirmwareImageSize - 2, crc);
    img[FirmwareImageSize - 2] = static_cast<uint8_t>(crc >> 8);
    img[FirmwareImageSize - 1] = static_cast<uint8_t>(crc);
    return img;
}

class SitePropertiesTest : public ::testing::Test {
  protected:
    // Members are constructed in declaration order, so `application` exists before any widget or
    // other member.
    test::ApplicationFirst application;
    // The clock is fixed at 1'800'000'000, so the default date and time fields are predictable.
    SimClock clock{1'800'000'000};
    std::filesystem::path dir;
    // Answers `IDOK` to every message box throughout the test and records each one, so refusals
    // can be read back.
    ScopedMessageBoxes boxes{IDOK};

    void SetUp() override {
        // One directory per process and test name, so concurrent runs and separate tests never
        // share a Tavrel.ini.
        dir = std::filesystem::temp_directory_path() /
              ("tavrel_site_properties_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The journal and the settings file are both pointed into the test's directory. The tests
        // look for xh_log.txt there.
        XH_SetDirectory(dir.string());
        SetTavrelIniPath(ini());
        // Clears the state the dialog keeps between openings, so each test opens the dialog as if
        // for the first time.
        ResetSitePropertiesState();
    }
    void TearDown() override {
        // Undoes `SetUp` in reverse order before deleting the directory.
        SetTavrelIniPath("");
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }
    std::string ini() const { return (dir / "Tavrel.ini").string(); }
    // Truncates the file, so its content is exactly the given text.
    void writeIni(const std::string& text) { std::ofstream(ini()) << text; }
    // Returns the whole file as text, so the tests can compare it byte for byte.
    std::string iniText() const {
        std::ifstream in(ini());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::unique_ptr<SP> open() {
        auto d = std::make_unique<SP>(nullptr, clock);
        d->Create();
        return d;
    }
    static QCheckBox* box(const SP& d, int id) { return d.control<QCheckBox>(id); }
    static QComboBox* list(const SP& d, int id) { return d.control<QComboBox>(id); }
    static QStringList items(const SP& d, int id) {
        QStringList texts;
        for (int i = 0; i < list(d, id)->count(); ++i) texts << list(d, id)->itemText(i);
        return texts;
    }
    // Clicks the dialog's `IDOK` button.
    static void ok(SP& d) { d.control<QPushButton>(IDOK)->click(); }
};

TEST_F(SitePropertiesTest, WithoutSectionTheLoggersCallIn) {
    auto d = open();
    EXPECT_TRUE(box(*d, SP::AutomaticCallCheck)->isChecked());
    EXPECT_TRUE(box(*d, SP::AutomaticCallCheck)->isEnabled());
    EXPECT_FALSE(box(*d, SP::RespondingCheck)->isChecked());
    EXPECT_FALSE(box(*d, SP::RespondingCheck)->isEnabled());
    EXPECT_EQ(items(*d, SP::UpdateCycleList),
              (QStringList{"Every Day", "Every Week", "Every 2 Weeks", "Every Month"}));
    // The view's monthly cycle has its row, and nothing is journaled for it.
    EXPECT_EQ(list(*d, SP::UpdateCycleList)->currentText(), "Every Month");
    // Opening with the default monthly cycle must not create the journal at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "xh_log.txt"));
    // With Automatic Call on, the standby list has six "Unused" rows and is disabled, yet keeps
    // index 1.
    EXPECT_EQ(items(*d, SP::StandbyTimeList), QStringList(6, "Unused"));
    EXPECT_EQ(list(*d, SP::StandbyTimeList)->currentIndex(), 1) << "15 minutes";
    EXPECT_FALSE(list(*d, SP::StandbyTimeList)->isEnabled());
    EXPECT_EQ(d->control<QLineEdit>(SP::DateEdit)->text().toStdString(), FormatScheduleDate(1'800'000'000));
    EXPECT_EQ(d->control<QLineEdit>(SP::TimeEdit)->text().toStdString(), FormatScheduleTime(1'800'000'000));
    for (int id : SP::FileTypeChecks) EXPECT_TRUE(box(*d, id)->isChecked()) << id;
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "Firmware not available!!!");
    // OK untouched keeps the cycle the view has been scheduling by.
    ok(*d);
    // The default of 9 fails the check unless UpdateCycle was actually written as 4.
    EXPECT_EQ(IniGetInt(ini(), "COM", "UpdateCycle", 9), 4u);
    SiteViewSettings view;
    // The view's own reader gets 4 back, so the dialog and the view agree on the cycle.
    ReadIniSettings(view, ini(), clock);
    EXPECT_EQ(view.UpdateCycle, 4);
}

TEST_F(SitePropertiesTest, OkWritesEveryKeyInItsOrderAndCancelNothing) {
    writeIni("[COM]\nPortNumber=3\n");
    {
        auto d = open();
        d->control<QPushButton>(IDCANCEL)->click();
        // Cancel leaves the file byte for byte as it was written.
        EXPECT_EQ(iniText(), "[COM]\nPortNumber=3\n");
    }
    auto d = open();
    d->control<QLineEdit>(SP::DateEdit)->setText("3/2/2001");
    d->control<QLineEdit>(SP::TimeEdit)->setText("06:30");
    d->control<QLineEdit>(SP::ImageEdit)->setText(QString::fromStdString((dir / "none.img").string()));
    box(*d, SP::FileTypeChecks[2])->setChecked(false);
    ok(*d);
    EXPECT_EQ(d->result(), IDOK);
    const std::string text = iniText();
    size_t at = 0;
    // Each key is searched from where the previous one was found, so the keys must appear in this
    // order. FileType=11 is 15 without 4, consistent with box i standing for bit 1<<i.
    for (const char* key : {"ImageFile=", "FirmwareName=", "FirmwareVersion=0", "ModemMode=1",
                            "UpdateCycle=4", "StandbyTime=15", "UpdateTime=", "Firmware=0", "FileType=11"}) {
        const size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " after " << at << " in\n" << text;
        at = found;
    }
    const int32_t written = static_cast<int32_t>(IniGetInt(ini(), "COM", "UpdateTime", 0));
    // Typed as "3/2/2001", the stored time formats back with two-digit fields.
    EXPECT_EQ(FormatScheduleDate(written), "03/02/2001");
    EXPECT_EQ(FormatScheduleTime(written), "06:30");
    EXPECT_NE(text.find("ImageFile=" + (dir / "none.img").string()), std::string::npos);
}

TEST_F(SitePropertiesTest, ADateOrTimeThatDoesNotExistIsRefusedNamingItsField) {
    writeIni("[COM]\nUpdateTime=1800000017\n");
    // Snapshot used below to prove that each refusal writes nothing.
    const std::string before = iniText();
    auto d = open();
    auto* date = d->control<QLineEdit>(SP::DateEdit);
    auto* time = d->control<QLineEdit>(SP::TimeEdit);
    struct Case {
        const char* date;
        const char* time;
        ScheduleRefusal refusal;
    };
    // Both fields wrong names the date first, and a two-digit year counts as a date error. A date
    // that exists but lies outside the accepted span gives `Range`.
    for (const Case& c : {Case{"13/45/2026", "25:99", ScheduleRefusal::Date},
                          Case{"12/16/26", "10:00", ScheduleRefusal::Date},
                          Case{"12/16/2026", "25:99", ScheduleRefusal::Time},
                          Case{"1/1/1960", "10:00", ScheduleRefusal::Range}}) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        date->setText(c.date);
        time->setText(c.time);
        // Another choice meanwhile keeps the typed text for OK to name.
        box(*d, SP::AutomaticCallCheck)->click();
        EXPECT_EQ(date->text(), c.date);
        EXPECT_EQ(time->text(), c.time);
        ok(*d);
        ASSERT_FALSE(boxes.shown().empty());
        EXPECT_EQ(boxes.shown().back().text, ScheduleRefusalText(c.refusal));
        EXPECT_EQ(boxes.shown().back().caption, "WARNING");
        // A result of 0 means OK did not close the dialog.
        EXPECT_EQ(d->result(), 0) << "stays open";
        EXPECT_EQ(iniText(), before) << "nothing written";
    }
    // Four refusals, one box each.
    EXPECT_EQ(boxes.shown().size(), 4u);
    // Browsing an image keeps it too, and OK still names it.
    const std::vector<uint8_t> img = firmwareImage("TAVREL-FW-000001", {2, 1, 3, 4});
    const std::string image = (dir / "fw.img").string();
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    // February 30 does not exist, so OK refuses the date even after Browse.
    date->setText("2/30/2026");
    time->setText("10:05");
    {
        ScopedFileOpen picker(FileOpenResult{true, image, 0});
        d->control<QPushButton>(SP::BrowseButton)->click();
    }
    // The version edit shows the first three version bytes: {2,1,3,4} appears as V2.1.3.
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000001 V2.1.3");
    EXPECT_EQ(date->text(), "2/30/2026");
    ok(*d);
    EXPECT_EQ(boxes.shown().back().text, ScheduleRefusalText(ScheduleRefusal::Date));
    EXPECT_EQ(iniText(), before);
    date->setText("12/16/2026");
    time->setText("10:05");
    ok(*d);
    ASSERT_EQ(d->result(), IDOK);
    const uint32_t written = IniGetInt(ini(), "COM", "UpdateTime", 0);
    EXPECT_EQ(FormatScheduleDate(written) + " " + FormatScheduleTime(written), "12/16/2026 10:05");
}

TEST_F(SitePropertiesTest, OkWritesTheNameAndVersionOfTheImageNamedThen) {
    const std::string valid = (dir / "fw.img").string();
    const std::vector<uint8_t> img = firmwareImage("TAVREL-FW-000002", {3, 0, 1, 9});
    std::ofstream(valid, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    writeIni("[COM]\nImageFile=" + valid + "\n");
    auto d = open();
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000002 V3.0.1");
    const std::string missing = (dir / "missing.img").string();
    d->control<QLineEdit>(SP::ImageEdit)->setText(QString::fromStdString(missing));
    ok(*d);
    ASSERT_EQ(d->result(), IDOK);
    EXPECT_EQ(IniGetString(ini(), "COM", "ImageFile", "", 240), missing);
    // The image named at OK does not exist, so FirmwareName is written empty and FirmwareVersion
    // is written as 0, not as the values shown at opening.
    EXPECT_EQ(IniGetString(ini(), "COM", "FirmwareName", "<none>", 17), "");
    EXPECT_EQ(IniGetInt(ini(), "COM", "FirmwareVersion", 99), 0u);
}

// The image path changed in the file while the dialog was open, and the operator
// left it: the path stays, and the name and version written are its image's.
TEST_F(SitePropertiesTest, TheNameAndVersionWrittenAreThoseOfTheImageTheFileNames) {
    // Writes a valid image under `file` and returns its full path.
    auto image = [&](const char* file, const char* name, std::array<uint8_t, 4> version) {
        const std::string path = (dir / file).string();
        const std::vector<uint8_t> img = firmwareImage(name, version);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
        return path;
    };
    const std::string first = image("first.img", "TAVREL-FW-000001", {1, 0, 0, 1});
    const std::string second = image("second.img", "TAVREL-FW-000002", {2, 0, 0, 2});
    writeIni("[COM]\nImageFile=" + first + "\nFileType=15\n");
    auto d = open();
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000001 V1.0.0");
    // Changes the stored path behind the open dialog. The operator leaves the edit untouched.
    ASSERT_TRUE(IniWriteString(ini(), "COM", "ImageFile", second));
    box(*d, SP::FileTypeChecks[0])->setChecked(false);
    ok(*d);
    ASSERT_EQ(d->result(), IDOK);
    EXPECT_EQ(IniGetString(ini(), "COM", "ImageFile", "", 240), second);
    EXPECT_EQ(IniGetString(ini(), "COM", "FirmwareName", "", 17), "TAVREL-FW-000002");
    // {2,0,0,2} is packed with the first byte highest, giving 0x02000002.
    EXPECT_EQ(IniGetInt(ini(), "COM", "FirmwareVersion", 0), 0x02000002u);
    // Starting from 15, clearing box 0 leaves 14.
    EXPECT_EQ(IniGetInt(ini(), "COM", "FileType", 0), 14u);
}

TEST_F(SitePropertiesTest, AnImagePathWithUmlautsIsFoundShownAndStoredAsTheFileSystemNamesIt) {
    std::filesystem::create_directories(dir / "F\xC3\xB6hr");
    const std::string path = (dir / "F\xC3\xB6hr" / "F\xC3\xB6hr.img").string();
    const std::vector<uint8_t> img = firmwareImage("TAVREL-FW-000003", {1, 2, 3, 4});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    // `QString::fromStdString` decodes UTF-8, so the shown path has the single character ö.
    const QString shown = QString::fromStdString(path);
    ASSERT_TRUE(shown.contains(QStringLiteral("F\u00F6hr")));
    {
        // Typed.
        auto d = open();
        d->control<QLineEdit>(SP::ImageEdit)->setText(shown);
        ok(*d);
        EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000003 V1.2.3");
        // The stored path is the UTF-8 byte string the file was created with.
        EXPECT_EQ(IniGetString(ini(), "COM", "ImageFile", "", 240), path);
        EXPECT_EQ(IniGetString(ini(), "COM", "FirmwareName", "", 17), "TAVREL-FW-000003");
    }
    // Stored, and picked.
    auto d = open();
    EXPECT_EQ(d->control<QLineEdit>(SP::ImageEdit)->text(), shown);
    ScopedFileOpen picker(FileOpenResult{true, path, 0});
    d->control<QPushButton>(SP::BrowseButton)->click();
    EXPECT_EQ(d->control<QLineEdit>(SP::ImageEdit)->text(), shown);
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000003 V1.2.3");
    // A name that is not UTF-8 (written by another system) is found and kept byte for byte.
    const std::string latin1 = (dir / "F\xF6hr.img").string();
    std::filesystem::copy_file(path, latin1);
    picker.setAnswer(FileOpenResult{true, latin1, 0});
    d->control<QPushButton>(SP::BrowseButton)->click();
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000003 V1.2.3");
    ok(*d);
    EXPECT_EQ(IniGetString(ini(), "COM", "ImageFile", "", 240), latin1);
}

// An image path that fits the edit's 239 characters but not the setting's 239
// bytes is refused, typed or picked; cut, it would lose ".img".
TEST_F(SitePropertiesTest, AnImagePathLongerThanTheSettingHoldsIsRefusedNotCut) {
    // 6 + 116×2 + 4 = 242 bytes, but only 6 + 116 + 4 = 126 characters. The path fits the edit but
    // not the 239-byte setting.
    std::string tooLong = "/data/";
    for (int i = 0; i < 116; ++i) tooLong += "\xC3\xB6";
    tooLong += ".img";
    const std::string refused = PathTooLongText("image file", 239);
    writeIni("[COM]\nImageFile=stored.img\nModemMode=1\n");
    auto d = open();
    {
        // A picked path that is too long is refused at once, and the edit keeps "stored.img".
        ScopedFileOpen picker(FileOpenResult{true, tooLong, 0});
        d->control<QPushButton>(SP::BrowseButton)->click();
    }
    EXPECT_EQ(boxes.shown().back().text, refused);
    EXPECT_EQ(d->control<QLineEdit>(SP::ImageEdit)->text(), "stored.img");
    d->control<QLineEdit>(SP::ImageEdit)->setText(QString::fromStdString(tooLong));
    // Automatic Call takes the controls and shows them again: the path stays as typed.
    box(*d, SP::AutomaticCallCheck)->click();
    EXPECT_EQ(d->control<QLineEdit>(SP::ImageEdit)->text().toStdString(), tooLong);
    // Counted before OK, so exactly one new box is expected from it.
    const size_t shown = boxes.shown().size();
    ok(*d);
    EXPECT_EQ(d->result(), 0) << "stays open";
    ASSERT_EQ(boxes.shown().size(), shown + 1);
    EXPECT_EQ(boxes.shown().back().text, refused);
    EXPECT_EQ(IniGetString(ini(), "COM", "ImageFile", "", 240), "stored.img");
}

TEST_F(SitePropertiesTest, ModemModeShowsItsBits) {
    struct Case {
        int modemMode;
        bool call, callEnabled, alarming, responding, respondingEnabled, standbyEnabled;
    };
    // Each case pairs a stored mode with what the boxes and lists show. With StandbyTime=60, row 3
    // stays selected whether or not the list is enabled.
    for (const Case& c : {Case{64, false, true, true, false, true, true},
                          Case{128 + 1, true, true, false, false, false, false},
                          Case{128, false, true, false, true, true, true}}) {
        SCOPED_TRACE(c.modemMode);
        writeIni("[COM]\nModemMode=" + std::to_string(c.modemMode) + "\nStandbyTime=60\n");
        auto d = open();
        EXPECT_EQ(box(*d, SP::AutomaticCallCheck)->isChecked(), c.call);
        EXPECT_EQ(box(*d, SP::AlarmingCheck)->isChecked(), c.alarming);
        EXPECT_EQ(box(*d, SP::RespondingCheck)->isChecked(), c.responding);
        EXPECT_EQ(box(*d, SP::RespondingCheck)->isEnabled(), c.respondingEnabled);
        EXPECT_EQ(list(*d, SP::StandbyTimeList)->isEnabled(), c.standbyEnabled);
        EXPECT_EQ(list(*d, SP::StandbyTimeList)->currentIndex(), 3);
    }
}

TEST_F(SitePropertiesTest, SwitchingAutomaticCallRefillsTheLists) {
    writeIni("[COM]\nModemMode=1\nStandbyTime=30\nUpdateCycle=2\n");
    auto d = open();
    // UpdateCycle=2 selects "Every Week" in the Automatic Call list.
    EXPECT_EQ(list(*d, SP::UpdateCycleList)->currentText(), "Every Week");
    box(*d, SP::AutomaticCallCheck)->click();  // off
    // Switching Automatic Call off puts "Manual" first, yet the same cycle stays selected. The
    // standby list gets real rows with 30 Minutes selected.
    EXPECT_EQ(items(*d, SP::UpdateCycleList).front(), "Manual");
    EXPECT_EQ(list(*d, SP::UpdateCycleList)->currentText(), "Every Week");
    EXPECT_EQ(list(*d, SP::StandbyTimeList)->currentText(), "30 Minutes");
    EXPECT_TRUE(list(*d, SP::StandbyTimeList)->isEnabled());
    EXPECT_TRUE(box(*d, SP::RespondingCheck)->isEnabled());
    // "Manual" disables Automatic Call.
    list(*d, SP::UpdateCycleList)->setCurrentIndex(0);
    // `setCurrentIndex` does not emit `activated`, which Qt emits only for user choices, so the
    // test emits it to act as the operator.
    emit list(*d, SP::UpdateCycleList)->activated(0);
    EXPECT_FALSE(box(*d, SP::AutomaticCallCheck)->isEnabled());
    ok(*d);
    // "Manual" is stored as cycle 0, and the mode becomes 0.
    EXPECT_EQ(IniGetInt(ini(), "COM", "UpdateCycle", 9), 0u);
    EXPECT_EQ(IniGetInt(ini(), "COM", "ModemMode", 9), 0u);
}

// A standby time without a row: the list still follows the mode, shows no
// selection, and OK keeps the time; a row chosen stores what it showed.
TEST_F(SitePropertiesTest, AStandbyTimeWithoutARowKeepsTheListInStepWithTheMode) {
    // The six standby rows in order. A stored 7 matches none of them.
    const QStringList minutes{"5 Minutes", "15 Minutes", "30 Minutes", "1 Hour", "2 Hours", "4 Hours"};
    writeIni("[COM]\nModemMode=1\nStandbyTime=7\n");
    {
        auto d = open();
        EXPECT_EQ(items(*d, SP::StandbyTimeList), QStringList(6, "Unused"));
        EXPECT_FALSE(list(*d, SP::StandbyTimeList)->isEnabled());
        box(*d, SP::AutomaticCallCheck)->click();  // off
        EXPECT_EQ(items(*d, SP::StandbyTimeList), minutes);
        // With no row for 7, nothing is selected, but the list still follows the mode.
        EXPECT_EQ(list(*d, SP::StandbyTimeList)->currentIndex(), -1);
        EXPECT_TRUE(list(*d, SP::StandbyTimeList)->isEnabled());
        box(*d, SP::AutomaticCallCheck)->click();  // on
        EXPECT_EQ(items(*d, SP::StandbyTimeList), QStringList(6, "Unused"));
        EXPECT_FALSE(list(*d, SP::StandbyTimeList)->isEnabled());
        box(*d, SP::AutomaticCallCheck)->click();  // off
        ok(*d);
        // The unmatched 7 survives OK unchanged.
        EXPECT_EQ(IniGetInt(ini(), "COM", "StandbyTime", 99), 7u);
    }
    auto d = open();
    list(*d, SP::StandbyTimeList)->setCurrentIndex(3);
    EXPECT_EQ(list(*d, SP::StandbyTimeList)->currentText(), "1 Hour");
    ok(*d);
    // Row 3, "1 Hour", is stored as 60.
    EXPECT_EQ(IniGetInt(ini(), "COM", "StandbyTime", 99), 60u);
}

TEST_F(SitePropertiesTest, ACycleWithoutARowIsKept) {
    // Automatic Call with "Manual": no row to select, and OK keeps it.
    writeIni("[COM]\nModemMode=1\nUpdateCycle=0\n");
    {
        auto d = open();
        // The Automatic Call list has no "Manual" row, so cycle 0 leaves the list with no
        // selection and the box disabled.
        EXPECT_EQ(list(*d, SP::UpdateCycleList)->currentIndex(), -1);
        EXPECT_TRUE(box(*d, SP::AutomaticCallCheck)->isChecked());
        EXPECT_FALSE(box(*d, SP::AutomaticCallCheck)->isEnabled());
        ok(*d);
        EXPECT_EQ(IniGetInt(ini(), "COM", "UpdateCycle", 9), 0u);
    }
    // A stored cycle of 7 (monthly to the view) has no row at all: journaled, and OK does not make it
    // "Manual".
    writeIni("[COM]\nModemMode=1\nUpdateCycle=7\n");
    auto d = open();
    // The journal in the test directory receives the line for the unmatched cycle.
    std::ifstream journal(dir / "xh_log.txt");
    std::stringstream text;
    text << journal.rdbuf();
    EXPECT_NE(text.str().find("Can not select Command!!!"), std::string::npos);
    ok(*d);
    EXPECT_EQ(IniGetInt(ini(), "COM", "UpdateCycle", 9), 7u);
}

TEST_F(SitePropertiesTest, TheCycleChosenIsTheCycleStoredWhateverWasStoredBefore) {
    // The stored cycle (none: the view's monthly default), whether Automatic Call is
    // switched off first, the row chosen.
    struct Case {
        const char* ini;
        bool switchOff;
        const char* chosen;
        unsigned stored;
    };
    // The chosen rows map to the stored cycles Every Day 1, Every Week 2, Every 2 Weeks 3, Every
    // Month 4 and Manual 0, whatever was stored before.
    for (const Case& c : {
             Case{"", true, "Every Day", 1},
             Case{"", true, "Every Week", 2},
             Case{"", true, "Every 2 Weeks", 3},
             Case{"", true, "Manual", 0},
             Case{"", false, "Every Day", 1},
             Case{"UpdateCycle=7\n", true, "Every Day", 1},
             Case{"UpdateCycle=7\n", false, "Every Week", 2},
             Case{"UpdateCycle=2\n", false, "Every Month", 4},
             Case{"ModemMode=0\nUpdateCycle=7\n", false, "Every Day", 1},
         }) {
        SCOPED_TRACE(std::string(c.ini) + (c.switchOff ? " off, " : " ") + c.chosen);
        writeIni(std::string("[COM]\n") + c.ini);
        // Cleared for each case, so no choice from an earlier case carries into this opening.
        ResetSitePropertiesState();
        auto d = open();
        if (c.switchOff) box(*d, SP::AutomaticCallCheck)->click();
        QComboBox* cycle = list(*d, SP::UpdateCycleList);
        // The row must exist in the list for the current mode, or the case stops here.
        const int row = cycle->findText(c.chosen);
        ASSERT_GE(row, 0);
        cycle->setCurrentIndex(row);
        emit cycle->activated(row);
        EXPECT_EQ(cycle->currentText(), c.chosen);
        ok(*d);
        ASSERT_EQ(d->result(), IDOK);
        EXPECT_EQ(IniGetInt(ini(), "COM", "UpdateCycle", 9), c.stored);
    }
}

TEST_F(SitePropertiesTest, BrowsedImageIsCheckedAndAMissingOneSaidSo) {
    const std::vector<uint8_t> img = firmwareImage("TAVREL-FW-000001", {2, 1, 3, 4});
    const std::string path = (dir / "fw.img").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));

    auto d = open();
    {
        ScopedFileOpen picker(FileOpenResult{true, path, 0});
        d->control<QPushButton>(SP::BrowseButton)->click();
        // Exactly one picker request, carrying this filter string.
        ASSERT_EQ(picker.requests().size(), 1u);
        EXPECT_EQ(picker.requests()[0].filter, "Image Files (*.img)|*.img|All Files (*.*)|*.*|");
        EXPECT_FALSE(picker.requests()[0].mustExist) << "said below, as \"Can not open file\"";
    }
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "TAVREL-FW-000001 V2.1.3");
    {
        // A picked file that does not exist gives the "Can not open file" box and resets the
        // version edit.
        ScopedFileOpen picker(FileOpenResult{true, (dir / "gone.img").string(), 0});
        d->control<QPushButton>(SP::BrowseButton)->click();
    }
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Can not open file");
    EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), "Firmware not available!!!");
    {
        // A failed picker with error 12 shows a box that names the number.
        ScopedFileOpen picker(FileOpenResult{false, "", 12});
        d->control<QPushButton>(SP::BrowseButton)->click();
    }
    EXPECT_EQ(boxes.shown().back().text, "GetOpenFileName returned Error #12");

    d->control<QLineEdit>(SP::ImageEdit)->setText(QString::fromStdString(path));
    ok(*d);
    EXPECT_EQ(IniGetString(ini(), "COM", "FirmwareName", "", 17), "TAVREL-FW-000001");
    // The version bytes {2,1,3,4} are stored packed as 0x02010304.
    EXPECT_EQ(IniGetInt(ini(), "COM", "FirmwareVersion", 0), 0x02010304u);
}

// Someone else's thing at the image path: at opening, Automatic Call, Browse and OK
// the dialog comes back at once and tells it as no image; behind a link the
// operator's image is read.
TEST_F(SitePropertiesTest, ImagePathThatIsNoRegularFileIsToldAsNotAvailableAtOnce) {
    const std::string kept = (dir / "kept.img").string();
    const std::vector<uint8_t> img = firmwareImage("TAVREL-FW-000003", {4, 0, 2, 0});
    std::ofstream(kept, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    const std::string path = (dir / "fw.img").string();
    // Each planted kind puts a different kind of entry at `path`. For each kind, opening,
    // Automatic Call, Browse and OK must all return promptly.
    for (const test::PlantedKind& k : test::PlantedKinds) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(path);
        ASSERT_TRUE(test::plant(k.kind, path, kept));
        // True for kinds that read as the kept image. Only those show and store its name and
        // version.
        const bool image = test::readsAsTheFile(k.kind);
        const QString shown = image ? "TAVREL-FW-000003 V4.0.2" : "Firmware not available!!!";
        writeIni("[COM]\nModemMode=0\nImageFile=" + path + "\n");
        // Counted before each kind, so only that kind's boxes are compared.
        const size_t boxesBefore = boxes.shown().size();

        std::unique_ptr<SP> d;
        EXPECT_TRUE(test::returnsPromptly(path, [&] { d = open(); })) << "blocked at opening";
        EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), shown);
        EXPECT_TRUE(test::returnsPromptly(path, [&] { box(*d, SP::AutomaticCallCheck)->click(); }))
            << "blocked at Automatic Call";
        EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), shown);
        EXPECT_TRUE(test::returnsPromptly(path, [&] {
            ScopedFileOpen picker(FileOpenResult{true, path, 0});
            d->control<QPushButton>(SP::BrowseButton)->click();
        })) << "blocked at Browse";
        EXPECT_EQ(d->control<QLineEdit>(SP::VersionEdit)->text(), shown);
        // Kinds that do not read as an image produce exactly one box. Readable kinds produce none.
        EXPECT_EQ(boxes.shown().size() - boxesBefore, image ? 0u : 1u);
        EXPECT_TRUE(test::returnsPromptly(path, [&] { ok(*d); })) << "blocked at OK";
        // A kind without a readable image stores an empty FirmwareName rather than the default.
        EXPECT_EQ(IniGetString(ini(), "COM", "FirmwareName", "<none>", 17), image ? "TAVREL-FW-000003" : "");
    }
}

}  // namespace
}  // namespace tavrel
