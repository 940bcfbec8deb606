/*
 * Checks the about box by building a TTestAboutDlg from a given VersionBlock and reading back its
 * caption and its three labels. Each test compares those texts with the values the block holds.
 * Where a value, the translation or the whole block is missing, the labels must keep the
 * template's texts. A further test reads the same strings through TProjectRCVersion. The last test
 * runs the about command through the main window and closes the modal box from a zero-delay timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "app/PlaceholderClient.h"
#include "app/TSDIDecFrame.h"
#include "app/TTestAboutDlg.h"
#include "app/TTestApp.h"
#include "resources/MenuResources.h"
#include "support/test_shell_app.h"

namespace tavrel {
namespace {

struct AboutTexts {
    QString caption, version, legal, special;
};

// Builds the dialog on the stack and copies its texts right after Create, so the dialog is gone
// before any value is compared. Labels 22001, 22002 and 22003 hold the version, the legal notice
// and the special build, in that order.
AboutTexts aboutTexts(const VersionBlock* block) {
    TTestAboutDlg dialog(nullptr, block);
    dialog.Create();
    return {dialog.windowTitle(), dialog.control<QLabel>(22001)->text(),
            dialog.control<QLabel>(22002)->text(), dialog.control<QLabel>(22003)->text()};
}

class ShellAbout : public ::testing::Test {
  protected:
    // Every test needs the shared application object before any widget is made.
    void SetUp() override { test::shellTestApplication(); }
};

TEST_F(ShellAbout, ProgramBlockGivesNameVersionAndNotice) {
    const AboutTexts t = aboutTexts(&ProgramVersionBlock());
    EXPECT_EQ(t.caption, "About Tavrel");
    EXPECT_EQ(t.version, "Tavrel Version 1.30");
    EXPECT_EQ(t.legal.toStdString(), LegalCopyrightText);
    EXPECT_EQ(t.special, "");  // no special build
}

TEST_F(ShellAbout, MissingValuesLeaveTheTemplateTexts) {
    static constexpr VersionString noVersion[] = {{"ProductName", "Tavrel"}, {"SpecialBuild", "test rig"}};
    const VersionBlock withoutVersion = {{1, 0, 0, 0}, {1, 0, 0, 0}, true, 0x0409, 0x04E4, noVersion};
    AboutTexts t = aboutTexts(&withoutVersion);
    EXPECT_EQ(t.version, "Version");
    EXPECT_EQ(t.legal, "");
    EXPECT_EQ(t.special, "test rig");

    // Without a translation no value can be found.
    const VersionBlock withoutTranslation = {
        {1, 0, 0, 0}, {1, 0, 0, 0}, false, 0, 0, ProgramVersionBlock().strings};
    // This block has the program's own strings, but the flag is false and both translation numbers
    // are zero.
    t = aboutTexts(&withoutTranslation);
    EXPECT_EQ(t.version, "Version");
    EXPECT_EQ(t.legal, "");

    t = aboutTexts(nullptr);  // no version information at all
    EXPECT_EQ(t.version, "Version");
}

TEST_F(ShellAbout, VersionReaderQueriesByTranslation) {
    const TProjectRCVersion version;
    // The two translation numbers come back as one value: 0x0409 followed by 0x04E4.
    EXPECT_EQ(version.translation(), 0x040904E4u);
    std::string text;
    EXPECT_TRUE(version.GetProductName(text));
    EXPECT_EQ(text, "Tavrel");
    EXPECT_TRUE(version.GetProductVersion(text));
    EXPECT_EQ(text, "1.30");
    // False because the program block has no special-build value, which matches the empty label in
    // the first test.
    EXPECT_FALSE(version.GetSpecialBuild(text));
}

TEST_F(ShellAbout, AboutCommandRunsTheBoxModally) {
    TTestApp app;
    app.setClientFactory([] { return new PlaceholderClient(); });
    app.InitMainWindow();
    app.mainWindow()->show();
    QString seen;
    // The timer fires only once dispatchCommand is inside the box's modal loop, so the box is the
    // active modal widget. Closing it with IDOK ends that loop and lets dispatchCommand return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TTestAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = box->control<QLabel>(22001)->text();
        box->CloseWindow(IDOK);
    });
    EXPECT_TRUE(app.mainWindow()->dispatchCommand(CmdHelpAbout));
    EXPECT_EQ(seen, "Tavrel Version 1.30");
}

}  // namespace
}  // namespace tavrel
