// View Data and the hex import ("Upload").
#include <gmock/gmock.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>
#include <set>

#include "SetupDialogFixture.h"
#include "comm/ReadData.h"
#include "datafiles/HexDump.h"
#include "datafiles/SiteDirectory.h"
#include "datafiles/TvdWriter.h"
#include "dialogs/MXR_Read.h"
#include "dialogs/ViewProperties.h"
#include "platform/Clock.h"
#include "resources/DataDialogs.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

// ---- View Data -----------------------------------------------------------------

using ViewDataDialog = SetupDialogTest;

// Collects the ids of the checked radios, the chart table first and then the panel table, each in
// table order. The expected vectors therefore list the chart choice before the panel choice. A
// group with no checked radio adds nothing, so a case can expect a single id.
std::vector<int> checkedRadios(const TavrelDialog& d) {
    std::vector<int> ids;
    for (const auto rows : {ViewChartRadios(), ViewPanelRadios()})
        for (const ViewChoiceRow& row : rows)
            if (d.control<QRadioButton>(row.control)->isChecked()) ids.push_back(row.control);
    return ids;
}

// Each case stores an INI, opens the dialog, checks which radios come up checked and presses OK
// without touching anything. A stored value that no radio matches is not written back as it stood:
// Detailed=3 and Detailed=200 come back as 0, and MainWindow=7 comes back as 4. The written values
// follow the checked radios, not the INI.
TEST_F(ViewDataDialog, StoredValuesShownAndWrittenBackByOk) {
    struct Case {
        const char* ini;
        std::vector<int> checked;
        uint32_t detailed, mainWindow;  // what OK writes without a change
    } cases[] = {
        {"", {110, 106}, 0, 0},
        {"[View]\nDetailed=16\nMainWindow=1\n", {116, 107}, 16, 1},
        {"[View]\nDetailed=20\nMainWindow=4\n", {119, 120}, 20, 4},
        {"[View]\nDetailed=5\nMainWindow=2\n", {115, 104}, 5, 2},
        {"[View]\nDetailed=3\nMainWindow=3\n", {105}, 0, 3},    // a code without a radio
        {"[View]\nDetailed=14\nMainWindow=7\n", {112}, 14, 4},  // a panel without a radio
        {"[View]\nDetailed=200\nMainWindow=0\n", {106}, 0, 0},
    };
    for (const Case& c : cases) {
        // The trace prints the INI text, so a failing case can be told apart; the first case
        // traces as empty.
        SCOPED_TRACE(c.ini);
        writeIni(c.ini);
        ViewProperties d(nullptr);
        d.Create();
        EXPECT_EQ(checkedRadios(d), c.checked);
        // OK is pressed with the radios exactly as the dialog set them from the stored values.
        d.control<QPushButton>(IDOK)->click();
        EXPECT_EQ(d.result(), IDOK);
        EXPECT_EQ(iniInt("View", "Detailed"), c.detailed);
        EXPECT_EQ(iniInt("View", "MainWindow"), c.mainWindow);
    }
}

// Two choices are made and then dropped by Cancel or by Escape; both must leave the INI text byte
// for byte as it was. After that, a fresh dialog is accepted with OK and the choice must be
// stored.
TEST_F(ViewDataDialog, AChoiceIsWrittenByOkOnly) {
    const std::string before = "[View]\nDetailed=16\nMainWindow=1\n";
    for (bool escape : {false, true}) {
        writeIni(before);
        ViewProperties d(nullptr);
        d.Create();
        // The clicks come in chart-then-panel order only by chance: checkedRadios fixes the order
        // of the expected ids, not the click order.
        d.control<QRadioButton>(114)->click();
        d.control<QRadioButton>(105)->click();
        EXPECT_EQ(checkedRadios(d), (std::vector<int>{114, 105}));  // one per group
        if (escape)
            static_cast<QDialog&>(d).reject();  // Escape
        else
            d.control<QPushButton>(IDCANCEL)->click();
        EXPECT_EQ(d.result(), IDCANCEL);
        // The whole INI text is compared, not single keys, so any rewrite on cancel fails, even
        // one that keeps the same values.
        EXPECT_EQ(ini(), before);
    }
    // This dialog reads the INI that the last cancelled pass left untouched. Radio 101 must store
    // Detailed=6, and radio 120 must store MainWindow=4, the same radio the
    // Detailed=20/MainWindow=4 case expects checked.
    ViewProperties d(nullptr);
    d.Create();
    d.control<QRadioButton>(101)->click();
    d.control<QRadioButton>(120)->click();
    d.control<QPushButton>(IDOK)->click();
    EXPECT_EQ(iniInt("View", "Detailed"), 6u);
    EXPECT_EQ(iniInt("View", "MainWindow"), 4u);
}

