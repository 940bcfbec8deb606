// The pieces every dialog shares: option lists, the settings-dialog
// operations and the message-box seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/SettingsDialog.h"
#include "platform/XH.h"
#include "support/test_shell_app.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"
#include "widgets/OptionCombo.h"

namespace tavrel {
namespace {

constexpr OptionRow Rows[] = {{"None", 0}, {"Ten", 10}, {"Twenty", 20}};

class JournalDir : public ::testing::Test {
  protected:
    void SetUp() override {
        test::shellTestApplication();
        // The folder name holds the process id and the test name, so parallel runs and separate
        // tests each get their own journal.
        dir_ = std::filesystem::temp_directory_path() /
               ("tavrel_dialog_shared_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // The journal file xh_log.txt is written into this folder until TearDown resets the
        // directory to "".
        XH_SetDirectory(dir_.string());
    }
    void TearDown() override {
        XH_SetDirectory("");
        std::filesystem::remove_all(dir_);
    }
    // The whole journal is read as bytes. The result is empty if nothing was written yet.
    std::string journal() const {
        std::ifstream in(dir_ / "xh_log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path dir_;
};

using OptionComboTest = JournalDir;

TEST_F(OptionComboTest, FilledListHasNoSelectionAndStoresValues) {
    QComboBox combo;
    FillOptionCombo(&combo, Rows);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_FALSE(SelectedOptionValue(&combo, Rows).has_value());

    // 107 and "Twenty" are the control id and name passed for the journal. They do not affect
    // which row is selected.
    EXPECT_TRUE(SelectOptionValue(&combo, Rows, 20, 107, "Twenty"));
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(SelectedOptionValue(&combo, Rows), 20u);
    EXPECT_STREQ(OptionText(Rows, 10), "Ten");
    // A value not in the table gives nullptr rather than a text.
    EXPECT_EQ(OptionText(Rows, 11), nullptr);
}

TEST_F(OptionComboTest, MissLeavesNoSelectionAndIsJournaled) {
    QComboBox combo;
    FillOptionCombo(&combo, Rows);
    ASSERT_TRUE(SelectOptionValue(&combo, Rows, 10, 107, "Ten"));
    // A value not in the table clears the earlier selection rather than keeping it, and writes
    // "Can not select" with the given name to the journal.
    EXPECT_FALSE(SelectOptionValue(&combo, Rows, 15, 103, "Baudrate"));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_NE(journal().find("Can not select Baudrate"), std::string::npos);
}

// With one row in front of the table, table row i sits at combo index i + 1, and the same offset
// has to be passed when reading back.
TEST_F(OptionComboTest, ListWithLeadingRowsUsesTheOffset) {
    QComboBox combo;
    combo.addItem("(first)");
    FillOptionCombo(&combo, Rows);
    ASSERT_TRUE(SelectOptionValue(&combo, Rows, 0, 107, "None", 1));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(SelectedOptionValue(&combo, Rows, 1), 0u);
    combo.setCurrentIndex(0);  // the row before the table has no value
    EXPECT_FALSE(SelectedOptionValue(&combo, Rows, 1).has_value());
}

constexpr ControlResource OkCancel[] = {
    {.id = IDOK, .kind = ControlKind::PushButton, .text = "OK", .x = 4, .y = 4, .w = 40, .h = 14},
    {.id = IDCANCEL, .kind = ControlKind::PushButton, .text = "Cancel", .x = 50, .y = 4, .w = 40, .h = 14},
};
constexpr DialogResource OkCancelDialog{
    .id = 1, .caption = "Test", .width = 100, .height = 24, .controls = OkCancel};

// Each settings hook records its name, so the order of calls can be checked. The writes flag
// decides whether WriteSettings reports success.
class RecordingSettings final : public SettingsDialog {
  public:
    RecordingSettings() : SettingsDialog(nullptr, OkCancelDialog) {}
    std::vector<std::string> calls;
    bool writes = true;

  protected:
    void ReadSettings() override { calls.push_back("read"); }
    void SettingsToControls() override { calls.push_back("show"); }
    void ControlsToSettings() override { calls.push_back("take"); }
    const char* SettingsSection() const override { return "Test"; }
    std::vector<IniKeyValue> SettingsKeys() const override { return {}; }
    bool WriteSettings() override {
        calls.push_back("write");
        return writes;
    }
};

TEST(SettingsDialogTest, OkTakesAndWritesCancelWritesNothing) {
    test::shellTestApplication();
    {
        RecordingSettings dialog;
        dialog.Create();
        // Create reads the settings and then shows them in the controls.
        EXPECT_EQ(dialog.calls, (std::vector<std::string>{"read", "show"}));
        dialog.control<QPushButton>(IDOK)->click();
        // OK first takes the controls into the settings, then writes them, and closes with IDOK.
        EXPECT_EQ(dialog.calls, (std::vector<std::string>{"read", "show", "take", "write"}));
        EXPECT_EQ(dialog.result(), IDOK);
    }
    {
        RecordingSettings dialog;
        dialog.Create();
        dialog.control<QPushButton>(IDCANCEL)->click();
        // Cancel neither takes nor writes.
        EXPECT_EQ(dialog.calls, (std::vector<std::string>{"read", "show"}));
        EXPECT_EQ(dialog.result(), IDCANCEL);
    }
    {
        // A write that failed (and was told) keeps the dialog open for another OK or Cancel.
        RecordingSettings dialog;
        dialog.writes = false;
        dialog.Create();
        dialog.control<QPushButton>(IDOK)->click();
        // A result of 0 means the dialog is still open after the failed write.
        EXPECT_EQ(dialog.result(), 0);
        dialog.writes = true;
        dialog.control<QPushButton>(IDOK)->click();
        EXPECT_EQ(dialog.result(), IDOK);
    }
}

TEST(MessageBoxSeamTest, FakeAnswersAndRecords) {
    // The fake answers every box with IDNO until setAnswer changes it. Each box's text, caption
    // and buttons are recorded.
    ScopedMessageBoxes boxes(IDNO);
    EXPECT_EQ(ShowMessageBox(nullptr, "Erase?", "WARNING", MessageButtons::YesNo), IDNO);
    boxes.setAnswer(IDYES);
    EXPECT_EQ(ShowMessageBox(nullptr, "Erase?", "WARNING", MessageButtons::YesNo), IDYES);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, "Erase?");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::YesNo);
    {
        // A nested fake takes over while it lives.
        ScopedMessageBoxes inner(IDCANCEL);
        EXPECT_EQ(ShowMessageBox(nullptr, "x", "y"), IDCANCEL);
    }
    // The outer fake answers again once the inner one is gone.
    EXPECT_EQ(ShowMessageBox(nullptr, "z", "y"), IDYES);
}

// Answers the file dialogs opened while it lives, in turn, with these names
// typed in that folder ("" cancels), each once it is shown; a dialog after the
// last name is cancelled, so a test fails rather than waits.
std::unique_ptr<QTimer> answerFileDialogs(const QString& folder, std::vector<QString> names) {
    // Every 5 ms the timer looks for an active modal file dialog. It acts only once that dialog is
    // visible, and takes the next name from the front of its own copy of the list.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(5);
    // The lambda is mutable because it removes each name as it uses it. The caller keeps the
    // returned timer alive for as long as the answers are needed.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [folder, names]() mutable {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        QString name;
        if (!names.empty()) {
            name = names.front();
            names.erase(names.begin());
        }
        if (name.isEmpty()) {
            // An empty name, or a dialog opened after the last name, is cancelled.
            dialog->reject();
        } else {
            // The folder is set first, so the name typed next is taken relative to it.
            dialog->setDirectory(folder);
            // Typed into the name field, as the operator does.
            if (auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                typed->setText(name);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog checks the choice
        }
    });
    timer->start();
    return timer;
}

TEST_F(JournalDir, AFileWhosePathMustExistMayBeNewButNotItsFolder) {
    ScopedMessageBoxes boxes(IDOK);
    const QString folder = QString::fromStdString(dir_.string());
    {
        // The first name lies in a folder that does not exist. It must be refused with one WARNING
        // box, and the dialog opened again then accepts "new.log", which does not exist yet.
        const auto answers =
            answerFileDialogs(folder, {QStringLiteral("missing/new.log"), QStringLiteral("new.log")});
        const FileOpenResult taken = PickOpenFile(nullptr, "", false, true);
        ASSERT_EQ(boxes.shown().size(), 1u) << "the missing folder is said, and the dialog asks again";
        EXPECT_EQ(boxes.shown()[0].caption, "WARNING");
        EXPECT_TRUE(taken.chosen);
        EXPECT_EQ(taken.path, (dir_ / "new.log").string());
    }
    // This time the second answer cancels. The result is not chosen, and only the one new warning
    // for the missing folder is shown.
    const auto answers = answerFileDialogs(folder, {QStringLiteral("missing/new.log"), QString()});
    EXPECT_FALSE(PickOpenFile(nullptr, "", false, true).chosen);
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(JournalDir, AChosenNameKeepsTheBytesTheFileSystemKnowsItBy) {
    // "Föhr" as the file system spells it; the records keep those bytes, so
    // the program later opens this very file.
    const std::string name = "F\xC3\xB6hr.log";
    // The file is created under its UTF-8 bytes, so it exists before the dialog opens.
    std::ofstream(dir_ / name) << "log";
    const auto answers =
        answerFileDialogs(QString::fromStdString(dir_.string()), {QString::fromUtf8(name.c_str())});
    const FileOpenResult taken = PickOpenFile(nullptr, "", true);
    ASSERT_TRUE(taken.chosen);
    // The path must equal the bytes the file was created with, and the file must open under that
    // path.
    EXPECT_EQ(taken.path, (dir_ / name).string());
    EXPECT_TRUE(std::ifstream(taken.path).good());
}

}  // namespace
}  // namespace tavrel
