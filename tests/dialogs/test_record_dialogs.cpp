// The site, region, extended set-up and alarm mask dialogs, offscreen: each
// works on its own copy of a record and hands it back only at a good OK.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dialogs/ORVI_EditAlarmmask.h"
#include "dialogs/ORVI_EditGSM.h"
#include "dialogs/ORVI_EditRegion.h"
#include "dialogs/ORVI_EditSite.h"
#include "dialogs/RecordDialogRules.h"
#include "platform/Clock.h"
#include "platform/XH.h"
#include "resources/DialogTemplate.h"
#include "support/test_shell_app.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {
namespace {

// Answers the uniqueness queries with a fixed value and keeps what it saw.
struct FakeView final : ConnectionEventSink {
    // Returned for every nonzero code, so a test chooses which uniqueness check fails, or 0 for
    // none.
    uint32_t answer = 0;
    std::vector<uint32_t> codes;
    // When set, each query copies this record into lentAtQuery, which shows what the dialog had
    // written into it by the time it asked.
    const SiteRecord* lent = nullptr;
    SiteRecord lentAtQuery;
    uint32_t OnConnectionEvent(uint32_t code, uint32_t) override {
        codes.push_back(code);
        if (lent) lentAtQuery = *lent;
        // Code 0 is the plain notification after an accepted OK and gets 0 back; only queries get
        // the scripted answer.
        return code == 0 ? 0 : answer;
    }
};

class RecordDialogTest : public ::testing::Test {
  protected:
    // Declared first, so it is constructed before the other members and destroyed after them.
    test::ApplicationFirst application;
    // A simulated clock handed to the app in SetUp; the held-arrow test advances it by hand.
    SimClock clock{1'800'000'000};
    std::filesystem::path dir;
    FakeView view;
    // Every message box in a test is answered IDOK and recorded, so tests can read the texts and
    // captions shown.
    ScopedMessageBoxes boxes{IDOK};

    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests apart, and the
        // directory is emptied first in case an earlier run left files behind.
        dir = std::filesystem::temp_directory_path() /
              ("tavrel_record_dialogs_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The journal written through XH goes to xh_log.txt in this directory, which journal()
        // reads.
        XH_SetDirectory(dir.string());
        setAppClock(&clock);
    }
    void TearDown() override {
        // Undone in reverse order so that no later test writes into a removed directory or reads
        // the simulated clock.
        setAppClock(nullptr);
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }
    std::string journal() const {
        // Reads the whole journal as bytes; the result is empty if nothing was written.
        std::ifstream in(dir / "xh_log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const MessageRequest& r : boxes.shown()) texts.push_back(r.text);
        return texts;
    }
    // A site record with its files set to "stored.*", so a test can tell kept file names apart
    // from names derived from the site's name and serial.
    static SiteRecord siteRecord(uint16_t serial, const char* name, DeviceType type = DeviceType::OrviRc) {
        SiteRecord r;
        InitSiteRecord(type, serial, r);
        r.setName(name);
        r.setWinFile("stored.hex");
        r.setLogFile("stored.log");
        return r;
    }
    template <class T>
    static T* at(const TavrelDialog& d, int id) {
        // A missing control is reported with its id, and the pointer is returned as found.
        T* w = d.control<T>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    static void type(const TavrelDialog& d, int id, const QString& text) {
        at<QLineEdit>(d, id)->setText(text);
    }
    static void ok(TavrelDialog& d) { at<QPushButton>(d, IDOK)->click(); }
    static void cancel(TavrelDialog& d) { at<QPushButton>(d, IDCANCEL)->click(); }
    // QComboBox emits activated only on user interaction, so it is emitted here by hand after the
    // index is set, as a user's choice would emit it.
    static void choose(TavrelDialog& d, int combo, int row) {
        QComboBox* c = at<QComboBox>(d, combo);
        c->setCurrentIndex(row);
        emit c->activated(row);
    }
};

// ---- site dialog ------------------------------------------------------------------

TEST_F(RecordDialogTest, SiteFieldsAreCheckedInTheirOrder) {
    struct Case {
        const char* name;
        const char* serial;
        uint32_t answer;
        const char* message;  // nullptr: closes with OK
    };
    // The rows follow the dialog's order of checks. An empty name is reported before a zero
    // serial, and 65536 is one past the largest serial, 65535. The two uniqueness errors come from
    // the view's answer.
    const Case cases[] = {
        {"", "0", 0, SiteNameMissingText},  // the name first
        {"Sylt", "0", 0, SerialMissingText},
        {"Sylt", "65536", 0, SerialTooLargeText},
        {"Sylt", "70000", 0, SerialTooLargeText},
        {"Sylt", "1001", CE_SiteNameUsed, SiteNameUsedText},
        {"Sylt", "1001", CE_SerialNumberUsed, SerialUsedText},
        {"Sylt", "65535", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.serial + "/" + std::to_string(c.answer));
        // A fresh lent record for each row, with the view set to copy it at the query.
        SiteRecord lent = siteRecord(1, "Old");
        const SiteRecord before = lent;
        view.answer = c.answer;
        view.codes.clear();
        view.lent = &lent;
        const size_t shown = boxes.shown().size();
        ORVI_EditSite dialog(nullptr, &lent, &view);
        dialog.Create();
        dialog.show();
        type(dialog, ORVI_EditSite::NameEdit, c.name);
        type(dialog, ORVI_EditSite::SerialEdit, c.serial);
        ok(dialog);
        // A refused OK shows one WARNING box and leaves the dialog open.
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), shown + 1);
            EXPECT_EQ(boxes.shown().back().text, c.message);
            EXPECT_EQ(boxes.shown().back().caption, "WARNING");
            EXPECT_TRUE(dialog.isVisible()) << "stays open";
            // Refused before the query: the lent record is untouched.
            if (c.answer == 0) {
                EXPECT_TRUE(lent == before);
            }
        } else {
            EXPECT_EQ(boxes.shown().size(), shown);
            EXPECT_EQ(dialog.result(), IDOK);
            EXPECT_EQ(lent.name(), "Sylt");
            EXPECT_EQ(lent.serial(), 65535);
        }
        // The view is asked exactly once, with CE_SiteNameQuery, and only after the local checks
        // pass; by then the typed name is already in the lent record.
        if (c.answer != 0 || !c.message) {
            ASSERT_EQ(view.codes, std::vector<uint32_t>{CE_SiteNameQuery});
            EXPECT_EQ(view.lentAtQuery.name(), "Sylt") << "the copy is lent before the query";
        }
        dialog.close();
    }
}

TEST_F(RecordDialogTest, NewSiteStartsAsRcZeroWithFilesThatFollowItsName) {
    SiteRecord lent;  // cleared, as Add Site lends it
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    // A cleared record opens with these defaults, and OK is refused at once because serial 0
    // counts as missing.
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::NameEdit)->text(), "RC_0");
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::SerialEdit)->text(), "0");
    EXPECT_EQ(at<QComboBox>(dialog, ORVI_EditSite::TypeCombo)->currentText(), "ORVI RC");
    ok(dialog);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{SerialMissingText});

    type(dialog, ORVI_EditSite::NameEdit, "Sylt");
    type(dialog, ORVI_EditSite::SerialEdit, "1001");
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(lent.isSite());
    // A new site's files are built as name_serial with .hex and .log, here Sylt_1001.
    EXPECT_EQ(lent.winFile(), "Sylt_1001.hex");
    EXPECT_EQ(lent.logFile(), "Sylt_1001.log");
}