// ---- Upload ----------------------------------------------------------------------

// A logger's memory after two weeks of weather.
LoggerImage historyImage(uint32_t seed) {
    // The start time matches the one dump passes to formatHexDump, so the dump's time stamp agrees
    // with the logged history.
    SimClock clock(1'800'000'000);
    SimLogger logger(clock);
    SimWeather weather(seed);
    FillLoggerHistory(logger, weather, 14, 7);
    LoggerImage image;
    // Only the first LoggerImageSize bytes of the simulated memory form the image that is dumped
    // and compared.
    std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
    return image;
}

// The fixture answers every message box with IDOK and replaces the file-open dialog with a
// scripted handler fed from picks. The handler records each request, so a test can check the
// filter the dialog asked for.
class UploadDialog : public SetupDialogTest {
  protected:
    ScopedMessageBoxes boxes{IDOK};
    ReadData engine;
    std::vector<std::string> picks;  // answered in order; "" cancels
    // The handler is installed when the member is initialised and captures this; it reads picks
    // and requests only when called, after construction. Each call takes the front of picks: a
    // path is chosen, "" cancels, and an empty queue returns a default FileOpenResult.
    FileOpenHandler previous = SetFileOpenHandler([this](const FileOpenRequest& request) {
        requests.push_back(request);
        FileOpenResult choice;
        if (!picks.empty()) {
            choice.chosen = !picks.front().empty();
            choice.path = picks.front();
            picks.erase(picks.begin());
        }
        return choice;
    });
    std::vector<FileOpenRequest> requests;
    void TearDown() override {
        // The scripted handler is removed before the base teardown, so later tests get the handler
        // that was in place before this one.
        SetFileOpenHandler(previous);
        SetupDialogTest::TearDown();
    }
    std::unique_ptr<MXR_Read> open() {
        // The data directory must exist before the dialog is given it as its output root.
        std::filesystem::create_directories(path("data"));
        auto d = std::make_unique<MXR_Read>(nullptr, engine, path("data"));
        d->Create();
        return d;
    }
    void dump(const std::string& name, const LoggerImage& image, bool mxr) const {
        // The hex dump is written with the same time as historyImage's clock; mxr picks which of
        // the two title layouts the dump uses.
        std::ofstream(path(name), std::ios::binary) << formatHexDump(image, mxr, 1'800'000'000);
    }
    // Written files by extension.
    std::map<std::string, int> written() const {
        // Counts regular files under data by extension, recursively, so files inside site
        // subdirectories count. A missing data directory gives an empty map. Map keys come out
        // sorted, which is the order the cases expect.
        std::map<std::string, int> count;
        if (!std::filesystem::exists(path("data"))) return count;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path("data")))
            if (e.is_regular_file()) ++count[e.path().extension().string()];
        return count;
    }
    std::string firstTvd() const {
        // Returns the first .tvd in directory-iteration order, which the filesystem decides. read
        // takes a path relative to dir. With no .tvd file the result is empty.
        for (const auto& e : std::filesystem::recursive_directory_iterator(path("data")))
            if (e.path().extension() == ".tvd")
                return read(std::filesystem::relative(e.path(), dir).string());
        return {};
    }
};

