// Every text edit of the record, settings and service dialogs that shows a
// stored value: opened on a record or setting that holds the longest value its
// field allows and closed with OK unchanged, the value is shown whole and
// stored again byte for byte.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "dialogs/DeviceLineFixture.h"
#include "dialogs/FW_Firmware.h"
#include "dialogs/ORVI_EditAlarmmask.h"
#include "dialogs/ORVI_EditGSM.h"
#include "dialogs/ORVI_EditRegion.h"
#include "dialogs/ORVI_EditSite.h"
#include "dialogs/ORVI_SetupHEB.h"
#include "dialogs/ORVI_TestModem.h"
#include "dialogs/ORVI_Windvane.h"
#include "dialogs/PIC_Test.h"
#include "dialogs/RecordDialogRules.h"
#include "dialogs/SiteProperties.h"
#include "dialogs/TRMLTerminalInit.h"
#include "monitor/LineOwner.h"
#include "monitor/Sequencer.h"
#include "monitor/SiteTable.h"
#include "platform/Ini.h"
#include "platform/PortList.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

using L = SiteRecordLayout;

// The dialogs under test. Each value needs a case in open(), its rows in storedTexts() and a place
// in the main test's list of dialogs, or its edits are never checked.
enum class Dialog {
    Site,
    PcSite,
    Region,
    Extended,
    AlarmMask,
    SiteProperties,
    Modem,
    SetupHeb,
    CommandTest,
    Firmware,
    Windvane,
    ModemTest,
};

// n characters whose last one shows a cut; with a Latin-1 letter where the
// text is held as Latin-1 bytes (the firmware dialog keeps its path as UTF-8).
std::string longest(size_t n, bool latin1 = true) {
    // The digits cycle, so any dropped or shifted character changes the text. For example, n=5
    // with latin1 gives 0, the Latin-1 byte, 2, 3 and Z. n must be at least one, because back() is
    // taken.
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back("0123456789"[i % 10]);
    // The second character is replaced only when n is above 2, so the Latin-1 byte never takes the
    // place of the final Z.
    if (latin1 && n > 2) text[1] = '\xE9';
    text.back() = 'Z';
    return text;
}

// One edit: what the edit shows, and where the value lies, a record field
// (toRecord) or a key of "Tavrel.ini".
struct Row {
    // A record row carries toRecord and leaves section and key null. A settings row has an empty
    // toRecord and names its section and key. The main test tells the two kinds apart by these
    // fields.
    Dialog dialog;
    int edit;
    std::string shown;
    std::function<void(SiteRecordRef)> toRecord;
    const char* section = nullptr;
    const char* key = nullptr;
};

// The value is one character short of the field's width. For example, a width of 32 gives 31
// characters ending in Z. The lambda captures field and value by copy, so the row stays usable
// after this function returns.
Row text(Dialog d, int edit, TextField field) {
    const std::string value = longest(field.width - 1);
    return {d, edit, value, [field, value](SiteRecordRef r) { r.setText(field, value); }};
}
// With no toRecord, the main test writes the value into the ini before opening the dialog and
// reads it back after OK.
Row setting(Dialog d, int edit, const char* section, const char* key, std::string value) {
    return {d, edit, value, {}, section, key};
}
Row record(Dialog d, int edit, std::string shown, std::function<void(SiteRecordRef)> put) {
    return {d, edit, std::move(shown), std::move(put)};
}
// Threshold A or B of an alarm source, as the byte that lies farthest out.
Row threshold(int edit, unsigned source, bool isA, uint8_t byte, std::string shown) {
    // The lambda captures everything by value, because the row outlives this call. It reads the
    // source's whole mask entry, changes one threshold and stores the entry back, so the other
    // threshold keeps its value.
    return record(Dialog::AlarmMask, edit, std::move(shown), [=](SiteRecordRef r) {
        AlarmMaskEntry e = r.alarmMask(source);
        if (isA)
            e.setThresholdA(byte);
        else
            e.setThresholdB(byte);
        r.storeAlarmMask(source, e);
    });
}

