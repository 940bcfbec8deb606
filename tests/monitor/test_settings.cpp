/*
 * Checks how the settings file is found, read, bounded and trusted, using throwaway directories
 * and files. TempDir gives each check a fresh directory that is removed with everything in it, and
 * ScopedEnv changes one environment variable and puts it back. Several routines keep process-wide
 * state: the path set by SetTavrelIniPath, the remembered notices, the journal directory, and the
 * installed providers. The SettingsFile fixture resets the path and providers after every check.
 * The ownership checks call ForgetSettingsFileNotices and XH_SetDirectory inside test::inChild
 * before locating anything.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "comm/readdata_support.h"
#include "monitor/Settings.h"
#include "monitor/SiteRecord.h"
#include "platform/AtomicFile.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "support/OpenWatch.h"
#include "support/OtherUsers.h"

namespace tavrel {
namespace {

// Unique scratch directory for one check; file() gives paths inside it.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs the writable buffer of t
        // rather than a literal.
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_settings_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    // remove_all also deletes whatever files and subdirectories the check left behind.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return joinPath(path, name); }
};

// Binary mode writes the text byte for byte. The temporary stream is closed at the end of the
// statement, so the file is complete before the next call reads it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
  public:
    // The old value is copied before setenv or unsetenv runs, because those calls may invalidate
    // the pointer that getenv returned. A null value means the variable is unset for the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the variable exactly: the saved value, or absent again if it was unset before.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    // Empty when the variable did not exist at construction.
    std::optional<std::string> old_;
};

// With no file, every field takes its built-in default, and nothing is created on disk.
TEST(SettingsRead, NoFileGivesTheSiteViewDefaults) {
    TempDir dir;
    // UpdateTime defaults to the clock's wall seconds, so a simulated clock makes the expected
    // value exact.
    SimClock clock(1'700'000'123);
    SiteViewSettings s;
    // A leftover value proves that reading overwrites the field instead of keeping it.
    s.DialNumber = "stale";
    ReadIniSettings(s, dir.file("Tavrel.ini"), clock);
    EXPECT_EQ(s.DialNumber, "0");
    EXPECT_EQ(s.PINString, "AT");
    EXPECT_EQ(s.InitString, "AT&FE0S0=2&S0&D0");
    EXPECT_EQ(s.DialString, "ATX3DT");
    EXPECT_EQ(s.HangupString, "ATH");
    EXPECT_EQ(s.PortNumber, 1);
    EXPECT_EQ(s.ModemMode, 1);
    EXPECT_EQ(s.StandbyTime, 15);
    EXPECT_EQ(s.UpdateCycle, 4);
    EXPECT_EQ(s.UpdateTime, 1'700'000'123u);  // the moment of reading
    EXPECT_EQ(s.FileType, 15);
    EXPECT_EQ(s.Firmware, 0);
    EXPECT_EQ(s.ImageFile, "");
    EXPECT_EQ(s.FirmwareName, "");
    EXPECT_EQ(s.FirmwareVersion, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(s.MainWindow, 0);
    EXPECT_EQ(s.Detailed, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("Tavrel.ini")));  // reading creates nothing

    // Moving the clock and reading again shows the default time is taken anew at each reading, not
    // kept from the first one.
    clock.setWallSeconds(1'700'000'999);
    ReadIniSettings(s, dir.file("Tavrel.ini"), clock);
    EXPECT_EQ(s.UpdateTime, 1'700'000'999u);
}

// Each value is cut to the size and type of its field.
TEST(SettingsRead, ValuesAreCutToTheirFields) {
    TempDir dir;
    const std::string path = dir.file("Tavrel.ini");
    writeText(path,
              "[com]\n"
              "DialNumber=" +
                  std::string(60, '7') +
                  "\n"
                  "ModemMode=257\n"
                  "UpdateTime=-5\n"
                  "FirmwareVersion=16909060\n"
                  "FirmwareName=FIRMWARE_NAME_16\n"
                  "ImageFile=/opt/fw/image.img\n"
                  "[VIEW]\n"
                  "MainWindow=4\n"
                  "Detailed=300\n");
    SiteViewSettings s;
    ReadIniSettings(s, path);
    // 60 characters come back as 49, one less than the size of 50 that the text reads here pass,
    // which leaves room for a terminator.
    EXPECT_EQ(s.DialNumber, std::string(49, '7'));
    // 257 is 0x101; only its low byte, 1, survives.
    EXPECT_EQ(s.ModemMode, 1);  // the low 8 bits
    // -5 taken modulo 2^32 is 4294967291, which is 0xFFFFFFFB.
    EXPECT_EQ(s.UpdateTime, 0xFFFFFFFBu);  // modulo 2^32, unsigned
    // 16909060 is 0x01020304, split most significant byte first into {1, 2, 3, 4}.
    EXPECT_EQ(s.FirmwareVersion, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.FirmwareName, "FIRMWARE_NAME_16");  // all 16 characters, as the record holds them
    EXPECT_EQ(s.ImageFile, "/opt/fw/image.img");
    EXPECT_EQ(s.MainWindow, 4);
    // 300 - 256 = 44, again only the low byte.
    EXPECT_EQ(s.Detailed, 44);

    // The section is written [COM] here and [com] above, so section names match regardless of
    // case.
    writeText(path, "[COM]\nFirmwareVersion=4278190080\nFirmwareName=" + std::string(20, 'F') + "\n");
    ReadIniSettings(s, path);
    // 4278190080 is 0xFF000000, which gives {255, 0, 0, 0}.
    EXPECT_EQ(s.FirmwareVersion, (std::array<uint8_t, 4>{255, 0, 0, 0}));
    // FirmwareName has a text size of 17, so 20 characters are cut to 16.
    EXPECT_EQ(s.FirmwareName, std::string(16, 'F'));
}

// FindIniKey matches section and key regardless of case. The optional third argument picks one
// reader's row where readers disagree, as Parity defaults to 2 for the hex import dialog and 0 for
// the COM dialog.
TEST(SettingsIndex, RowsAndReaders) {
    EXPECT_EQ(FindIniKey("COM", "UpdateCycle", "site view")->defaultNumber, 4);
    EXPECT_EQ(FindIniKey("COM", "UpdateCycle", "site properties dialog")->defaultNumber, 4);
    EXPECT_EQ(FindIniKey("com", "parity", "hex import dialog")->defaultNumber, 2);
    EXPECT_EQ(FindIniKey("COM", "Parity", "COM dialog")->defaultNumber, 0);
    EXPECT_TRUE(FindIniKey("COM", "UpdateTime")->defaultIsNow);
    EXPECT_EQ(FindIniKey("COM", "FirmwareName")->textSize, 17);
    EXPECT_STREQ(FindIniKey("Firmware", "ImageFile")->defaultText, "");
    // The same key name in different sections has separate rows with separate defaults.
    EXPECT_EQ(FindIniKey("ORVI-RC Setup", "SerialNumber")->defaultNumber, 18000);
    EXPECT_EQ(FindIniKey("Windvane", "SerialNumber")->defaultNumber, 0);
    EXPECT_TRUE(FindIniKey("COM", "PINString")->secret);
    EXPECT_TRUE(FindIniKey("ORVI-RC Setup", "ServicePassword")->secret);
    EXPECT_EQ(FindIniKey("COM", "NoSuchKey"), nullptr);
    // Every text row must have a positive size and a non-null default, since readers take both
    // from the index.
    for (const IniKeyInfo& k : IniKeyIndex()) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        if (k.type == IniValueType::Text) {
            EXPECT_GT(k.textSize, 0);
            EXPECT_NE(k.defaultText, nullptr);
        }
    }

    // The site view's reader and the index agree.
    TempDir dir;
    SiteViewSettings s;
    SimClock clock(0);
    // A file that does not exist yields the defaults, which must equal the index rows.
    ReadIniSettings(s, dir.file("none.ini"), clock);
    EXPECT_EQ(s.DialNumber, FindIniKey("COM", "DialNumber")->defaultText);
    EXPECT_EQ(s.InitString, FindIniKey("COM", "InitString")->defaultText);
    EXPECT_EQ(s.StandbyTime, FindIniKey("COM", "StandbyTime")->defaultNumber);
    EXPECT_EQ(s.FileType, FindIniKey("COM", "FileType")->defaultNumber);
    EXPECT_EQ(s.PortNumber, FindIniKey("COM", "PortNumber")->defaultNumber);
}

// The search order is program directory, then current directory, then the config directory, which
// is the only place a file is created.
TEST(SettingsLocate, ProgramDirectoryThenCurrentThenConfig) {
    TempDir program, current, root;
    const std::string config = joinPath(joinPath(root.path, "deep"), "tavrel");
    const IniSearchPlaces places{program.path, current.path, config};

    writeText(current.file("Tavrel.ini"), "[COM]\n");
    // Only the current directory has a file, so it is taken.
    EXPECT_EQ(LocateIniFile(places), current.file("Tavrel.ini"));
    writeText(program.file("Tavrel.ini"), "[COM]\n");
    // Once the program directory has one too, it wins.
    EXPECT_EQ(LocateIniFile(places), program.file("Tavrel.ini"));
    // Finding a file never creates the config directory.
    EXPECT_FALSE(std::filesystem::exists(config));

    std::filesystem::remove(program.file("Tavrel.ini"));
    std::filesystem::remove(current.file("Tavrel.ini"));
    // A directory named Tavrel.ini does not count as found, so the search falls through.
    std::filesystem::create_directory(program.file("Tavrel.ini"));  // not a file: not found there
    const std::string fallback = joinPath(config, "Tavrel.ini");
    // The fallback is created along with the missing "deep" parent: the directory with mode 0700
    // and the file with mode 0600.
    EXPECT_EQ(LocateIniFile(places), fallback);
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing fallback file is used as it is.
    writeText(fallback, "[COM]\nDialNumber=42\n");
    EXPECT_EQ(LocateIniFile(places), fallback);
    // An existing fallback is read as it is, without being recreated or emptied.
    EXPECT_EQ(IniGetString(LocateIniFile(places), "COM", "DialNumber", "", 50), "42");
}

// The program's and the current directory are often shared: a settings file there
// is taken only when it is the user's (or root's), each final link on the way too,
// and no one else can write it. Any other is passed over, the search going on as
// before, and told once: in the error journal, on the standard error and (for the
// window) in the notice, which says which file was passed over, why, and which
// file the settings come from.
TEST(SettingsLocate, AFileOthersCouldHaveWrittenIsPassedOverAndTold) {
    using namespace tavrel::test;
    // A case is skipped when make returns false, is taken when reason is null, and otherwise names
    // the notice text and the journal text.
    struct Case {
        const char* what;
        std::function<bool(const std::string& file)> make;  // false: cannot be made here
        const char* reason;                                 // nullptr: taken
        const char* journal;
    };
    // Giving files to other owners and making links of other owners needs this ability; without it
    // those cases are skipped, not failed.
    const bool root = canActAsOtherUsers();
    auto chmodTo = [](unsigned mode) {
        return [mode](const std::string& f) { return ::chmod(f.c_str(), mode) == 0; };
    };
    // Renames the candidate to ".kept" and puts a symbolic link in its place. The link and its
    // target each get their own owner, so link and target ownership can be checked separately.
    auto linkTo = [root](uid_t linkOwner, uid_t fileOwner) {
        return [=](const std::string& f) {
            const std::string kept = f + ".kept";
            return root && ::rename(f.c_str(), kept.c_str()) == 0 &&
                   ::symlink(kept.c_str(), f.c_str()) == 0 && giveTo(f, linkOwner, linkOwner) &&
                   giveTo(kept, fileOwner, fileOwner);
        };
    };
    const Case cases[] = {
        {"ours", [](const std::string&) { return true; }, nullptr, nullptr},
        {"root's", [root](const std::string& f) { return root && giveTo(f, 0, 0); }, nullptr, nullptr},
        {"own link to own file", linkTo(ProgramUid, ProgramUid), nullptr, nullptr},
        {"another user's", [root](const std::string& f) { return root && giveTo(f, OtherUid, OtherGid); },
         "owned by another user, uid 46102", "another user's"},
        {"writable by its group", chmodTo(0664), "writable by its group, mode 0664", "writable by group"},
        {"writable by others", chmodTo(0646), "writable by others, mode 0646", "writable by others"},
        {"unreadable", chmodTo(0), "Permission denied", "not readable"},
        {"too large",
         [](const std::string& f) {
             // Extending the file to one byte past IniFileSizeLimit costs no disk, and just
             // crosses the bound.
             return ::truncate(f.c_str(), static_cast<off_t>(IniFileSizeLimit + 1)) == 0;
         },
         "larger than 1 MiB", "too large"},
        {"a directory",
         [](const std::string& f) { return ::unlink(f.c_str()) == 0 && ::mkdir(f.c_str(), 0700) == 0; },
         "not a regular file", "no regular file"},
        {"another user's link to an own file", linkTo(OtherUid, ProgramUid),
         "a symbolic link of another user, uid 46102", "link of another user"},
        {"own link to another user's file", linkTo(ProgramUid, OtherUid), "owned by another user, uid 46102",
         "another user's"},
    };
    // Every case runs at both places, since each one is checked the same way.
    for (const char* place : {"program", "current"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(place) + " directory, " + c.what);
            TempDir top;
            const std::string program = top.file("program"), current = top.file("current");
            const std::string home = top.file("home");
            for (const std::string& d : {program, current, home}) std::filesystem::create_directory(d);
            // The directories are open to everyone, so the outcome turns on the candidate file and
            // not on the directories above it.
            for (const std::string& d : {top.path, program, current, home}) ::chmod(d.c_str(), 0777);
            const IniSearchPlaces places{program, current, joinPath(home, ".config/tavrel")};
            const std::string candidate =
                joinPath(std::string(place) == "program" ? program : current, "Tavrel.ini");
            const std::string config = joinPath(places.configDirectory, "Tavrel.ini");
            // Readable by all, as files others give away usually are: only whose it is decides.
            writeText(candidate, std::string("[COM]\nDialNumber=") + place + "\n");
            ::chmod(candidate.c_str(), 0644);
            // The candidate starts as the program user's, so the make step changes only the
            // property under test.
            if (root) giveTo(candidate, ProgramUid, ProgramGid);
            if (!c.make(candidate)) {
                // Reported and skipped, so an unprivileged run still checks the cases it can
                // build.
                std::fprintf(stderr, "not tested (cannot be made here): %s\n", c.what);
                continue;
            }
            const std::string errors = top.file("stderr");
            // Standard error goes to a file, and remembered notices are cleared first. The journal
            // goes under top.path, where journalTexts reads it afterwards.
            const std::optional<std::string> out = inChild(root, [&] {
                std::FILE* e = std::freopen(errors.c_str(), "w", stderr);
                ForgetSettingsFileNotices();
                XH_SetDirectory(top.path);
                std::string text;
                // Two locations in a row must give the same answer while telling about the
                // passed-over file only once.
                for (int i = 0; i < 2; ++i) text += LocateIniFile(places) + "\n";
                IniDocument taken;
                // The document filled here is the file actually taken. For a passed-over
                // candidate, that is the freshly created, empty fallback, so DialNumber reads as
                // "-".
                LocateIni(places, &taken);
                text += taken.getString("COM", "DialNumber", "-", 50) + "\n";
                text += SettingsFileNotice();
                if (e) std::fclose(e);
                return text;
            });
            ASSERT_TRUE(out.has_value());
            std::string told;
            readWholeFile(errors, told);
            const std::vector<std::string> journaled = journalTexts(top.path);
            if (!c.reason) {
                EXPECT_EQ(*out, candidate + "\n" + candidate + "\n" + place + "\n");  // no notice
                EXPECT_EQ(told, "");
                EXPECT_EQ(journaled, std::vector<std::string>{});
            } else {
                // The window notice names the file passed over, the reason, and the file the
                // settings came from.
                EXPECT_EQ(*out, config + "\n" + config + "\n-\n" + "Settings file " + candidate +
                                    " passed over: " + c.reason + "; settings read from " + config);
                // Exactly one line on standard error and one journal entry, even after two
                // searches.
                EXPECT_EQ(told, "Settings file " + candidate + " passed over: " + c.reason + "\n");
                EXPECT_EQ(journaled, std::vector<std::string>{std::string("Tavrel.ini passed over: ") +
                                                              c.journal + "!!!"});
            }
        }
    }
}

// Passed over, the search goes on to the next place; a file that becomes the
// user's own again is taken again, and its notice is gone.
TEST(SettingsLocate, ThePlaceAfterAPassedOverFileIsLookedAtAndAMendedFileTakenAgain) {
    // A passed-over program-directory file sends the search on to the current directory. Once
    // mended, it is taken again, and the notice comes back empty.
    TempDir program, current, home;
    const IniSearchPlaces places{program.path, current.path, joinPath(home.path, "tavrel")};
    writeText(program.file("Tavrel.ini"), "[COM]\nDialNumber=1\n");
    writeText(current.file("Tavrel.ini"), "[COM]\nDialNumber=2\n");
    ::chmod(program.file("Tavrel.ini").c_str(), 0666);
    // The notice and journal state are process-wide, so the steps run in a child after
    // ForgetSettingsFileNotices.
    const std::optional<std::string> out = test::inChild(false, [&] {
        ForgetSettingsFileNotices();
        XH_SetDirectory(home.path);
        std::string text = LocateIniFile(places) + "\n";
        text += SettingsFileNotice() + "\n";
        ::chmod(program.file("Tavrel.ini").c_str(), 0600);
        text += LocateIniFile(places) + "\n";
        return text + SettingsFileNotice();
    });
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, current.file("Tavrel.ini") + "\nSettings file " + program.file("Tavrel.ini") +
                        " passed over: writable by others, mode 0666; settings read from " +
                        current.file("Tavrel.ini") + "\n" + program.file("Tavrel.ini") + "\n");
}

// A use of the settings (a dialog's section, the site view's reading) reads the
// file once, however many keys it takes: a large file costs one reading, not one
// per key.
TEST(SettingsRead, OneUseReadsTheFileOnce) {
    // OpenWatch counts how often the file is opened. A section object and a whole site-view
    // reading each cost one open, however many keys they read.
    TempDir dir;
    const std::string path = dir.file("Tavrel.ini");
    writeText(path, "[COM]\nDialNumber=0301234\nPINString=1234\nPortNumber=2\n");
    SetTavrelIniPath(path);
    test::OpenWatch opens(path);
    ASSERT_TRUE(opens.watching());
    // Reads the file once; all later getString and getInt calls on com are answered from that
    // copy.
    const IniSection com = TavrelIniSection("COM");
    std::string texts;
    for (const char* key : {"DialNumber", "PINString", "InitString", "DialString", "HangupString"})
        texts += com.getString(key, "-", 50) + ",";
    EXPECT_EQ(com.getInt("PortNumber", 1), 2u);
    EXPECT_EQ(texts, "0301234,1234,-,-,-,");
    // Five text keys and one number, yet one open. Keys missing from the file give their passed
    // defaults, such as "-".
    EXPECT_EQ(opens.count(), 1u);
    SiteViewSettings s;
    SimClock clock(0);
    ReadIniSettings(s, clock);
    EXPECT_EQ(s.DialNumber, "0301234");
    // The site-view reading is a new use, so the count rises to exactly 2.
    EXPECT_EQ(opens.count(), 2u);
    // Clears the process-wide path so later checks do not find this directory, which no longer
    // exists once dir is destroyed.
    SetTavrelIniPath("");
}

// A settings file above the bound is refused without being read: the readers
// take the defaults, a write says why and leaves it as it is.
TEST(SettingsRead, AFileLargerThanTheBoundIsRefusedUnread) {
    // IniTrust::AnyOwner leaves only the size check to refuse the file, and the refusal text names
    // the bound.
    TempDir dir;
    const std::string path = dir.file("Tavrel.ini");
    writeText(path, "[COM]\nDialNumber=0301234\n");
    // Sparse: 2 GB that cost no disk.
    ASSERT_EQ(::truncate(path.c_str(), off_t{2} << 30), 0);
    IniDocument doc;
    IniRefusal refusal;
    EXPECT_FALSE(IniDocument::read(path, doc, IniTrust::AnyOwner, &refusal));
    EXPECT_EQ(refusal.text(), "larger than 1 MiB");
    // The reader falls back to its default "0" instead of the stored 0301234.
    EXPECT_EQ(IniGetString(path, "COM", "DialNumber", "0", 50), "0");
    const std::vector<IniKeyValue> now = {{"DialNumber", "1"}};
    const IniWriteOutcome outcome = IniWriteChangedKeys(path, "COM", {}, now);
    EXPECT_FALSE(outcome.ok);
    // The write reports the path and the reason.
    EXPECT_EQ(IniWriteFailureText(outcome), path + ": larger than 1 MiB");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The size is still 2 GiB, so the refused write left the file unchanged.
    EXPECT_EQ(st.st_size, off_t{2} << 30);
    // At the bound it is still a settings file.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(IniFileSizeLimit)), 0);
    EXPECT_TRUE(IniDocument::read(path, doc));
    EXPECT_EQ(doc.getString("COM", "DialNumber", "0", 50), "0301234");
}

// The config directory comes from XDG_CONFIG_HOME only when that value is absolute; otherwise it
// comes from HOME/.config. Either way "tavrel" is appended.
TEST(SettingsLocate, DefaultPlaces) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config");
        IniSearchPlaces p = DefaultIniSearchPlaces();
        EXPECT_EQ(p.configDirectory, "/srv/config/tavrel");
        EXPECT_EQ(p.currentDirectory, cwd);
        // The program directory is the directory of the running executable, with links resolved.
        EXPECT_EQ(p.programDirectory, std::filesystem::canonical("/proc/self/exe").parent_path().string());
    }
    {
        // A relative XDG value is treated as if unset.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
        ScopedEnv home("HOME", "/home/operator");
        EXPECT_EQ(DefaultIniSearchPlaces().configDirectory, "/home/operator/.config/tavrel");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/operator");
        EXPECT_EQ(DefaultIniSearchPlaces().configDirectory, "/home/operator/.config/tavrel");
    }
}

// Points the process-wide settings path at a file that does not exist until a check writes it.
// TearDown clears the path and both providers that InstallSettingsProviders sets.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override { SetTavrelIniPath(dir.file("Tavrel.ini")); }
    void TearDown() override {
        SetTavrelIniPath("");
        setNewSiteCredentialsProvider(nullptr);
        setPortPathProvider(nullptr);
    }
    TempDir dir;
};

// Without a file, the four credentials come from built-in values; with one, the file's values win.
TEST_F(SettingsFile, CredentialsHaveBuiltInDefaults) {
    EXPECT_EQ(ReadDefaultUserID(), "LodmXE0");
    EXPECT_EQ(ReadDefaultPassword(), "Brombeer");
    EXPECT_EQ(ReadServiceUserID(), "47250613");
    EXPECT_EQ(ReadServicePassword(), "72584420");

    writeText(dir.file("Tavrel.ini"),
              "[ORVI-RC Setup]\n"
              "SerialNumber=18000\n"
              "DefaultUserID=Op1\n"
              "DefaultPassword=verylongpassword\n"
              "ServiceUserID=11112222\n"
              "ServicePassword=33334444\n");
    EXPECT_EQ(ReadDefaultUserID(), "Op1");
    // Passwords are cut to 8 characters.
    EXPECT_EQ(ReadDefaultPassword(), "verylong");  // 8 characters
    EXPECT_EQ(ReadServiceUserID(), "11112222");
    EXPECT_EQ(ReadServicePassword(), "33334444");

    // Once installed, the providers make new site credentials and InitSiteRecord use the settings
    // file's values.
    InstallSettingsProviders();
    NewSiteCredentials c = newSiteCredentials();
    EXPECT_EQ(c.userId, "Op1");
    EXPECT_EQ(c.password, "verylong");
    auto r = std::make_unique<SiteRecord>();
    InitSiteRecord(DeviceType::OrviRc, 1, *r);
    EXPECT_EQ(r->password(1), "verylong");
}

// Port keys match regardless of case, and spaces around the value are trimmed. Only COM1 to COM10
// are mapped, and an absent key gives "".
TEST_F(SettingsFile, PortsSectionMapsPortNumbers) {
    writeText(dir.file("Tavrel.ini"),
              "[Ports]\n"
              "COM1=/dev/ttyUSB0\n"
              "com3 = /dev/serial/by-id/usb-Modem_1234-if00 \n"
              "COM11=/dev/ttyS10\n");
    EXPECT_EQ(ReadPortPath(1), "/dev/ttyUSB0");
    EXPECT_EQ(ReadPortPath(2), "");
    EXPECT_EQ(ReadPortPath(3), "/dev/serial/by-id/usb-Modem_1234-if00");
    EXPECT_EQ(ReadPortPath(11), "");  // only COM1 to COM10
    InstallSettingsProviders();
    // The port map sees the same value once providers are installed.
    EXPECT_EQ(portDevicePath(1), "/dev/ttyUSB0");
}

// Flushing with no file and nothing changed does not create the file.
TEST_F(SettingsFile, FlushWritesNothing) {
    FlushIniCache();
    EXPECT_FALSE(std::filesystem::exists(dir.file("Tavrel.ini")));
}

}  // namespace
}  // namespace tavrel