TEST_F(RecordDialogTest, NewSiteFilesFollowWhatIsTypedAlsoAfterARefusedOk) {
    SiteRecord lent;
    view.lent = &lent;
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    dialog.show();
    auto shownFiles = [&] {
        return at<QLineEdit>(dialog, ORVI_EditSite::WinFileEdit)->text().toStdString() + " " +
               at<QLineEdit>(dialog, ORVI_EditSite::LogFileEdit)->text().toStdString();
    };
    EXPECT_EQ(shownFiles(), "RC_0.hex RC_0.log");
    type(dialog, ORVI_EditSite::NameEdit, "Sylt");
    type(dialog, ORVI_EditSite::SerialEdit, "1001");
    EXPECT_EQ(shownFiles(), "Sylt_1001.hex Sylt_1001.log") << "shown as typed";

    // Refused: the serial number is another site's.
    view.answer = CE_SerialNumberUsed;
    // The uniqueness refusal leaves the dialog open, and the files still follow the next edit of
    // the serial.
    ok(dialog);
    ASSERT_EQ(boxTexts(), std::vector<std::string>{SerialUsedText});
    type(dialog, ORVI_EditSite::SerialEdit, "1002");
    EXPECT_EQ(shownFiles(), "Sylt_1002.hex Sylt_1002.log");
    // A log chosen by the operator stays; the hex dump still follows.
    type(dialog, ORVI_EditSite::LogFileEdit, "/var/log/sylt.log");
    type(dialog, ORVI_EditSite::NameEdit, "List");
    EXPECT_EQ(shownFiles(), "List_1002.hex /var/log/sylt.log");

    view.answer = 0;
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(lent.winFile(), "List_1002.hex");
    EXPECT_EQ(lent.logFile(), "/var/log/sylt.log");
}