// FileType in [COM] decides which kinds of data file the import writes. Each case starts from an
// empty data directory and checks the sorted set of extensions and the one Information box. The
// last part blocks the site directory and expects a WARNING instead.
TEST_F(UploadDialog, TheFileTypesDecideWhatIsWritten) {
    const LoggerImage image = historyImage(1);
    dump("site.hex", image, false);
    const std::string read = "Data of SIMSITE (serial number 12345) read";
    struct Case {
        const char* ini;
        std::vector<std::string> kinds;
        std::string told;
    } cases[] = {
        // no [COM]: 15
        {"", {".sta", ".tvd", ".txt"}, read + ", data files written to SIMSITE_12345"},
        // the hex dump is not written by an import
        {"[COM]\nFileType=8\n", {}, read + "; no data files are chosen to be written"},
        {"[COM]\nFileType=1\n", {".tvd"}, read + ", data files written to SIMSITE_12345"},
        {"[COM]\nFileType=6\n", {".sta", ".txt"}, read + ", data files written to SIMSITE_12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // Clearing data keeps one case's files from being counted in the next.
        std::filesystem::remove_all(path("data"));
        writeIni(c.ini);
        auto d = open();
        EXPECT_EQ(d->control<QLineEdit>(101)->text(), "0");
        picks = {path("site.hex")};
        // Only the box this import raises is counted; earlier cases already added boxes to the
        // same recorder.
        const size_t before = boxes.shown().size();
        d->control<QPushButton>(105)->click();
        EXPECT_TRUE(d->fileRead());
        std::vector<std::string> kinds;
        for (const auto& [ext, n] : written()) kinds.push_back(ext);
        EXPECT_EQ(kinds, c.kinds);
        // The fields and the gauge stay at 0: a message says that the file went in.
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown().back().text, c.told);
        EXPECT_EQ(boxes.shown().back().caption, "Upload");
        EXPECT_EQ(boxes.shown().back().icon, MessageIcon::Information);
        EXPECT_EQ(d->control<QProgressBar>(114)->value(), 0);
    }
    // Files that cannot be written are not reported as written.
    writeIni("");
    std::filesystem::remove_all(path("data"));
    auto d = open();
    // A plain file at the site directory's path stops the directory from being created, so no data
    // file can be written there.
    std::ofstream(path("data/SIMSITE_12345")) << "in the way";
    picks = {path("site.hex")};
    d->control<QPushButton>(105)->click();
    EXPECT_TRUE(d->fileRead());
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the warning and lets the detail that follows vary.
    EXPECT_EQ(boxes.shown().back().text.rfind(
                  read + ", but not every data file could be written to SIMSITE_12345!!! "
                         "Can not write SIMSITE_12345",
                  0),
              0u)
        << boxes.shown().back().text;
    EXPECT_EQ(boxes.shown().back().caption, "WARNING");
}

// Older periods logged under the logger's former name go to a directory of that
// name: the box names every directory written.
TEST_F(UploadDialog, TheBoxNamesEveryDirectoryTheFilesWentTo) {
    // Every period other than the current one gets the site name FORMER, padded with NULs to eight
    // bytes, in its header. Empty periods are skipped so that they do not become named periods.
    // renamed makes sure at least one period was changed, or the test would prove nothing.
    LoggerImage image = historyImage(1);
    unsigned renamed = 0;
    for (unsigned block = 1; block <= PeriodCount; ++block) {
        if (block == image.currentPeriodBlock() || image.header(block).isEmpty()) continue;
        std::copy_n("FORMER\0\0", 8,
                    image.data() + PeriodHeaderBase + PeriodHeaderSize * block + hdr::SiteName);
        ++renamed;
    }
    ASSERT_GT(renamed, 0u);
    dump("site.hex", image, false);
    auto d = open();
    picks = {path("site.hex")};
    d->control<QPushButton>(105)->click();
    std::set<std::string> directories;
    // Only the top level of data is listed: one directory per site name, each holding its own
    // files.
    for (const auto& e : std::filesystem::directory_iterator(path("data")))
        if (e.is_directory()) directories.insert(e.path().filename().string());
    EXPECT_EQ(directories, (std::set<std::string>{"FORMER__12345", "SIMSITE_12345"}));
    EXPECT_EQ(boxes.shown().back().text,
              "Data of SIMSITE (serial number 12345) read, data files written to SIMSITE_12345 and "
              "FORMER__12345");
}

