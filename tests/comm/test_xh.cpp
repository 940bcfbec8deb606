/*
 * Tests the XH exception journal, a fixed-size text file with a six-line header that holds the
 * entry count, followed by 32 slots of eleven lines each. Entries are written with
 * XH_LogException, XH_WriteEntry and XH_CreateLogFile, and the count is read back with
 * XH_ReadEntryCount. The Journal fixture pins the time zone, points the journal at a new temporary
 * directory and installs a simulated clock, so every test starts with no file and a known time.
 * Each test checks the file byte for byte or line by line against header() and kEmptySlot, and
 * checks that every write leaves it the size of freshFile(). The last tests wrap logging in
 * XH_BeginCall and XH_EndCall to check how repeated entries within a call are counted and then
 * reported.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/XH.h"

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// 14/12/2026 09:30:05 in the pinned zone (08:30:05 UTC).
constexpr int64_t kDecember14 = 1797237005;

std::string readAll(const fs::path& p) {
    // Binary mode keeps the bytes exactly as written, so the byte-for-byte comparisons see every
    // character.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& text) {
    // Truncating lets a test replace the journal with damaged or edited content.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> lines(const std::string& text) {
    // Splits on '\n' and drops any text after the last break, so a file ending in '\n' gives no
    // trailing empty element. The two blank lines that open each slot stay as empty strings.
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// Line `k` (0..10) of slot `slot`.
std::string slotLine(const std::string& file, unsigned slot, unsigned k) {
    return lines(file).at(6 + 11 * slot + k);
}

const std::string kHash(70, '#');

// The count is inserted exactly as given, so a test can build a header with a six-digit count that
// is one byte too long.
std::string header(const char* count) {
    return kHash + "\n# Crash Save File\n# automatically created by XH V1.0.0\n" + kHash +
           "\n# Number Of Exception Entries: " + count + "\n" + kHash + "\n";
}

// An unused slot: zeroed five-digit numbers, a date written with backslashes, and the two text
// fields as 50 spaces each.
const std::string kEmptySlot = std::string("\n\n") +
                               " Number of Exception Entry: 00000\n"
                               " Date:                      00\\00\\00\n"
                               " Time:                      00:00:00\n"
                               " Number of BB:              00000\n"
                               " Name of File:              " +
                               std::string(50, ' ') +
                               "\n"
                               " Number of Line:            00000\n"
                               " Recovery Level:            00000\n"
                               " Reason of Exception:       00000\n"
                               " User Diagnostic:           " +
                               std::string(50, ' ') + "\n";

// The file as XH_CreateLogFile leaves it. Its size is the one every later test expects after any
// write.
std::string freshFile() {
    std::string s = header("00000");
    for (int i = 0; i < 32; ++i) s += kEmptySlot;
    return s;
}

class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        // Central European time with daylight saving, so kDecember14 formats as 09:30:05 on any
        // host.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        std::string tmpl = (fs::path(::testing::TempDir()) / "xhXXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the string's own buffer. If it fails, the ASSERT ends
        // SetUp before any path is used.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        XH_SetDirectory(dir_.string());
        setAppClock(&clock_);
    }
    void TearDown() override {
        // The clock is detached before clock_ is destroyed. The directory is reset to "", which,
        // as the default-directory test shows, means the current directory is taken at the first
        // entry.
        setAppClock(nullptr);
        XH_SetDirectory("");
        fs::remove_all(dir_);
    }
    fs::path file() const { return dir_ / "xh_log.txt"; }
    unsigned log(const char* text, uint32_t reason = 0) {
        return XH_LogException(107, "%M%", 321, 6, reason, text);
    }

    fs::path dir_;
    // Starts at kDecember14 and moves only when a test calls advance.
    SimClock clock_{kDecember14};
};

TEST_F(Journal, FirstEntryCreatesTheFileByteForByte) {
    EXPECT_EQ(XH_FilePath(), (dir_ / "xh_log.txt").string());
    // The first entry creates the file and lands in slot 0 as entry 1.
    EXPECT_EQ(XH_LogException(100, "%M%", 123, 6, 7, "Can not open COM!!!"), 0u);

    // Numbers are zero-padded to five digits and the date is dd/mm/yy. Text is right-aligned in 50
    // columns: "%M%" gets 47 spaces and the 19-character diagnostic gets 31.
    std::string expected = header("00001") + "\n\n" +
                           " Number of Exception Entry: 00001\n"
                           " Date:                      14/12/26\n"
                           " Time:                      09:30:05\n"
                           " Number of BB:              00100\n"
                           " Name of File:              " +
                           std::string(47, ' ') +
                           "%M%\n"
                           " Number of Line:            00123\n"
                           " Recovery Level:            00006\n"
                           " Reason of Exception:       00007\n"
                           " User Diagnostic:           " +
                           std::string(31, ' ') + "Can not open COM!!!\n";
    for (int i = 1; i < 32; ++i) expected += kEmptySlot;
    EXPECT_EQ(readAll(file()), expected);

    // Starts at 99 so the check proves XH_ReadEntryCount set the value itself.
    uint32_t count = 99;
    EXPECT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 1u);
}

TEST_F(Journal, CreateLogFileWritesHeaderAndEmptySlots) {
    EXPECT_EQ(XH_CreateLogFile(), 0u);
    EXPECT_EQ(readAll(file()), freshFile());
    uint32_t count = 99;
    EXPECT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(Journal, ReadEntryCountResults) {
    uint32_t count = 99;
    EXPECT_EQ(XH_ReadEntryCount(count), 1u);  // no file
    EXPECT_EQ(count, 0u);
    writeAll(file(), "a\nb\nc\nd\ne\nf\ng\nh\ni\n# Number Of Exception Entries: 00042\n");
    count = 99;
    // The count line sits on line ten, beyond the nine lines searched, so the result is 2 and the
    // count is still reset to 0.
    EXPECT_EQ(XH_ReadEntryCount(count), 2u);  // only the first nine lines count
    EXPECT_EQ(count, 0u);
    writeAll(file(), "x\n# Number Of Exception Entries: 00042\n");
    // The count line on line two is enough; reading the count does not check the file's size.
    EXPECT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 42u);
}

TEST_F(Journal, RingOverwritesOldestSlotAndKeepsTheOthers) {
    const size_t size = freshFile().size();
    // Entry n goes to slot (n − 1) mod 32, so entry 33 overwrites slot 0 while slot 1 still holds
    // entry 2 and slot 31 holds entry 32. Each entry's reason is n.
    for (int n = 1; n <= 33; ++n) {
        ASSERT_EQ(log(("entry " + std::to_string(n)).c_str(), n), 0u);
        // Thirty-two advances turn 09:30:05 into 09:30:37, so each advance of 1000 moves the clock
        // one second.
        clock_.advance(1000);
    }
    std::string f = readAll(file());
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00033");
    EXPECT_EQ(slotLine(f, 0, 2), " Number of Exception Entry: 00033");
    EXPECT_EQ(slotLine(f, 0, 4), " Time:                      09:30:37");
    EXPECT_EQ(slotLine(f, 0, 10), " User Diagnostic:           " + std::string(42, ' ') + "entry 33");
    EXPECT_EQ(slotLine(f, 1, 2), " Number of Exception Entry: 00002");
    EXPECT_EQ(slotLine(f, 1, 9), " Reason of Exception:       00002");
    EXPECT_EQ(slotLine(f, 1, 10), " User Diagnostic:           " + std::string(43, ' ') + "entry 2");
    EXPECT_EQ(slotLine(f, 31, 2), " Number of Exception Entry: 00032");
}

TEST_F(Journal, NumbersWrapAtFiveDigitsWithoutBreakingTheRing) {
    ASSERT_EQ(log("one"), 0u);
    std::string f = readAll(file());
    const std::string from = "Entries: 00001";
    // Rewrites the stored count to 99999, so the next number is 100000, which has six digits.
    f.replace(f.find(from), from.size(), "Entries: 99999");
    writeAll(file(), f);

    // 100000 − 1 = 99999, and 99999 mod 32 = 31. The printed number and the header count both wrap
    // to 00000, and the next entry becomes 1 in slot 0.
    ASSERT_EQ(log("hundred thousandth"), 0u);  // number 100,000 goes to slot 31
    f = readAll(file());
    EXPECT_EQ(f.size(), freshFile().size());
    EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00000");
    EXPECT_EQ(slotLine(f, 31, 2), " Number of Exception Entry: 00000");
    EXPECT_NE(slotLine(f, 31, 10).find("hundred thousandth"), std::string::npos);

    ASSERT_EQ(log("next"), 0u);
    f = readAll(file());
    EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00001");
    EXPECT_EQ(slotLine(f, 0, 2), " Number of Exception Entry: 00001");
    EXPECT_NE(slotLine(f, 0, 10).find("next"), std::string::npos);
}

TEST_F(Journal, FieldsAreCutToTheirWidthsSoTheFileKeepsItsSize) {
    struct Case {
        std::string module, text;
        uint32_t reason;
        std::string moduleLine, textLine, reasonLine;
    };
    // Exactly 50 letters, the width of both text fields.
    const std::string fifty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
    const std::string fortyNine = fifty.substr(0, 49);
    // Too-long texts keep their first 50 bytes, and reasons keep their last five digits (1234567 →
    // 34567, 4294967295 → 67295). CR, LF and tab each become one space, so "line\r\nbreak" becomes
    // eleven characters with 39 spaces of padding. The last case is 49 bytes plus a two-byte é:
    // dropping the whole é leaves 49 bytes and one pad space.
    const std::vector<Case> cases = {
        {"m", std::string(30, 'x'), 0, std::string(49, ' ') + "m",
         std::string(20, ' ') + std::string(30, 'x'), "00000"},
        {fifty + "tail", fifty + "and more text after the field", 1234567, fifty, fifty, "34567"},
        {"line\r\nbreak", "Can not\nread\tCOM\r", 4294967295u, std::string(39, ' ') + "line  break",
         std::string(33, ' ') + "Can not read COM ", "67295"},
        // A cut never leaves half of a two-byte character behind.
        {"", fortyNine + "\xC3\xA9", 5, std::string(50, ' '), " " + fortyNine, "00005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts without a file, so its entry is number 1 in slot 0.
        fs::remove(file());
        ASSERT_EQ(XH_LogException(0, c.module.c_str(), 65535, 6, c.reason, c.text.c_str()), 0u);
        ASSERT_EQ(log("second"), 0u);  // written in place after the first: the layout held
        std::string f = readAll(file());
        EXPECT_EQ(f.size(), freshFile().size());
        EXPECT_EQ(slotLine(f, 0, 6), " Name of File:              " + c.moduleLine);
        EXPECT_EQ(slotLine(f, 0, 7), " Number of Line:            65535");
        EXPECT_EQ(slotLine(f, 0, 9), " Reason of Exception:       " + c.reasonLine);
        EXPECT_EQ(slotLine(f, 0, 10), " User Diagnostic:           " + c.textLine);
        EXPECT_EQ(slotLine(f, 1, 2), " Number of Exception Entry: 00002");
    }
}

TEST_F(Journal, NullTextsWriteBlankFields) {
    // A null module or text is written as a 50-space field.
    ASSERT_EQ(XH_LogException(103, nullptr, 1, 6, 0, nullptr), 0u);
    std::string f = readAll(file());
    EXPECT_EQ(slotLine(f, 0, 6), " Name of File:              " + std::string(50, ' '));
    EXPECT_EQ(slotLine(f, 0, 10), " User Diagnostic:           " + std::string(50, ' '));
}

TEST_F(Journal, FileWithoutCountLineIsReplaced) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(log("old"), 0u);
    std::vector<std::string> ls = lines(readAll(file()));
    std::string edited;
    for (size_t i = 0; i < ls.size(); ++i)
        if (i != 4) edited += ls[i] + "\n";
    writeAll(file(), edited);

    // With no count line the file is written anew, so numbering restarts at 1.
    ASSERT_EQ(log("after the edit"), 0u);
    std::string f = readAll(file());
    EXPECT_EQ(f.size(), freshFile().size());
    EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00001");
    EXPECT_EQ(slotLine(f, 0, 2), " Number of Exception Entry: 00001");
    // The last 31 slots match empty ones: the old entries in slots 1 and 2 are gone.
    EXPECT_EQ(f.substr(f.size() - 31 * kEmptySlot.size()), [] {
        std::string s;
        for (int i = 0; i < 31; ++i) s += kEmptySlot;
        return s;
    }());
}

TEST_F(Journal, WrongSizeFileIsRecreated) {
    // Every case either has a size different from freshFile() or has a count widened to six
    // digits, which makes the file one byte too long. Each must be replaced by a new file holding
    // entry 1.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"cut short", freshFile().substr(0, 2000)},
        {"one byte more", freshFile() + "x"},
        {"count line only", "# Number Of Exception Entries: 00007\n"},
        {"empty", ""},
        {"widened count",
         [] {
             std::string s = header("123456");
             for (int i = 0; i < 32; ++i) s += kEmptySlot;
             return s;
         }()},
    };
    for (const auto& [name, content] : damaged) {
        SCOPED_TRACE(name);
        writeAll(file(), content);
        ASSERT_EQ(log("fresh"), 0u);
        std::string f = readAll(file());
        EXPECT_EQ(f.size(), freshFile().size());
        EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00001");
        EXPECT_EQ(slotLine(f, 0, 2), " Number of Exception Entry: 00001");
    }
}

TEST_F(Journal, UnwritableJournalReportsOne) {
    // A directory that does not exist makes logging return 1 without creating the directory.
    XH_SetDirectory((dir_ / "missing").string());
    EXPECT_EQ(log("lost"), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(Journal, WriteEntryNeedsAnIntactFile) {
    // Entry 5 goes to slot 4 and sets the header count to 5. Unlike XH_LogException, XH_WriteEntry
    // returns 1 when there is no file or the file has the wrong size, and it leaves that file as
    // it was.
    XhEntry e;
    e.number = 5;
    e.text = "five";
    EXPECT_EQ(XH_WriteEntry(e), 1u);  // no file
    writeAll(file(), "short\nfile\n");
    EXPECT_EQ(XH_WriteEntry(e), 1u);
    EXPECT_EQ(readAll(file()), "short\nfile\n");  // nothing half-written

    ASSERT_EQ(XH_CreateLogFile(), 0u);
    EXPECT_EQ(XH_WriteEntry(e), 0u);
    std::string f = readAll(file());
    EXPECT_EQ(lines(f)[4], "# Number Of Exception Entries: 00005");
    EXPECT_EQ(slotLine(f, 4, 2), " Number of Exception Entry: 00005");
    EXPECT_EQ(f.size(), freshFile().size());
}

TEST_F(Journal, DefaultDirectoryIsTakenOnceAtTheFirstEntry) {
    const fs::path start = fs::current_path();
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    // The empty directory is resolved at the first entry, in a. The second entry and the final
    // count still use a's file although the working directory has changed.
    XH_SetDirectory("");
    fs::current_path(dir_ / "a");
    EXPECT_EQ(log("first"), 0u);
    fs::current_path(dir_ / "b");
    EXPECT_EQ(log("second"), 0u);
    // Restores the working directory before the fixture removes dir_.
    fs::current_path(start);
    uint32_t count = 0;
    EXPECT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(fs::exists(dir_ / "a" / "xh_log.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "b" / "xh_log.txt"));
}

// Within a call the first entry of each kind is written and the repeats are
// counted; the call's end says how many followed, once per repeated kind.
TEST_F(Journal, RepeatsWithinACallAreCountedAndToldAtItsEnd) {
    ASSERT_EQ(log("before"), 0u);
    XH_BeginCall();
    // The first of the 437 is written and the other 436 are counted. The entries with reason 5
    // count as a second kind and the third message as a third, giving 4 entries before the call
    // ends.
    for (int i = 0; i < 437; ++i) EXPECT_EQ(log("MEMCOPY Error!!!"), 0u);
    log("MEMCOPY Error!!!", 5);  // another reason is another kind
    log("MEMCOPY Error!!!", 5);
    log("Message too short!!!", 3);
    uint32_t count = 0;
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 4u) << "before, and the first of each of three kinds";
    // The end writes one summary for each kind that repeated: "436 more" with reason 0 in slot 4
    // and "1 more" with reason 5 in slot 5. "Message too short!!!" never repeated, so it gets
    // none.
    XH_EndCall();
    XH_EndCall();             // ends once
    log("MEMCOPY Error!!!");  // after the call: written again
    const std::string f = readAll(file());
    // The diagnostic value starts at column 28 and is 50 wide, so substr(48) keeps its last 30
    // characters.
    auto text = [&](unsigned slot) { return slotLine(f, slot, 10).substr(28 + 50 - 30); };
    auto reason = [&](unsigned slot) { return slotLine(f, slot, 9); };
    EXPECT_EQ(text(4), std::string(30 - 26, ' ') + "436 more: MEMCOPY Error!!!");
    EXPECT_EQ(reason(4), " Reason of Exception:       00000");
    EXPECT_EQ(text(5), std::string(30 - 24, ' ') + "1 more: MEMCOPY Error!!!");
    EXPECT_EQ(reason(5), " Reason of Exception:       00005");
    EXPECT_EQ(text(6), std::string(30 - 16, ' ') + "MEMCOPY Error!!!");
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(slotLine(f, 0, 10), " User Diagnostic:           " + std::string(44, ' ') + "before");
}

// Twenty variants of one failure (another reason each): eight are written, and
// the others are counted with the failure and told once at the end.
TEST_F(Journal, ACallWritesAtMostAFewKindsAndANewCallCountsAfresh) {
    XH_BeginCall();
    for (int k = 0; k < 20; ++k)
        for (int i = 0; i < 3; ++i) log("kind", static_cast<uint32_t>(k));
    // Ending the first call writes one summary for each of the eight written kinds. It then writes
    // one more, in slot 16, for the other twelve kinds: 12 × 3 = 36 entries, under BB 107 and
    // reason 0.
    XH_BeginCall();  // ends the first call
    // The new call starts counting afresh, so this entry is written in slot 17 and its repeat is
    // reported as "1 more" in slot 18.
    log("kind", 0);
    log("kind", 0);
    XH_EndCall();
    uint32_t count = 0;
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    // Eight kinds, their repeats, the rest counted as one; then the second call.
    EXPECT_EQ(count, 8u + 8u + 1u + 2u);
    const std::string f = readAll(file());
    EXPECT_NE(slotLine(f, 16, 10).find("36 more: kind"), std::string::npos) << slotLine(f, 16, 10);
    EXPECT_EQ(slotLine(f, 16, 5), " Number of BB:              00107");
    EXPECT_EQ(slotLine(f, 16, 9), " Reason of Exception:       00000") << "reasons 8 to 19";
    EXPECT_NE(slotLine(f, 18, 10).find("1 more: kind"), std::string::npos) << slotLine(f, 18, 10);
}

// A call meeting a new failure after many others still writes it, with its own
// component, reason and text: the first entry of every kind is written, only its
// repeats are counted and told at the call's end under that same kind.
TEST_F(Journal, ANewKindLateInACallIsWrittenAsItCame) {
    XH_BeginCall();
    for (uint32_t k = 0; k < 8; ++k) log("Message too short!!!", k);
    for (int i = 0; i < 4; ++i) XH_LogException(100, "%M%", 77, 6, 2, "Can not read from COM!!!");
    uint32_t count = 0;
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 9u);
    std::string f = readAll(file());
    EXPECT_EQ(slotLine(f, 8, 5), " Number of BB:              00100");
    EXPECT_EQ(slotLine(f, 8, 7), " Number of Line:            00077");
    EXPECT_EQ(slotLine(f, 8, 9), " Reason of Exception:       00002");
    EXPECT_EQ(slotLine(f, 8, 10),
              " User Diagnostic:           " + std::string(26, ' ') + "Can not read from COM!!!");
    // The three repeats are reported in slot 9 under the same BB and reason.
    XH_EndCall();
    f = readAll(file());
    ASSERT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(slotLine(f, 9, 5), " Number of BB:              00100");
    EXPECT_EQ(slotLine(f, 9, 9), " Reason of Exception:       00002");
    EXPECT_EQ(slotLine(f, 9, 10),
              " User Diagnostic:           " + std::string(18, ' ') + "3 more: Can not read from COM!!!");
}

// Bytes this process has read so far (read(2) and its kin), -1 when not told.
long long bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    // Keys and numbers alternate in the file. The function gives -1 when the file cannot be read
    // or has no rchar line.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A journal of the wrong size is made anew without being read through: a crafted
// file without a line break costs no more than a good one.
TEST_F(Journal, AFileOfTheWrongSizeIsNotReadThrough) {
    if (bytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
    writeAll(file(), "");
    // Extends the empty file to 64 MiB with no line break, about 64 × 2^20 bytes that take no disk
    // space.
    ASSERT_EQ(::truncate(file().c_str(), off_t{64} << 20), 0);  // sparse: no disk
    const long long before = bytesRead();
    EXPECT_EQ(log("after"), 0u);
    // Reading less than 1 MiB during the call shows the wrong size was noticed without reading the
    // content, and the last check shows the file was rebuilt at the normal size.
    EXPECT_LT(bytesRead() - before, 1 << 20) << "the file was read through";
    uint32_t count = 0;
    EXPECT_EQ(XH_ReadEntryCount(count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(fs::file_size(file()), freshFile().size());
}

}  // namespace