std::vector<Row> storedTexts() {
    using D = Dialog;
    // The largest 32-bit moment, so the schedule's date and time edits are shown at their limit.
    const uint32_t latest = 0xFFFFFFFF;
    // Rows are filtered by dialog in the main test. Within one dialog, the rows are filled and
    // checked in this order.
    return {
        text(D::Site, ORVI_EditSite::NameEdit, L::Name),
        record(D::Site, ORVI_EditSite::SerialEdit, "65535", [](SiteRecordRef r) { r.setSerial(65535); }),
        text(D::Site, ORVI_EditSite::WinFileEdit, L::WinFile),
        text(D::Site, ORVI_EditSite::LogFileEdit, L::LogFile),
        record(D::PcSite, ORVI_EditSite::NameEdit, longest(8),
               [](SiteRecordRef r) { r.setName(longest(8)); }),
        text(D::Region, 101, L::Name),

        text(D::Extended, 124, L::UserId1),
        text(D::Extended, 125, L::UserId2),
        text(D::Extended, 126, L::Password1),
        text(D::Extended, 127, L::Password2),
        text(D::Extended, 118, L::PhoneNumber),
        text(D::Extended, 139, L::SmsCentre),
        text(D::Extended, 136, L::InitString1),
        text(D::Extended, 112, L::InitString2),
        text(D::Extended, 114, L::DialString),
        text(D::Extended, 116, L::HangupString),
        // Beyond the up-downs' 0..2048.
        record(D::Extended, 104, "65535", [](SiteRecordRef r) { r.setWindrun(0, 65535); }),
        record(D::Extended, 128, "65535", [](SiteRecordRef r) { r.setWindrun(1, 65535); }),
        record(D::Extended, 130, "65535", [](SiteRecordRef r) { r.setWindrun(2, 65535); }),
        record(D::Extended, 103, "65535", [](SiteRecordRef r) { r.setOffset(0, 65535); }),
        record(D::Extended, 129, "65535", [](SiteRecordRef r) { r.setOffset(1, 65535); }),
        record(D::Extended, 131, "65535", [](SiteRecordRef r) { r.setOffset(2, 65535); }),

        // Bytes beyond each up-down's range.
        threshold(167, 6, true, 254, "25.4"),
        threshold(168, 6, false, 255, "25.5"),
        threshold(165, 7, true, 254, "25.4"),
        threshold(166, 7, false, 255, "25.5"),
        threshold(153, 8, true, 0x80, "-128"),
        threshold(154, 8, false, 0x7F, "127"),
        threshold(155, 9, true, 254, "1104"),
        threshold(156, 9, false, 255, "1105"),
        threshold(163, 10, true, 254, "254"),
        threshold(164, 10, false, 255, "255"),
        threshold(161, 11, true, 254, "254"),
        threshold(162, 11, false, 255, "255"),
        threshold(159, 12, true, 254, "254"),
        threshold(160, 12, false, 255, "255"),
        threshold(157, 13, true, 254, "254"),
        threshold(158, 13, false, 255, "255"),

        setting(D::SiteProperties, SiteProperties::ImageEdit, "COM", "ImageFile", longest(239)),
        // The moment to the second, though the edits show its minute.
        {D::SiteProperties, SiteProperties::DateEdit, FormatScheduleDate(latest), {}, "COM", "UpdateTime"},
        {D::SiteProperties, SiteProperties::TimeEdit, FormatScheduleTime(latest), {}, "COM", "UpdateTime"},

        setting(D::Modem, 103, "COM", "DialNumber", longest(49)),
        setting(D::Modem, 107, "COM", "PINString", longest(49)),
        setting(D::Modem, 102, "COM", "InitString", longest(49)),
        setting(D::Modem, 104, "COM", "DialString", longest(49)),
        setting(D::Modem, 105, "COM", "HangupString", longest(49)),

        setting(D::SetupHeb, 121, "ORVI-RC Setup", "SiteName", longest(31)),
        setting(D::SetupHeb, 120, "ORVI-RC Setup", "SerialNumber", "65535"),
        setting(D::SetupHeb, 150, "ORVI-RC Setup", "ZTime", "65535"),
        setting(D::SetupHeb, 151, "ORVI-RC Setup", "CalmThreshold1", "255"),
        setting(D::SetupHeb, 152, "ORVI-RC Setup", "CalmThreshold2", "255"),
        setting(D::SetupHeb, 136, "ORVI-RC Setup", "Windrun1", "65535"),
        setting(D::SetupHeb, 137, "ORVI-RC Setup", "Windrun2", "65535"),
        setting(D::SetupHeb, 138, "ORVI-RC Setup", "Windrun3", "65535"),
        setting(D::SetupHeb, 139, "ORVI-RC Setup", "Offset1", "65535"),
        setting(D::SetupHeb, 140, "ORVI-RC Setup", "Offset2", "65535"),
        setting(D::SetupHeb, 141, "ORVI-RC Setup", "Offset3", "65535"),

        setting(D::CommandTest, 103, "COM", "Data", longest(511)),
        setting(D::Firmware, 107, "Firmware", "ImageFile", longest(511, false)),
        setting(D::Windvane, 138, "Windvane", "SerialNumber", "65535"),

        // The modem test stores nothing: it shows, and dials, what is stored.
        setting(D::ModemTest, 103, "COM", "DialNumber", longest(49)),
        text(D::ModemTest, 107, L::InitString1),
        text(D::ModemTest, 102, L::InitString2),
        text(D::ModemTest, 104, L::DialString),
        text(D::ModemTest, 105, L::HangupString),
    };
}