TEST_F(RecordDialogTest, NewPcSiteFilesFollowTheCutName) {
    SiteRecord lent;
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    type(dialog, ORVI_EditSite::NameEdit, "Hiddensee");
    type(dialog, ORVI_EditSite::SerialEdit, "2001");
    choose(dialog, ORVI_EditSite::TypeCombo, 1);  // ORVI PC: the name keeps 8 characters
    // Choosing ORVI PC cuts "Hiddensee" to its first eight characters, and the file names follow
    // the cut name at once.
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::WinFileEdit)->text(), "Hiddense_2001.hex");
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(lent.name(), "Hiddense");
    EXPECT_EQ(lent.logFile(), "Hiddense_2001.log");
}

TEST_F(RecordDialogTest, BrowseForTheLogNeedsOnlyItsFolder) {
    SiteRecord lent = siteRecord(1001, "Sylt");
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    const std::string path = (dir / "new.log").string();
    {
        // Each picker opened in this scope returns the given path, and its request is kept for the
        // checks below.
        ScopedFileOpen picker(FileOpenResult{true, path, 0});
        at<QPushButton>(dialog, ORVI_EditSite::BrowseLogFileButton)->click();
        ASSERT_EQ(picker.requests().size(), 1u);
        // The log picker asks only for an existing folder; the Winfile picker asks for neither the
        // file nor the folder to exist.
        EXPECT_FALSE(picker.requests()[0].mustExist) << "the program creates the log";
        EXPECT_TRUE(picker.requests()[0].pathMustExist);
        at<QPushButton>(dialog, ORVI_EditSite::BrowseWinFileButton)->click();
        ASSERT_EQ(picker.requests().size(), 2u);
        EXPECT_FALSE(picker.requests()[1].mustExist);
        EXPECT_FALSE(picker.requests()[1].pathMustExist);
    }
    ok(dialog);
    EXPECT_EQ(lent.logFile(), path);
    // The same picked path lands in both fields and reaches the record at OK.
    EXPECT_EQ(lent.winFile(), path);
}

TEST_F(RecordDialogTest, SiteFilesWithUmlautsAreShownAndStoredAsTheFileSystemNamesThem) {
    // The stored bytes are UTF-8, while the edit shows the decoded letter.
    const std::string log = "/data/F\xC3\xB6hr.log", hex = "/data/F\xC3\xB6hr.hex";
    const QString logShown = QStringLiteral("/data/F\u00F6hr.log");
    SiteRecord lent = siteRecord(1001, "Sylt");
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    {
        ScopedFileOpen picker(FileOpenResult{true, log, 0});
        at<QPushButton>(dialog, ORVI_EditSite::BrowseLogFileButton)->click();
    }
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::LogFileEdit)->text(), logShown);
    at<QLineEdit>(dialog, ORVI_EditSite::WinFileEdit)->setText(QStringLiteral("/data/F\u00F6hr.hex"));
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(lent.logFile(), log);
    EXPECT_EQ(lent.winFile(), hex);
    ORVI_EditSite again(nullptr, &lent, &view);
    again.Create();
    EXPECT_EQ(at<QLineEdit>(again, ORVI_EditSite::LogFileEdit)->text(), logShown);
    // A picked name that is not UTF-8 (Latin-1 bytes) is shown readable and kept byte for byte.
    const std::string latin1 = "/data/F\xF6hr.log";
    {
        ScopedFileOpen picker(FileOpenResult{true, latin1, 0});
        at<QPushButton>(again, ORVI_EditSite::BrowseLogFileButton)->click();
    }
    EXPECT_EQ(at<QLineEdit>(again, ORVI_EditSite::LogFileEdit)->text(), logShown);
    ok(again);
    ASSERT_EQ(again.result(), IDOK);
    // Kept byte for byte: the record gets the Latin-1 bytes back, not the UTF-8 form of what was
    // shown.
    EXPECT_EQ(lent.logFile(), latin1);
}