// The gauge is the dialog's own, at 24, 176 and 216 x 20 pixels, between the group box and the buttons.
TEST_F(UploadDialog, TheGaugeSitsBelowTheFieldsAtItsPixels) {
    // No control in the resource table has id 114, so the gauge found below can only come from the
    // dialog's own code.
    for (const ControlResource& c : UploadDialogResource().controls) EXPECT_NE(c.id, 114);
    auto d = open();
    auto* gauge = d->control<QProgressBar>(114);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->geometry(), QRect(24, 176, 216, 20));
    EXPECT_EQ(gauge->orientation(), Qt::Horizontal);
    EXPECT_EQ(gauge->text(), "0%");
    // The group box (106) must end above the gauge, and both buttons must start below it while
    // staying inside the dialog.
    EXPECT_LE(d->control<QWidget>(106)->geometry().bottom(), gauge->geometry().top());
    for (int button : {105, IDCANCEL}) {
        EXPECT_GT(d->control<QWidget>(button)->geometry().top(), gauge->geometry().bottom()) << button;
        EXPECT_LE(d->control<QWidget>(button)->geometry().bottom(), d->height()) << button;
    }
    EXPECT_LE(gauge->geometry().right(), d->width());
}

TEST_F(UploadDialog, BothTitleWordsAreReadAndSetTheLayoutFlag) {
    const LoggerImage image = historyImage(2);
    for (bool mxr : {false, true}) {
        SCOPED_TRACE(mxr);
        std::filesystem::remove_all(path("data"));
        writeIni("[COM]\nFileType=1\n");
        dump("site.hex", image, mxr);
        auto d = open();
        picks = {path("site.hex")};
        d->control<QPushButton>(105)->click();
        ASSERT_TRUE(d->fileRead());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().filter, "All Files (*.hex)|*.hex|MXRData Files (*.*)|*.*|");
        EXPECT_EQ(d->lastImageMxrLayout(), mxr);
        EXPECT_EQ(d->lastImage()->bytes(), image.bytes());
        const unsigned block = image.currentPeriodBlock();
        const std::string tvd = firstTvd();
        EXPECT_FALSE(tvd.empty());
        bool matches = false;
        // firstTvd may pick up any period's file, so the text is compared against periods 1 to 14
        // until one matches; block is used only in the failure message.
        for (unsigned k = 1; k <= 14 && !matches; ++k) matches = tvd == formatTvdFile(image, k, mxr);
        EXPECT_TRUE(matches) << "block " << block;
    }
}

// The file list names the filters as the program gives them; "*.*" lists every file.
TEST_F(UploadDialog, TheFileListNamesItsFiltersAsGivenAndStarDotStarListsEveryFile) {
    QFileDialog dialog;
    // Only the non-native dialog has the "fileTypeCombo" combo box and the QFileSystemModel as
    // child objects, which the checks look up.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The filter string holds pairs of label and pattern separated by '|'. The labels must reach
    // the combo box unchanged.
    SetFileDialogFilter(dialog, "All Files (*.hex)|*.hex|MXRData Files (*.*)|*.*|");
    auto* list = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    EXPECT_EQ(shown, (QStringList{"All Files (*.hex)", "MXRData Files (*.*)"}));
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), QStringList{"*.hex"});
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    // After the second filter is chosen, "*.*" must reach the model as "*", so files without an
    // extension are listed too.
    EXPECT_EQ(model->nameFilters(), QStringList{"*"});
}