// Modem Test's line owner needs a sequencer's display; nothing is shown here.
struct NoDisplay final : SequencerDisplay {
    // Every display call does nothing, so the Modem Test's sequencer runs without a site view.
    void setServedSiteName(const std::string&) override {}
    void setServedSerial(const std::string&) override {}
    void clearStatus() override {}
    void appendStatus(const std::string&) override {}
    void setGauge(uint32_t) override {}
    void UpdateSiteDisplay() override {}
};

// The engine, view, clock, dir and path() used below come from DeviceLineTest.
class StoredTextTest : public DeviceLineTest {
  protected:
    // Every message box is answered with OK and recorded. The main test fails for each box that
    // was shown.
    ScopedMessageBoxes boxes{IDOK};
    SiteViewSettings siteSettings;
    NoDisplay noDisplay;
    // Made only when open() builds the Modem Test, and replaced on each such open. As a member it
    // outlives the dialog that holds its line.
    std::unique_ptr<Sequencer> sequencer;  // the line's owner of Modem Test

    // Clears the module-wide state of the service dialogs and site properties, so values left by
    // one test or dialog do not feed the next.
    void SetUp() override {
        DeviceLineTest::SetUp();
        ResetSitePropertiesState();
        ORVI_SetupHEB::module() = {};
        PIC_Test::moduleState() = {};
        FW_Firmware::moduleState() = {};
        ORVI_Windvane::module() = {};
    }
    std::string iniValue(const char* section, const char* key) const {
        return IniGetString(path("Tavrel.ini"), section, key, "<none>", 1024);
    }
    // A probe that reports no serial port as present or in use, so the modem dialog's port list
    // does not depend on the machine. Port n maps to /dev/ttyS(n-1).
    static PortListProbe noPorts() {
        PortListProbe probe;
        probe.pathOf = [](int port) { return "/dev/ttyS" + std::to_string(port - 1); };
        probe.present = [](const std::string&) { return false; };
        probe.inUse = [](const std::string&) { return false; };
        return probe;
    }
    std::unique_ptr<TavrelDialog> open(Dialog d, SiteRecord& lent, SiteTable& table) {
        switch (d) {
            case Dialog::Site:
            // Site and PcSite open the same dialog; only the record's device type, set by the main
            // test, differs.
            case Dialog::PcSite:
                return std::make_unique<ORVI_EditSite>(nullptr, &lent, &view);
            case Dialog::Region:
                return std::make_unique<ORVI_EditRegion>(nullptr, &lent, &view);
            case Dialog::Extended:
                return std::make_unique<ORVI_EditGSM>(nullptr, &lent, &view);
            case Dialog::AlarmMask:
                return std::make_unique<ORVI_EditAlarmmask>(nullptr, &lent);
            case Dialog::SiteProperties:
                return std::make_unique<SiteProperties>(nullptr, clock);
            case Dialog::Modem:
                return std::make_unique<TRMLTerminalInit>(nullptr, noPorts());
            case Dialog::SetupHeb:
                return std::make_unique<ORVI_SetupHEB>(nullptr, engine, &view);
            case Dialog::CommandTest:
                return std::make_unique<PIC_Test>(nullptr, engine, &view);
            case Dialog::Firmware:
                return std::make_unique<FW_Firmware>(nullptr, engine, &view);
            case Dialog::Windvane:
                return std::make_unique<ORVI_Windvane>(nullptr, engine, &view);
            case Dialog::ModemTest:
                // The sequencer works over the same table, so the modem test's line owner sees the
                // site record created there.
                sequencer = std::make_unique<Sequencer>(engine, table, siteSettings, noDisplay, clock);
                return std::make_unique<ORVI_TestModem>(nullptr, engine, table, sequencer->line());
        }
        // Reached only if a Dialog value has no case above.
        return nullptr;
    }
};