// A path of letters outside ASCII may fit the edit's 239 characters but not the
// field's 240 bytes: cut, it would lose ".log". It is refused, typed or picked.
TEST_F(RecordDialogTest, APathLongerThanItsFieldIsRefusedNotCut) {
    auto umlauts = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\xC3\xB6";
        return s;
    };
    const std::string fits = "/data/" + umlauts(115) + ".log";     // 240 bytes
    const std::string tooLong = "/data/" + umlauts(116) + ".log";  // 242 bytes, 126 characters
    // Six bytes of prefix, 115 two-byte letters and four bytes of suffix make exactly 240; one
    // more letter gives 242.
    ASSERT_EQ(fits.size(), 240u);
    // The refusal text names the field and its byte limit.
    const std::string refused = PathTooLongText("Logfile", 240);
    {
        SiteRecord lent = siteRecord(1001, "Sylt");
        ORVI_EditSite dialog(nullptr, &lent, &view);
        dialog.Create();
        type(dialog, ORVI_EditSite::LogFileEdit, QString::fromStdString(tooLong));
        // A type change keeps what was typed, for OK to refuse.
        choose(dialog, ORVI_EditSite::TypeCombo, 0);
        EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::LogFileEdit)->text().toStdString(), tooLong);
        ok(dialog);
        // The result stays 0 while the dialog is open, and the record keeps its stored log.
        EXPECT_EQ(dialog.result(), 0) << "stays open";
        EXPECT_EQ(boxTexts(), std::vector<std::string>{refused});
        EXPECT_EQ(lent.logFile(), "stored.log");
        // A path of exactly 240 bytes is accepted.
        type(dialog, ORVI_EditSite::LogFileEdit, QString::fromStdString(fits));
        ok(dialog);
        ASSERT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(lent.logFile(), fits);
    }
    // Boxes from the block above are counted first so they can be skipped.
    const size_t before = boxes.shown().size();
    SiteRecord lent = siteRecord(1001, "Sylt");
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    {
        ScopedFileOpen picker(FileOpenResult{true, tooLong, 0});
        // A picked path that is too long is refused for both buttons in turn, and each field keeps
        // its stored name.
        at<QPushButton>(dialog, ORVI_EditSite::BrowseLogFileButton)->click();
        at<QPushButton>(dialog, ORVI_EditSite::BrowseWinFileButton)->click();
    }
    const std::vector<std::string> texts = boxTexts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before), texts.end()),
              (std::vector<std::string>{refused, PathTooLongText("Winfile", 240)}));
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::LogFileEdit)->text(), "stored.log");
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::WinFileEdit)->text(), "stored.hex");
    ok(dialog);
    EXPECT_EQ(lent.logFile(), "stored.log");
    EXPECT_EQ(lent.winFile(), "stored.hex");
}

TEST_F(RecordDialogTest, FilesChosenByTheOperatorOrStoredStay) {
    {
        SiteRecord lent;
        ORVI_EditSite dialog(nullptr, &lent, &view);
        dialog.Create();
        type(dialog, ORVI_EditSite::NameEdit, "Sylt");
        type(dialog, ORVI_EditSite::SerialEdit, "1001");
        // On a new site the operator's log stays, while the hex dump follows the name and serial.
        type(dialog, ORVI_EditSite::LogFileEdit, "/var/log/sylt.log");
        ok(dialog);
        EXPECT_EQ(lent.logFile(), "/var/log/sylt.log");
        EXPECT_EQ(lent.winFile(), "Sylt_1001.hex");
    }
    {
        SiteRecord lent = siteRecord(1001, "Sylt");
        ORVI_EditSite dialog(nullptr, &lent, &view);
        dialog.Create();
        type(dialog, ORVI_EditSite::NameEdit, "Amrum");
        ok(dialog);
        // An existing site keeps its image and its log under a new name.
        EXPECT_EQ(lent.winFile(), "stored.hex");
        EXPECT_EQ(lent.logFile(), "stored.log");
        // Winfile changes only through Browse, but stays legible (not greyed out).
        auto* winFile = dialog.control<QLineEdit>(ORVI_EditSite::WinFileEdit);
        ASSERT_NE(winFile, nullptr);
        EXPECT_TRUE(winFile->isEnabled());
        EXPECT_TRUE(winFile->isReadOnly());
    }
}

TEST_F(RecordDialogTest, PcSiteNameIsCutToEightAndHasNoExtendedSetUp) {
    SiteRecord lent = siteRecord(7, "ABCDEFGHIJKL", DeviceType::OrviPc);
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    // The PC type keeps eight characters of the name, and extended set-up is not offered.
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::NameEdit)->text(), "ABCDEFGH");
    EXPECT_FALSE(at<QPushButton>(dialog, ORVI_EditSite::ExtendedSetupButton)->isEnabled());
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(lent.name(), "ABCDEFGH");
    // Every name byte after the eighth is zero up to the field's width, so the cut leaves no old
    // characters behind.
    for (size_t i = 8; i < SiteRecordLayout::Name.width; ++i)
        EXPECT_EQ(lent.byteAt(SiteRecordLayout::Name.offset + i), 0) << i;
}