TEST_F(UploadDialog, ABadFileIsRefusedAndTheLastGoodImageKept) {
    const LoggerImage good = historyImage(3);
    dump("good.hex", good, false);
    std::string text = formatHexDump(good, false, 1'800'000'000);
    // notitle.hex keeps the dump body but replaces its first line with "Dump".
    std::ofstream(path("notitle.hex"), std::ios::binary) << "Dump\r\n" << text.substr(text.find('\n') + 1);
    // broken.hex differs from the good dump in one character in the middle of the text.
    text[text.size() / 2] = 'Z';
    std::ofstream(path("broken.hex"), std::ios::binary) << text;
    std::filesystem::create_directories(path("adir"));

    auto d = open();
    // Four picks fail: a missing file, a corrupted dump, a dump without its title, and a
    // directory. The fifth pick, "", is a cancel.
    picks = {path("missing.hex"), path("broken.hex"), path("notitle.hex"), path("adir"), ""};
    for (int i = 0; i < 5; ++i) d->control<QPushButton>(105)->click();
    ASSERT_EQ(boxes.shown().size(), 4u);  // the cancel shows nothing
    for (const MessageRequest& m : boxes.shown()) {
        EXPECT_EQ(m.text, "Can not open file");
        EXPECT_EQ(m.caption, "WARNING");
    }
    EXPECT_FALSE(d->fileRead());
    EXPECT_TRUE(written().empty());

    // A good file followed by a broken one: the failure must not clear the image that was read
    // before it.
    picks = {path("good.hex"), path("broken.hex")};
    d->control<QPushButton>(105)->click();
    d->control<QPushButton>(105)->click();
    ASSERT_TRUE(d->fileRead());
    EXPECT_EQ(d->lastImage()->bytes(), good.bytes());
    // The engine's image is not the import's.
    EXPECT_EQ(engine.image().bytes(), LoggerImage().bytes());
}

// Files that cannot be written are said, with the first of them; the image still counts as read.
TEST_F(UploadDialog, FilesThatCannotBeWrittenAreSaid) {
    // The site directory's name is taken from the current period's header, so the blocking file
    // lands exactly where the import wants its directory. With FileType=1 the many .tvd files all
    // need that one directory.
    const LoggerImage image = historyImage(4);
    dump("site.hex", image, false);
    writeIni("[COM]\nFileType=1\n");
    auto d = open();
    const std::string siteDir = siteDirectoryName(image.header(image.currentPeriodBlock()).siteName(),
                                                  image.header(image.currentPeriodBlock()).serialNumber());
    std::ofstream(path("data/" + siteDir)) << "a file where the site directory belongs";
    // This local recorder hides the fixture's member; the checks below read the local one.
    ScopedMessageBoxes boxes(IDOK);
    picks = {path("site.hex")};
    d->control<QPushButton>(105)->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("Can not write " + siteDir + ": "), std::string::npos)
        << "the directory every file needed is named once, not as \"and 13 other files\": "
        << boxes.shown()[0].text;
    EXPECT_EQ(boxes.shown()[0].caption, "WARNING");
    EXPECT_TRUE(d->fileRead());
}

TEST_F(UploadDialog, ADumpWhosePeriodsAreAllEmptyIsNotSaidToHaveWrittenFiles) {
    // Zeroing every period header from block 1 to PeriodCount leaves the dump readable but without
    // any named period, so there is nothing to write.
    LoggerImage image = historyImage(2);
    // No period S1..S14 names a site.
    for (unsigned block = 1; block <= PeriodCount; ++block)
        std::fill_n(image.data() + PeriodHeaderBase + PeriodHeaderSize * block, PeriodHeaderSize, 0);
    dump("empty.hex", image, false);
    writeIni("");
    auto d = open();
    picks = {path("empty.hex")};
    d->control<QPushButton>(105)->click();
    EXPECT_TRUE(written().empty());
    ASSERT_FALSE(boxes.shown().empty());
    const std::string told = boxes.shown().back().text;
    EXPECT_NE(told.find(" read; its periods are all empty, so no data files were written"), std::string::npos)
        << told;
    // The box must not contain the words used for a successful write, even though the dump was
    // read.
    EXPECT_EQ(told.find("written to"), std::string::npos) << told;
}

TEST_F(UploadDialog, AFailingFileDialogIsReported) {
    auto d = open();
    // This handler reports a failure with an error code. The dialog must show that code in a
    // Critical box. TearDown still restores the handler the fixture replaced.
    SetFileOpenHandler([](const FileOpenRequest&) { return FileOpenResult{false, "", 12290}; });
    d->control<QPushButton>(105)->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "GetOpenFileName returned Error #12290");
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::Critical);
}

}  // namespace
}  // namespace tavrel::test