TEST_F(StoredTextTest, TheLongestStoredValueOfEveryTextEditSurvivesAnUnchangedOk) {
    const std::vector<Row> rows = storedTexts();
    for (Dialog d : {Dialog::Site, Dialog::PcSite, Dialog::Region, Dialog::Extended, Dialog::AlarmMask,
                     Dialog::SiteProperties, Dialog::Modem, Dialog::SetupHeb, Dialog::CommandTest,
                     Dialog::Firmware, Dialog::Windvane, Dialog::ModemTest}) {
        // The enum's number names the dialog in every failure inside this pass.
        SCOPED_TRACE(static_cast<int>(d));
        // The values of this dialog's edits, all at once.
        SiteRecord lent;
        if (d == Dialog::Region)
            InitRegionRecord("North", lent);
        else
            InitSiteRecord(d == Dialog::PcSite ? DeviceType::OrviPc : DeviceType::OrviRc, 1001, lent);
        // Base sections for every dialog. std::map writes the sections in name order.
        std::map<std::string, std::string> sections = {
            {"ORVI-RC Setup",
             "ServiceUserID=" + std::string(kServiceUser) + "\nServicePassword=" + kServicePassword + "\n"},
            // A command whose text is no secret; the latest moment the settings hold.
            {"COM", "Command=32819\nUpdateTime=" + std::to_string(0xFFFFFFFFu) + "\n"},
        };
        for (const Row& row : rows) {
            if (row.dialog != d) continue;
            // Record rows fill lent before the copy "before" is taken, so the comparison after OK
            // covers their values.
            if (row.toRecord) row.toRecord(lent);
            // UpdateTime is already in the COM section as the 32-bit maximum, and both schedule
            // rows point to it. Adding it again would write the key twice with the shown texts.
            if (row.key && std::string(row.key) != "UpdateTime")
                sections[row.section] += std::string(row.key) + "=" + row.shown + "\n";
        }
        std::string ini;
        for (const auto& [name, keys] : sections) ini += "[" + name + "]\n" + keys;
        // OK recomputes the configuration byte. Setting it here by the same derivation means an
        // unchanged OK leaves the record byte-equal.
        if (d == Dialog::Extended) {
            // OK derives the configuration word from the sensors.
            const uint16_t windrun[3] = {lent.windrun(0), lent.windrun(1), lent.windrun(2)};
            const uint16_t offset[3] = {lent.offset(0), lent.offset(1), lent.offset(2)};
            lent.setConfigByte(DeriveConfigByte(windrun, offset, lent.windvaneType(0), lent.windvaneType(1)));
        }
        // trunc replaces the ini written for the previous dialog in the loop.
        std::ofstream(path("Tavrel.ini"), std::ios::binary | std::ios::trunc) << ini;
        SiteTable table(dir.string());
        // The Modem Test reads its record from the table. A region record goes in first, then the
        // site, which is checked as record 1 after OK. lent then takes the table's copy, so
        // "before" matches what is stored.
        if (d == Dialog::ModemTest) {
            uint32_t region = 0, site = 0;
            InitRegionRecord("North", table.scratch());
            ASSERT_TRUE(table.CreateRegionRecord(region));
            table.scratch().copyFrom(lent.data());
            ASSERT_TRUE(table.CreateSiteRecord(region, site));
            lent.copyFrom(table.record(site).data());
        }
        const SiteRecord before = lent;

        std::unique_ptr<TavrelDialog> dialog = open(d, lent, table);
        dialog->Create();
        dialog->show();
        for (const Row& row : rows) {
            if (row.dialog != d) continue;
            SCOPED_TRACE(row.edit);
            // A null result means the dialog has no edit with that id, which fails at once.
            auto* edit = dialog->control<QLineEdit>(row.edit);
            ASSERT_NE(edit, nullptr);
            // fromLatin1 turns each byte into one character, matching the Latin-1 byte that
            // longest() puts in. The firmware path has no such byte, so it compares the same
            // either way.
            EXPECT_EQ(edit->text(),
                      QString::fromLatin1(row.shown.data(), static_cast<qsizetype>(row.shown.size())))
                << "shown whole";
        }
        // OK is clicked without touching any edit, so every stored value must come back unchanged.
        dialog->control<QPushButton>(IDOK)->click();
        EXPECT_EQ(dialog->result(), IDOK);

        EXPECT_TRUE(lent == before) << "the record comes back byte for byte";
        if (d == Dialog::ModemTest) {
            ASSERT_EQ(table.count(), 2u);
            // The site record stored in the table is compared raw over its full size, not just
            // through the lent copy.
            EXPECT_TRUE(std::memcmp(table.record(1).data(), before.data(), SiteRecord::Size) == 0);
        }
        for (const Row& row : rows) {
            if (row.dialog != d || !row.key) continue;
            SCOPED_TRACE(row.key);
            // For UpdateTime, the expected value is the full seconds held, not the date or time
            // text the edits show.
            const std::string expected =
                std::string(row.key) == "UpdateTime" ? std::to_string(0xFFFFFFFFu) : row.shown;
            EXPECT_EQ(iniValue(row.section, row.key), expected);
        }
    }
    // Any box shown during the loop, such as a refusal on OK, fails the test with its text.
    for (const MessageRequest& box : boxes.shown()) ADD_FAILURE() << "message: " << box.text;
}