TEST_F(RecordDialogTest, ChoosingPcCutsTheNameAtOnceAndRcDoesNotBringItBack) {
    SiteRecord lent = siteRecord(7, "ABCDEFGHIJKL");
    ORVI_EditSite dialog(nullptr, &lent, &view);
    dialog.Create();
    EXPECT_TRUE(at<QPushButton>(dialog, ORVI_EditSite::ExtendedSetupButton)->isEnabled());
    // 70000 is beyond 65535, but it stays as typed instead of wrapping to 70000 - 65536 = 4464, so
    // OK can still refuse it.
    type(dialog, ORVI_EditSite::SerialEdit, "70000");
    choose(dialog, ORVI_EditSite::TypeCombo, 1);
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::NameEdit)->text(), "ABCDEFGH");
    EXPECT_FALSE(at<QPushButton>(dialog, ORVI_EditSite::ExtendedSetupButton)->isEnabled());
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::SerialEdit)->text(), "70000") << "not shown as 4464";
    // Switching back to RC enables extended set-up again but does not restore the cut characters.
    choose(dialog, ORVI_EditSite::TypeCombo, 0);
    EXPECT_EQ(at<QLineEdit>(dialog, ORVI_EditSite::NameEdit)->text(), "ABCDEFGH");
    EXPECT_TRUE(at<QPushButton>(dialog, ORVI_EditSite::ExtendedSetupButton)->isEnabled());
}

TEST_F(RecordDialogTest, ExtendedSetUpReachesTheTableOnlyThroughTheSiteDialogsOk) {
    for (bool siteOk : {false, true}) {
        SCOPED_TRACE(siteOk);
        SiteRecord lent = siteRecord(7, "Sylt");
        ORVI_EditSite dialog(nullptr, &lent, &view);
        // The nested runner takes the place of running the extended set-up dialog: it creates it,
        // types "0301111" into control 118 and presses OK there.
        dialog.setNestedRunner([&](TavrelDialog& nested) {
            nested.Create();
            type(nested, 118, "0301111");
            ok(nested);
            return nested.result();
        });
        dialog.Create();
        at<QPushButton>(dialog, ORVI_EditSite::ExtendedSetupButton)->click();
        EXPECT_EQ(lent.phoneNumber(), "0") << "not before the site dialog's OK";
        if (siteOk)
            ok(dialog);
        else
            cancel(dialog);
        // Only the site dialog's OK copies the nested dialog's result into the lent record; Cancel
        // drops it.
        EXPECT_EQ(lent.phoneNumber(), siteOk ? "0301111" : "0");
    }
}

// ---- region dialog ----------------------------------------------------------------

TEST_F(RecordDialogTest, RegionNameIsCheckedAndItsTailKept) {
    SiteRecord notRegion;
    {
        ORVI_EditRegion dialog(nullptr, &notRegion, &view);
        dialog.Create();
        // A record that is not yet a region opens with NewRegionName.
        EXPECT_EQ(at<QLineEdit>(dialog, 101)->text(), NewRegionName);
        type(dialog, 101, "");
        ok(dialog);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{RegionNameMissingText});
        // An empty name is refused before the view is asked anything.
        EXPECT_TRUE(view.codes.empty());
        view.answer = CE_RegionNameUsed;
        type(dialog, 101, "North");
        ok(dialog);
        EXPECT_EQ(boxes.shown().back().text, RegionNameUsedText);
        EXPECT_EQ(view.codes, std::vector<uint32_t>{CE_RegionNameQuery});
        EXPECT_EQ(notRegion.name(), "North") << "lent before the query";
    }
    SiteRecord region;
    // With the region named "Long region name", typing "Alps" writes four letters and a terminator
    // at index 4, so index 5 still holds the 'r' of "region".
    InitRegionRecord("Long region name", region);
    view.answer = 0;
    ORVI_EditRegion dialog(nullptr, &region, &view);
    dialog.Create();
    type(dialog, 101, "Alps");
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(region.name(), "Alps");
    // Behind the terminator the old bytes stay.
    EXPECT_EQ(region.byteAt(SiteRecordLayout::Name.offset + 5), 'r');
}

// ---- extended set-up --------------------------------------------------------------

