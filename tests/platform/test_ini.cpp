/*
 * Exercises the INI reader and writer with a table of lookups on one sample text, buffer-size
 * cuts, missing files, and writes that must leave every other line unchanged. Reads go through an
 * IniDocument built from a string, or through IniGetString and IniGetInt on a path. Writes go
 * through IniWriteString, IniWriteInt and IniWriteChangedKeys, and each write test reads the file
 * back as raw bytes to compare it. Every file test works in its own TempDir. Failure tests arm
 * setAtomicWriteFailureAfter just before a write and disarm it with -1 right after, so later
 * writes behave normally.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Ini.h"

namespace tavrel {
namespace {

// Makes a unique directory under the system temp path; mkdtemp replaces the six X's in place,
// which is why the template is a mutable std::string passed by data().
struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_ini_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    // Removes the directory and everything written into it, so each test starts empty and leaves
    // nothing behind.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return joinPath(path, name); }
};

// Binary mode writes the bytes exactly, so CRLF line ends and a missing final newline in the test
// text reach the file unchanged.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the raw bytes, line ends included, so comparisons check the exact file layout; the
// result of readWholeFile is not checked.
std::string readText(const std::string& path) {
    std::string s;
    readWholeFile(path, s);
    return s;
}

// One sample covering the reader's edge cases: CRLF ends, padded keys and values, quoting
// variants, duplicate keys differing only in case, a commented key, a line without '=', a padded
// section name and a second [com] after [View].
const char* const SampleFile =
    "; settings\r\n"
    "[COM]\r\n"
    "DialNumber=0301234\r\n"
    "  pinstring  =  \"12 34\"  \r\n"
    "InitString=AT&FE0S0=2&S0&D0\\Q0+CBST=7,0,1;+IPR=9600\r\n"
    "FirmwareVersion=16909060\r\n"
    "ModemMode=257\r\n"
    "StandbyTime=55zz\r\n"
    "Hex=0x1F\r\n"
    "Minus=-1\r\n"
    "Plus=+7\r\n"
    "Huge=4294967297\r\n"
    "Unsigned=4278190080\r\n"
    "Empty=\r\n"
    "Letters=zz\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"abc\r\n"
    "Inner=\"a\"b\"\r\n"
    "TwoQuotes=\"\"\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ View ]\r\n"
    "MainWindow=2\r\n"
    "[com]\r\n"
    "Later=never seen\r\n";

TEST(IniRead, CaseTable) {
    IniDocument ini(SampleFile);
    struct TextCase {
        const char* section;
        const char* key;
        const char* expected;  // nullptr: missing
    } texts[] = {
        {"COM", "DialNumber", "0301234"},
        {"com", "DIALNUMBER", "0301234"},
        {"COM", "PINString", "12 34"},  // trimmed, one pair of quotes off
        {"COM", "InitString", "AT&FE0S0=2&S0&D0\\Q0+CBST=7,0,1;+IPR=9600"},
        {"COM", "Single", "x"},
        {"COM", "Unbalanced", "\"abc"},
        {"COM", "Inner", "a\"b"},
        {"COM", "TwoQuotes", ""},
        {"COM", "Empty", ""},
        {"COM", "Dup", "first"},
        {"COM", "Commented", nullptr},
        {"COM", ";Commented", nullptr},
        {"COM", "NoEquals", nullptr},
        {"COM", "Later", nullptr},  // only the first [COM] counts
        {"View", "MainWindow", "2"},
        {"COM", "MainWindow", nullptr},
        {"Missing", "DialNumber", nullptr},
    };
    // A nullptr expectation means find must return an empty optional. Lookups ignore case in both
    // section and key, and "[ View ]" is found as "View", so section names are trimmed.
    for (const auto& c : texts) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        auto v = ini.find(c.section, c.key);
        if (c.expected) {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.expected);
        } else {
            EXPECT_FALSE(v.has_value());
        }
    }

    // getInt reads an optional sign and then decimal digits, wrapping into uint32_t. Minus=-1
    // gives 0xFFFFFFFF. Huge=4294967297 is 2^32+1 and gives 1. Hex=0x1F reads the leading 0 and
    // stops at 'x'.
    struct IntCase {
        const char* key;
        uint32_t expected;
    } ints[] = {
        {"FirmwareVersion", 16909060u},
        {"ModemMode", 257u},
        {"StandbyTime", 55u},  // stops at the first non-digit
        {"Hex", 0u},           // decimal text only
        {"Minus", 0xFFFFFFFFu},
        {"Plus", 7u},
        {"Huge", 1u},  // modulo 2^32
        {"Unsigned", 4278190080u},
        {"Letters", 0u},
        {"Empty", 99u},    // an empty value gives the default
        {"Missing", 99u},  // so does a missing key
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        // Every case reads section COM with default 99. So 99 shows up only for an empty value or
        // an absent key, while Letters=zz is non-empty and gives 0 instead.
        EXPECT_EQ(ini.getInt("COM", c.key, 99u), c.expected);
    }
}

TEST(IniRead, BufferSizeCutsValuesAndDefaults) {
    IniDocument ini("[S]\nK=ABCDEFG\n");
    // The size acts like a C buffer that keeps one byte for a terminator. Size 4 returns three
    // characters, size 8 fits all seven, and size 0 returns nothing.
    EXPECT_EQ(ini.getString("S", "K", "", 4), "ABC");
    EXPECT_EQ(ini.getString("S", "K", "", 8), "ABCDEFG");
    EXPECT_EQ(ini.getString("S", "K", "", 0), "");
    // The same cut applies to the default: "default" at size 4 becomes "def".
    EXPECT_EQ(ini.getString("S", "Missing", "default", 4), "def");
    EXPECT_EQ(ini.getString("S", "Missing", "default", 50), "default");
}

TEST(IniRead, MissingFileGivesDefaults) {
    TempDir dir;
    // A file that does not exist reads as empty, so both getters return their defaults instead of
    // failing.
    EXPECT_EQ(IniGetString(dir.file("none.ini"), "COM", "DialNumber", "0", 50), "0");
    EXPECT_EQ(IniGetInt(dir.file("none.ini"), "COM", "PortNumber", 1), 1u);
}

TEST(IniWrite, KeepsEveryOtherLineByteForByte) {
    TempDir dir;
    const std::string path = dir.file("Tavrel.ini");
    // The start file mixes comments, a padded lowercase key, a value containing ';' and blank
    // lines, all of which must survive the writes below.
    writeText(path,
              "; top comment\n"
              "[COM]\n"
              "  dialnumber = 123 \n"
              "InitString=AT&F;x=1\n"
              "\n"
              "[View]\n"
              "MainWindow=1\n"
              "\n"
              "; trailing comment\n");
    ASSERT_TRUE(IniWriteString(path, "com", "DialNumber", "0301234"));  // replaced in place, spelling kept
    ASSERT_TRUE(IniWriteString(path, "COM", "PINString", "1234"));      // added at the end of [COM]
    ASSERT_TRUE(IniWriteInt(path, "Firmware", "SelectedBank", 2));      // new section at the end
    ASSERT_TRUE(IniWriteInt(path, "COM", "FirmwareVersion", 4278190080LL));
    // The replaced line loses its padding but keeps the lowercase key. New keys go after the last
    // key of [COM] and before its blank line. The new section follows the trailing comment after
    // one blank separator line.
    EXPECT_EQ(readText(path),
              "; top comment\n"
              "[COM]\n"
              "dialnumber=0301234\n"
              "InitString=AT&F;x=1\n"
              "PINString=1234\n"
              "FirmwareVersion=4278190080\n"
              "\n"
              "[View]\n"
              "MainWindow=1\n"
              "\n"
              "; trailing comment\n"
              "\n"
              "[Firmware]\n"
              "SelectedBank=2\n");
    // The value above the int32 range was written in decimal and reads back unchanged as uint32.
    EXPECT_EQ(IniGetInt(path, "COM", "FirmwareVersion", 0), 4278190080u);
    // A differently cased key finds the line stored as "dialnumber".
    EXPECT_EQ(IniGetString(path, "COM", "DialNumber", "", 50), "0301234");
}

TEST(IniWrite, FollowsTheFilesLineEndsAndCompletesALastLine) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    writeText(path, "[COM]\r\nA=1\r\n[View]\r\nB=2");
    ASSERT_TRUE(IniWriteString(path, "View", "C", "3"));
    ASSERT_TRUE(IniWriteString(path, "COM", "A", "9"));
    // New and replaced lines use CRLF, taken from the file. The unterminated last line B=2 gets a
    // CRLF before C=3 is appended.
    EXPECT_EQ(readText(path), "[COM]\r\nA=9\r\n[View]\r\nB=2\r\nC=3\r\n");
}

TEST(IniWrite, CreatesAPrivateFile) {
    TempDir dir;
    const std::string path = dir.file("new.ini");
    ASSERT_TRUE(IniWriteString(path, "COM", "PINString", "1234"));
    EXPECT_EQ(readText(path), "[COM]\nPINString=1234\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A file the writer creates must carry only the owner read and write permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniWrite, ValuesCannotStartNewLines) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    ASSERT_TRUE(IniWriteString(path, "COM", "DialNumber", "123\r\n[Ports]\r\nCOM1=/dev/sda"));
    // The value is cut at its first CR or LF, so the embedded "[Ports]" section never reaches the
    // file, yet the write still succeeds.
    EXPECT_EQ(readText(path), "[COM]\nDialNumber=123\n");
    // Names that could break the line format are refused outright: a key with '=', a section with
    // a newline, and an empty key. The final check shows each refusal leaves the file as it was.
    EXPECT_FALSE(IniWriteString(path, "COM", "Key=x", "1"));
    EXPECT_FALSE(IniWriteString(path, "COM\n[X", "Key", "1"));
    EXPECT_FALSE(IniWriteString(path, "COM", "", "1"));
    EXPECT_EQ(readText(path), "[COM]\nDialNumber=123\n");
}

TEST(IniWrite, FailedWriteLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    const std::string before = "[COM]\nDialNumber=1\n";
    writeText(path, before);
    setAtomicWriteFailureAfter(5);
    EXPECT_FALSE(IniWriteString(path, "COM", "DialNumber", "2"));
    setAtomicWriteFailureAfter(-1);
    EXPECT_EQ(readText(path), before);
    // Only a.ini remains in the directory, so the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(IniWrite, UnreadableFileIsNotReplaced) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    std::filesystem::create_directory(path);  // exists, cannot be read as a file
    // The path exists but cannot be read as a file, so the write is refused rather than replacing
    // it with a fresh file, and the directory remains.
    EXPECT_FALSE(IniWriteString(path, "COM", "DialNumber", "2"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
// The keys a dialog changed since it read the section go onto the file as it is
// now, in one write; the rest keeps what the file holds.
TEST(IniWriteChanged, OnlyWhatChangedSinceOpeningOntoTheFileAsItIsNow) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    // The values the dialog read at opening; each case compares its "now" list against these to
    // decide which keys it changed.
    const std::vector<IniKeyValue> opened = {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}};
    struct Case {
        const char* name;
        const char* fileNow;  // the file at OK
        std::vector<IniKeyValue> now;
        const char* expected;
    };
    // In the first case only A differs from opened, so only A is written and the file's B=7 stays.
    // In the derived case, D equals its opened value but is still written over the file's 8,
    // because its third field is set.
    const Case cases[] = {
        {"another writer's key stays, the operator's goes on", "[S]\nA=1\nB=7\nC=3\nD=4\n",
         {{"A", "5"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}, "[S]\nA=5\nB=7\nC=3\nD=4\n"},
        {"both changed one key: the operator's value", "[S]\nA=9\nB=2\nC=3\nD=4\n",
         {{"A", "5"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}, "[S]\nA=5\nB=2\nC=3\nD=4\n"},
        {"a key the file lacks is written", "[S]\nA=1\n[T]\nX=1\n",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}, "[S]\nA=1\nB=2\nC=3\nD=4\n[T]\nX=1\n"},
        {"a derived key is written as it is", "[S]\nA=1\nB=2\nC=3\nD=8\n",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4", true}}, "[S]\nA=1\nB=2\nC=3\nD=4\n"},
        {"a key not read at opening is written", "[S]\nA=1\nB=2\nC=3\nD=4\nE=0\n",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}},
         "[S]\nA=1\nB=2\nC=3\nD=4\nE=5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(path, c.fileNow);
        const IniWriteOutcome outcome = IniWriteChangedKeys(path, "S", opened, c.now);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(readText(path), c.expected);
    }
    // Nothing changed: the file is not replaced.
    writeText(path, "[S]\nA=1\nB=2\nC=3\nD=4\n");
    struct stat before{}, after{};
    ::stat(path.c_str(), &before);
    EXPECT_TRUE(IniWriteChangedKeys(path, "S", opened, opened).ok);
    ::stat(path.c_str(), &after);
    // The same inode before and after shows the file was not replaced, since nothing differed from
    // opened.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(IniWriteChanged, AFailureSaysWhichFileAndWhy) {
    TempDir dir;
    const std::string path = dir.file("a.ini");
    const std::string before = "[S]\nA=1\n";
    writeText(path, before);
    const std::vector<IniKeyValue> now = {{"A", "2"}, {"B", "3"}};

    // With an empty opened list both A and B count as changed. They go in one write, so the
    // simulated failure must leave neither in the file.
    setAtomicWriteFailureAfter(4);
    IniWriteOutcome outcome = IniWriteChangedKeys(path, "S", {}, now);
    setAtomicWriteFailureAfter(-1);
    EXPECT_FALSE(outcome.ok);
    // The failure text is the path the caller gave, a colon, and the reason; the simulated failure
    // reports as no space left on device.
    EXPECT_EQ(IniWriteFailureText(outcome), path + ": No space left on device");
    EXPECT_EQ(readText(path), before) << "no key of the two written";

    // Through a link only to a file no one else can write.
    const std::string real = dir.file("real.ini");
    // The real file moves to real.ini with mode 0646, which others may write, and a.ini becomes a
    // symlink to it.
    std::filesystem::rename(path, real);
    ::chmod(real.c_str(), 0646);
    std::filesystem::create_symlink(real, path);
    outcome = IniWriteChangedKeys(path, "S", {}, now);
    EXPECT_FALSE(outcome.ok);
    // The write is refused because the link's target is writable by others. The message names the
    // link path and the target's mode in octal, and the target keeps its old content.
    EXPECT_EQ(IniWriteFailureText(outcome), path + ": writable by others, mode 0646");
    EXPECT_EQ(readText(real), before);
}

}  // namespace tavrel