// Keys as the operator presses them, at the cursor.
void typeKeys(QLineEdit* edit, const std::string& keys) {
    // Each character is sent as a key press carrying its Latin-1 text, so the edit's length limit
    // applies as it would to typing. Only press events are sent.
    for (char c : keys) {
        QKeyEvent press(QEvent::KeyPress, c, Qt::NoModifier, QString(QChar::fromLatin1(c)));
        QCoreApplication::sendEvent(edit, &press);
    }
}
// Sends the key code without any text, so the edit deletes the character before the cursor.
void backspace(QLineEdit* edit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &press);
}

// The stored site name has 14 characters, more than the 8 that typing allows. The test checks four
// things: the name is shown whole, no character is added to it, once shortened it cannot grow
// again, and fresh typing stops at 8.
TEST_F(StoredTextTest, TheOperatorTypesNoMoreThanAnEditTakesWhileALongerStoredTextStays) {
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "SiteName=HELGOLAND-NORD\n";
    ORVI_SetupHEB heb(nullptr, engine, &view);
    heb.Create();
    auto* name = heb.control<QLineEdit>(121);
    EXPECT_EQ(name->text(), "HELGOLAND-NORD");
    // Moves the cursor to the end without selecting, so the typed keys try to append.
    name->end(false);
    typeKeys(name, "X");
    EXPECT_EQ(name->text(), "HELGOLAND-NORD") << "no longer than it is";
    backspace(name);
    typeKeys(name, "D");
    EXPECT_EQ(name->text(), "HELGOLAND-NOR") << "and once shorter, no longer again";
    name->clear();
    typeKeys(name, "ABCDEFGHIJ");
    // Ten letters typed, eight kept.
    EXPECT_EQ(name->text(), "ABCDEFGH");
    for (int id : {150, 151, 152}) {
        auto* edit = heb.control<QLineEdit>(id);
        edit->clear();
        typeKeys(edit, "1234567890");
        EXPECT_EQ(edit->text(), "12345678") << id;
    }
    // For the sensor edits, only the length limit is checked.
    for (int id : {136, 137, 138, 139, 140, 141}) EXPECT_EQ(heb.control<QLineEdit>(id)->maxLength(), 8) << id;

    // The extended set-up takes as many characters as its edits are meant for.
    SiteRecord lent;
    InitSiteRecord(DeviceType::OrviRc, 1001, lent);
    ORVI_EditGSM extended(nullptr, &lent, &view);
    extended.Create();
    struct Typed {
        int edit;
        size_t kept;
    };
    // Sixty sevens exceed every limit. Edits 118 and 139 keep 31, 114 and 136 keep 15, and 112
    // keeps 48.
    for (const Typed& t : {Typed{118, 31}, Typed{139, 31}, Typed{114, 15}, Typed{136, 15}, Typed{112, 48}}) {
        auto* edit = extended.control<QLineEdit>(t.edit);
        edit->clear();
        typeKeys(edit, std::string(60, '7'));
        EXPECT_EQ(edit->text().size(), static_cast<qsizetype>(t.kept)) << t.edit;
    }
}