TEST_F(RecordDialogTest, ExtendedSetUpChecksIdsBeforePasswords) {
    SiteRecord lent = siteRecord(7, "Sylt");
    const SiteRecord before = lent;
    ORVI_EditGSM dialog(nullptr, &lent, &view);
    dialog.Create();
    type(dialog, 125, "");  // UserID 2
    type(dialog, 126, "");  // password 1
    ok(dialog);
    // With both fields empty, only the UserID error shows; the password error comes at the next
    // OK.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{UserIdMissingText});
    type(dialog, 125, "second");
    ok(dialog);
    EXPECT_EQ(boxes.shown().back().text, PasswordMissingText);
    // Neither refused OK touches the record.
    EXPECT_TRUE(lent == before);
    EXPECT_TRUE(view.codes.empty()) << "no notification before a good OK";
    EXPECT_EQ(at<QLineEdit>(dialog, 126)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(at<QLineEdit>(dialog, 136)->echoMode(), QLineEdit::Password) << "the PIN";
}

TEST_F(RecordDialogTest, EverySecretFieldGivesItsTextToNoKey) {
    SiteRecord lent = siteRecord(7, "Sylt");
    ORVI_EditGSM dialog(nullptr, &lent, &view);
    dialog.Create();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // Passwords 1 and 2, init string 1 (the PIN).
    for (int id : {126, 127, 136}) {
        SCOPED_TRACE(id);
        auto* edit = at<QLineEdit>(dialog, id);
        edit->clear();
        edit->insert(QStringLiteral("4711"));
        edit->selectAll();
        // Copy, Cut and Undo are sent as the platform's own shortcuts, taken from the first key
        // combination of each standard key.
        for (QKeySequence::StandardKey key : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo}) {
            const QKeyCombination combination = QKeySequence(key)[0];
            QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QApplication::sendEvent(edit, &event);
        }
        EXPECT_EQ(edit->text(), "4711") << "neither cut nor undone";
        EXPECT_FALSE(edit->dragEnabled());
    }
    // The clipboard still holds what was put there before, so no field gave its text to Copy or
    // Cut.
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(RecordDialogTest, ExtendedSetUpOkWritesFieldsAndTheConfigWord) {
    SiteRecord lent = siteRecord(7, "Sylt");
    lent.setAverageTime(15);   // no row
    lent.setWindrun(1, 3000);  // beyond the up-down
    lent.setDialString("ATD");
    lent.setWindrun(3, 99);  // anemometer 4 is the logger's
    ORVI_EditGSM dialog(nullptr, &lent, &view);
    dialog.Create();
    // A stored average time with no matching row is logged to the journal and leaves the combo
    // with no selection.
    EXPECT_NE(journal().find("Can not select Average time!!!"), std::string::npos);
    EXPECT_EQ(at<QComboBox>(dialog, ORVI_EditGSM::AverageTimeCombo)->currentIndex(), -1);
    EXPECT_EQ(at<QLineEdit>(dialog, 128)->text(), "3000") << "shown as stored";
    // 48 characters fill the second init string, and the byte right after them must be zero.
    const std::string init2(48, 'x');
    type(dialog, 112, QString::fromStdString(init2));
    auto* windrun1 = at<UpDownControl>(dialog, ORVI_EditGSM::WindrunUpDowns[0]);
    auto* offset1 = at<UpDownControl>(dialog, ORVI_EditGSM::OffsetUpDowns[0]);
    // One step each brings the first anemometer's windrun and offset to 1.
    windrun1->step(1);
    offset1->step(1);
    choose(dialog, ORVI_EditGSM::WindvaneCombo2, 2);  // SEK-36
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(view.codes, std::vector<uint32_t>{0}) << "the view is told";
    EXPECT_EQ(lent.averageTime(), 15) << "a combo left alone keeps its value";
    EXPECT_EQ(lent.windrun(1), 3000) << "not stepped: kept";
    EXPECT_EQ(lent.windrun(0), 1);
    EXPECT_EQ(lent.offset(0), 1);
    EXPECT_EQ(lent.windrun(3), 99);
    EXPECT_EQ(lent.windvaneType(1), 2);
    EXPECT_EQ(lent.initString2(), init2);
    EXPECT_EQ(lent.byteAt(SiteRecordLayout::InitString2.offset + 48), 0);
    EXPECT_EQ(lent.dialString(), "ATD") << "the field behind is not touched";
    // A1 + ST1 (windrun 2 has no offset), V2; low byte always 0x83.
    EXPECT_EQ(lent.configByte(), 0x9483);
}

TEST_F(RecordDialogTest, ExtendedSetUpCancelLeavesTheRecord) {
    SiteRecord lent = siteRecord(7, "Sylt");
    const SiteRecord before = lent;
    ORVI_EditGSM dialog(nullptr, &lent, &view);
    dialog.Create();
    // The edits to text fields and to an up-down are all dropped by Cancel, and the view hears
    // nothing.
    type(dialog, 124, "other");
    type(dialog, 118, "123");
    at<UpDownControl>(dialog, ORVI_EditGSM::OffsetUpDowns[2])->step(1);
    cancel(dialog);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_TRUE(lent == before);
    EXPECT_TRUE(view.codes.empty());
}

// ---- alarm mask -------------------------------------------------------------------

TEST_F(RecordDialogTest, AlarmMaskDefaultsShowAndRoundTripByteForByte) {
    SiteRecord lent = siteRecord(7, "Sylt");
    const SiteRecord before = lent;
    ORVI_EditAlarmmask dialog(nullptr, &lent);
    dialog.Create();
    struct Shown {
        int edit;
        const char* text;
    };
    for (const Shown& s : {Shown{167, "3.2"}, Shown{168, "3.5"}, Shown{165, "10.0"}, Shown{166, "12.0"},
                           Shown{153, "70"}, Shown{154, "80"}, Shown{155, "1082"}, Shown{156, "982"},
                           Shown{163, "200"}, Shown{164, "210"}, Shown{157, "200"}, Shown{158, "210"}}) {
        SCOPED_TRACE(s.edit);
        EXPECT_EQ(at<QLineEdit>(dialog, s.edit)->text(), s.text);
    }
    // OK without changes must give back a record equal to the one lent, so showing the defaults
    // and encoding them again are exact inverses.
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(lent == before);
}

TEST_F(RecordDialogTest, AlarmMaskEncodesAndKeepsWhatHasNoRow) {
    SiteRecord lent = siteRecord(7, "Sylt");
    AlarmMaskEntry temperature = lent.alarmMask(8);
    temperature.setThresholdA(0xEC);
    lent.storeAlarmMask(8, temperature);
    AlarmMaskEntry pressure = lent.alarmMask(9);
    pressure.setSeverity(7);
    lent.storeAlarmMask(9, pressure);
    ORVI_EditAlarmmask dialog(nullptr, &lent);
    dialog.Create();
    // 0xEC read as a signed byte is 236 - 256 = -20, shown as "-20".
    EXPECT_EQ(at<QLineEdit>(dialog, 153)->text(), "-20");
    EXPECT_NE(journal().find("Can not select Pressure severity!!!"), std::string::npos);
    // A severity of 7 has no row, so the journal notes it, the combo stays unselected and OK keeps
    // 7.
    EXPECT_EQ(at<QComboBox>(dialog, 120)->currentIndex(), -1);
    auto* pressureB = at<UpDownControl>(dialog, 136);
    // Pressure is stored as the shown value minus 850, so 1100 becomes 250.
    pressureB->setPosition(1100);
    auto* wind = at<UpDownControl>(dialog, 145);
    wind->setPosition(400);
    // The wind threshold is one byte, so 400 is clamped to 255.
    EXPECT_EQ(wind->position(), 255) << "one byte";
    choose(dialog, 127, 4);  // Heartbeat "Disabled"
    ok(dialog);
    EXPECT_EQ(lent.alarmMask(8).thresholdA(), 0xEC);
    EXPECT_EQ(lent.alarmMask(9).severity(), 7);
    EXPECT_EQ(lent.alarmMask(9).thresholdB(), 250);
    EXPECT_EQ(lent.alarmMask(10).thresholdA(), 255);
    EXPECT_EQ(lent.alarmMask(0).severity(), 0);
}

TEST_F(RecordDialogTest, AThresholdBeyondItsRangeIsKeptUntilItIsStepped) {
    SiteRecord lent = siteRecord(7, "Sylt");
    AlarmMaskEntry temperature = lent.alarmMask(8);
    temperature.setThresholdA(0x80);  // -128
    lent.storeAlarmMask(8, temperature);
    AlarmMaskEntry pressure = lent.alarmMask(9);
    pressure.setThresholdA(252);  // 1102
    pressure.setThresholdB(255);  // 1105
    lent.storeAlarmMask(9, pressure);
    AlarmMaskEntry internal = lent.alarmMask(6);
    internal.setThresholdB(60);  // 6.0 V
    lent.storeAlarmMask(6, internal);
    ORVI_EditAlarmmask dialog(nullptr, &lent);
    dialog.Create();
    EXPECT_EQ(at<QLineEdit>(dialog, 153)->text(), "-128");
    EXPECT_EQ(at<QLineEdit>(dialog, 156)->text(), "1105");
    EXPECT_EQ(at<QLineEdit>(dialog, 168)->text(), "6.0");
    // A step the range refuses leaves what OK would store in view.
    at<UpDownControl>(dialog, 137)->step(-1);
    at<UpDownControl>(dialog, 136)->step(1);
    at<UpDownControl>(dialog, 136)->step(UpDownControl::PageStep);
    // Below -20 or above 1100, a step that would go further is refused, and the shown value, which
    // OK would store, stays.
    EXPECT_EQ(at<QLineEdit>(dialog, 153)->text(), "-128");
    EXPECT_EQ(at<QLineEdit>(dialog, 156)->text(), "1105");
    EXPECT_FALSE(at<UpDownControl>(dialog, 137)->moved());
    // Stepped from the end of the range it was shown at.
    at<UpDownControl>(dialog, 137)->step(1);
    at<UpDownControl>(dialog, 136)->step(-1);
    EXPECT_EQ(at<QLineEdit>(dialog, 153)->text(), "-19");
    EXPECT_EQ(at<QLineEdit>(dialog, 156)->text(), "1099");
    ok(dialog);
    ASSERT_EQ(dialog.result(), IDOK);
    // -19 stored as a byte is 237.
    EXPECT_EQ(lent.alarmMask(8).thresholdA(), static_cast<uint8_t>(-19));
    EXPECT_EQ(lent.alarmMask(9).thresholdB(), 249);
    EXPECT_EQ(lent.alarmMask(9).thresholdA(), 252) << "not stepped: kept";
    // Entry 6's B of 60 was never stepped, so it is kept.
    EXPECT_EQ(lent.alarmMask(6).thresholdB(), 60);
}

TEST_F(RecordDialogTest, BatteryStepsKeepAAtOrBelowB) {
    SiteRecord lent = siteRecord(7, "Sylt");
    AlarmMaskEntry internal = lent.alarmMask(6);
    internal.setThresholdA(35);
    lent.storeAlarmMask(6, internal);  // A 3.5, B 3.5
    AlarmMaskEntry external = lent.alarmMask(7);
    external.setThresholdA(50);
    lent.storeAlarmMask(7, external);  // A 5.0, B 12.0
    ORVI_EditAlarmmask dialog(nullptr, &lent);
    dialog.Create();
    auto* a = at<UpDownControl>(dialog, 143);
    auto* b = at<UpDownControl>(dialog, 144);
    // With A and B both at 3.5, raising A or lowering B would break A <= B, so both steps are
    // refused.
    a->step(1);
    b->step(-1);
    EXPECT_EQ(a->position(), 35);
    EXPECT_EQ(b->position(), 35);
    EXPECT_EQ(at<QLineEdit>(dialog, 167)->text(), "3.5");

    auto* extA = at<UpDownControl>(dialog, 141);
    auto* extB = at<UpDownControl>(dialog, 142);
    // Forty steps of 0.1 take B from 12.0 down to 8.0, and A's upper limit follows B down to 80.
    for (int i = 0; i < 40; ++i) extB->step(-1);  // 12.0 down to 8.0
    EXPECT_EQ(extB->position(), 80);
    EXPECT_EQ(at<QLineEdit>(dialog, 166)->text(), "8.0");
    EXPECT_EQ(extA->upper(), 80);
    // From 5.0, A rises thirty steps to 8.0, and the last ten steps are refused.
    for (int i = 0; i < 40; ++i) extA->step(1);
    EXPECT_EQ(extA->position(), 80) << "up to 8.0, no further";
    EXPECT_EQ(at<QLineEdit>(dialog, 165)->text(), "8.0");
    // Held, the steps grow, and the pair's rule still stops B at the top of its range.
    QToolButton* up = extB->upArrow();
    const QPointF middle(up->width() / 2, up->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, middle, up->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(up, &press);
    // The clock advances once by the repeat delay and then by one interval per call, so the arrow
    // is held for about six seconds. The growing steps stop at 150, where B's range ends, and A's
    // upper limit follows.
    for (int ms = UpDownControl::RepeatDelayMs; ms <= 6000; ms += UpDownControl::RepeatIntervalMs) {
        clock.advance(ms == UpDownControl::RepeatDelayMs ? ms : UpDownControl::RepeatIntervalMs);
        extB->repeatHeldArrow();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, middle, up->mapToGlobal(middle), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(up, &release);
    EXPECT_EQ(extB->position(), 150);
    EXPECT_EQ(at<QLineEdit>(dialog, 166)->text(), "15.0");
    EXPECT_EQ(extA->upper(), 150);
    cancel(dialog);
    EXPECT_EQ(lent.alarmMask(7).thresholdB(), 120) << "cancel leaves the record";
}

}  // namespace
}  // namespace tavrel
