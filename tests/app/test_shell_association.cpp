/*
 * Tests writing and removing the desktop file-type association. Each fixture run makes a fresh
 * temporary directory and points FileAssociationPlace at a data home below it whose path contains
 * a blank. The files found there are compared with the list from FileAssociationFiles. Further
 * tests check that InitInstance registers or unregisters according to the command line. Others
 * check how DesktopExecValue quotes a program path and how DefaultDataHome picks its directory
 * from XDG_DATA_HOME and HOME.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/FileAssociation.h"
#include "app/PlaceholderClient.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestApp.h"
#include "platform/AtomicFile.h"
#include "support/test_shell_app.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class ShellAssociation : public ::testing::Test {
  protected:
    void SetUp() override {
        test::shellTestApplication();
        // mkdtemp replaces the six X characters in place and returns null on failure, so the
        // pattern must be a writable array.
        char pattern[] = "/tmp/tavrel_assoc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataHome_ = pattern;
        place_.dataHome = dataHome_ + "/data home";  // a blank in the path on purpose
        place_.programPath = "/opt/tavrel tools/tavrel";
        place_.updateDatabase = false;
    }
    // Removes the whole temporary tree, including the data home inside it.
    void TearDown() override { fs::remove_all(dataHome_); }

    // Returns paths relative to the data home so they compare directly with the relative names
    // from FileAssociationFiles. A data home that does not exist gives an empty set instead of an
    // iterator error.
    std::set<std::string> filesUnderDataHome() const {
        std::set<std::string> files;
        if (!fs::exists(place_.dataHome)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(place_.dataHome)) {
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), place_.dataHome).string());
        }
        return files;
    }
    std::string read(const std::string& relative) const {
        std::string text;
        readWholeFile(joinPath(place_.dataHome, relative), text);
        return text;
    }

    std::string dataHome_;
    FileAssociationPlace place_;
};

TEST_F(ShellAssociation, RegisterWritesTypeEntryAndIconsOnly) {
    RegisterFileTypes(place_);
    const std::vector<std::string> listed = FileAssociationFiles();
    // Comparing sets checks both directions: every listed file was written, and nothing else was.
    EXPECT_EQ(filesUnderDataHome(), std::set<std::string>(listed.begin(), listed.end()));

    const std::string mime = read("mime/packages/tavrel.xml");
    EXPECT_NE(mime.find("<mime-type type=\"application/x-tavrel-document\">"), std::string::npos) << mime;
    EXPECT_NE(mime.find("<glob pattern=\"*.tvd\"/>"), std::string::npos) << mime;
    EXPECT_NE(mime.find("<icon name=\"application-x-tavrel-document\"/>"), std::string::npos) << mime;

    // The program's entry: its icon and its path, quoted because of the blank; no open command.
    const std::string desktop = read("applications/tavrel.desktop");
    EXPECT_NE(desktop.find("Exec=\"/opt/tavrel tools/tavrel\"\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("Icon=tavrel\n"), std::string::npos) << desktop;
    EXPECT_EQ(desktop.find("MimeType"), std::string::npos) << desktop;

    for (const char* icon : {"icons/hicolor/16x16/apps/tavrel.png",
                             "icons/hicolor/32x32/mimetypes/application-x-tavrel-document.png"}) {
        const QImage image(QString::fromStdString(joinPath(place_.dataHome, icon)));
        EXPECT_FALSE(image.isNull()) << icon;
    }
    EXPECT_EQ(QImage(QString::fromStdString(joinPath(place_.dataHome, "icons/hicolor/32x32/apps/tavrel.png")))
                  .size(),
              QSize(32, 32));
}

TEST_F(ShellAssociation, UnregisterRemovesEverythingAndMissingFilesAreNoError) {
    RegisterFileTypes(place_);
    UnregisterFileTypes(place_);
    EXPECT_TRUE(filesUnderDataHome().empty());
    UnregisterFileTypes(place_);  // twice: nothing left to remove
    EXPECT_TRUE(filesUnderDataHome().empty());
    RegisterFileTypes(place_);  // and written again at the next start
    EXPECT_EQ(filesUnderDataHome().size(), FileAssociationFiles().size());
}

TEST_F(ShellAssociation, StartUpWritesOrRemovesByTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool written;
    };
    // Only -u and /Unregister choose removal. The unknown option -x leads to registration, the
    // same as no arguments.
    const std::vector<Case> cases = {{{}, true}, {{"-u"}, false}, {{"-x"}, true}, {{"/Unregister"}, false}};
    for (const Case& c : cases) {
        // Starting each case with the files present gives the unregister cases something to
        // remove, and makes the register cases write over existing files.
        RegisterFileTypes(place_);  // left by an earlier start
        TTestApp app;
        app.setClientFactory([] { return new PlaceholderClient(); });
        app.setFileAssociationPlace(place_);
        app.setCommandLine(c.arguments);
        app.InitInstance();
        EXPECT_EQ(filesUnderDataHome().size(), c.written ? FileAssociationFiles().size() : 0u)
            << (c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
        ASSERT_NE(app.mainWindow(), nullptr);
        // The main window is shown whichever way the association went.
        EXPECT_TRUE(app.mainWindow()->isVisible());
    }
}

TEST(ShellAssociationExec, DesktopExecValueQuotesAndEscapes) {
    EXPECT_EQ(DesktopExecValue("/usr/bin/tavrel"), "\"/usr/bin/tavrel\"");
    EXPECT_EQ(DesktopExecValue("/a b/tavrel"), "\"/a b/tavrel\"");
    EXPECT_EQ(DesktopExecValue("/a\"b"), "\"/a\\\\\"b\"");  // \" inside quotes, then \\ as a string
    // A dollar sign and a backquote are escaped like the quote: each gets two backslashes in
    // front.
    EXPECT_EQ(DesktopExecValue("/a$b`c"), "\"/a\\\\$b\\\\`c\"");
    EXPECT_EQ(DesktopExecValue("/a\\b"), "\"/a\\\\\\\\b\"");  // \\ inside quotes, each \ doubled again
    // A percent sign is doubled instead of escaped.
    EXPECT_EQ(DesktopExecValue("/100%/t"), "\"/100%%/t\"");
}

TEST(ShellAssociationPlace, DataHomeFromTheEnvironment) {
    // Both variables are saved first because the test changes the process environment, which other
    // tests share.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("HOME", "/home/operator", 1);
    setenv("XDG_DATA_HOME", "/srv/share", 1);
    EXPECT_EQ(DefaultDataHome(), "/srv/share");
    setenv("XDG_DATA_HOME", "relative/share", 1);  // not absolute: ignored
    EXPECT_EQ(DefaultDataHome(), "/home/operator/.local/share");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DefaultDataHome(), "/home/operator/.local/share");
    unsetenv("HOME");
    // With neither variable set there is no data home, and the result is the empty string.
    EXPECT_EQ(DefaultDataHome(), "");

    // Only variables that existed before are restored; ones that were unset stay unset, since the
    // test unset both.
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace tavrel