// 3000 lies beyond both up-downs' ranges. Only a step that takes effect rewrites the text that OK
// stores.
TEST_F(StoredTextTest, ASensorValueBeyondItsUpDownIsStoredAnewOnlyOnceStepped) {
    std::ofstream(path("Tavrel.ini"), std::ios::app) << "Windrun1=3000\nOffset1=3000\n";
    ORVI_SetupHEB heb(nullptr, engine, &view);
    heb.Create();
    EXPECT_EQ(heb.control<QLineEdit>(136)->text(), "3000");
    heb.control<UpDownControl>(135)->step(1);  // windrun 1: refused at the top, still what OK keeps
    EXPECT_EQ(heb.control<QLineEdit>(136)->text(), "3000");
    heb.control<UpDownControl>(134)->step(-1);  // offset 1, from the top of its range
    EXPECT_EQ(heb.control<QLineEdit>(139)->text(), "2047");
    heb.control<QPushButton>(IDOK)->click();
    // The refused step left Windrun1's text at 3000, so it is stored unchanged. Offset1 is stored
    // as stepped.
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "Windrun1", 0), 3000u);
    EXPECT_EQ(IniGetInt(path("Tavrel.ini"), "ORVI-RC Setup", "Offset1", 0), 2047u);
}

}  // namespace
}  // namespace tavrel::test
