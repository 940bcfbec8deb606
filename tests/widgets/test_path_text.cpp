// File names between the records and settings (the file system's bytes) and
// the edits: shown and typed as the file system names them, stored bytes kept
// while the edit still shows them.

#include <gtest/gtest.h>

#include <QLineEdit>

#include "support/test_shell_app.h"
#include "widgets/RecordText.h"

namespace tavrel::test {
namespace {

TEST(PathText, FoehrAsTheFileSystemNamesIt) {
    ApplicationFirst application;
    const QString foehr = QStringLiteral("/data/F\u00F6hr/F\u00F6hr.log");
    const std::string utf8 = "/data/F\xC3\xB6hr/F\xC3\xB6hr.log";
    const std::string latin1 = "/data/F\xF6hr/F\xF6hr.log";  // a name written by another system
    struct Case {
        const char* name;
        std::string stored;
        QString shown;       // what the edit shows of the stored bytes
        QString typed;       // what the operator leaves in the edit
        std::string result;  // what is stored then
    };
    const Case cases[] = {
        {"picked or typed", "", "", foehr, utf8},
        {"stored, untouched", utf8, foehr, foehr, utf8},
        {"not UTF-8, untouched", latin1, foehr, foehr, latin1},
        {"not UTF-8, retyped", latin1, foehr, foehr + "x", utf8 + "x"},
        {"plain", "C:/site/A_1.hex", "C:/site/A_1.hex", "C:/site/B_1.hex", "C:/site/B_1.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathText(c.stored), c.shown);
        QLineEdit edit;
        edit.setText(c.typed);
        EXPECT_EQ(PathFromEdit(&edit, c.stored), c.result);
    }
    EXPECT_EQ(PathBytes(foehr), utf8);
    // A cut never splits a character.
    EXPECT_EQ(FitPathBytes("F\xC3\xB6hr", 2), "F");
    EXPECT_EQ(FitPathBytes("F\xC3\xB6hr", 3), "F\xC3\xB6");
    EXPECT_EQ(FitPathBytes("F\xC3\xB6hr", 9), "F\xC3\xB6hr");
}

}  // namespace
}  // namespace tavrel::test
