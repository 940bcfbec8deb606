#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "monitor/Settings.h"
#include "monitor/SiteRecord.h"
#include "platform/AtomicFile.h"
#include "platform/PortMap.h"

namespace tavrel {
namespace {

struct TempDir {
    std::string path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_settings_XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return joinPath(path, name); }
};

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsRead, NoFileGivesTheSiteViewDefaults) {
    TempDir dir;
    SimClock clock(1'700'000'123);
    SiteViewSettings s;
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

    clock.setWallSeconds(1'700'000'999);
    ReadIniSettings(s, dir.file("Tavrel.ini"), clock);
    EXPECT_EQ(s.UpdateTime, 1'700'000'999u);
}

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
    EXPECT_EQ(s.DialNumber, std::string(49, '7'));
    EXPECT_EQ(s.ModemMode, 1);  // the low 8 bits
    EXPECT_EQ(s.UpdateTime, 0xFFFFFFFBu);  // modulo 2^32, unsigned
    EXPECT_EQ(s.FirmwareVersion, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.FirmwareName, "FIRMWARE_NAME_16");  // all 16 characters, as the record holds them
    EXPECT_EQ(s.ImageFile, "/opt/fw/image.img");
    EXPECT_EQ(s.MainWindow, 4);
    EXPECT_EQ(s.Detailed, 44);

    writeText(path, "[COM]\nFirmwareVersion=4278190080\nFirmwareName=" + std::string(20, 'F') + "\n");
    ReadIniSettings(s, path);
    EXPECT_EQ(s.FirmwareVersion, (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(s.FirmwareName, std::string(16, 'F'));
}

TEST(SettingsIndex, RowsAndReaders) {
    EXPECT_EQ(FindIniKey("COM", "UpdateCycle", "site view")->defaultNumber, 4);
    EXPECT_EQ(FindIniKey("COM", "UpdateCycle", "site properties dialog")->defaultNumber, 4);
    EXPECT_EQ(FindIniKey("com", "parity", "hex import dialog")->defaultNumber, 2);
    EXPECT_EQ(FindIniKey("COM", "Parity", "COM dialog")->defaultNumber, 0);
    EXPECT_TRUE(FindIniKey("COM", "UpdateTime")->defaultIsNow);
    EXPECT_EQ(FindIniKey("COM", "FirmwareName")->textSize, 17);
    EXPECT_STREQ(FindIniKey("Firmware", "ImageFile")->defaultText, "");
    EXPECT_EQ(FindIniKey("ORVI-RC Setup", "SerialNumber")->defaultNumber, 18000);
    EXPECT_EQ(FindIniKey("Windvane", "SerialNumber")->defaultNumber, 0);
    EXPECT_TRUE(FindIniKey("COM", "PINString")->secret);
    EXPECT_TRUE(FindIniKey("ORVI-RC Setup", "ServicePassword")->secret);
    EXPECT_EQ(FindIniKey("COM", "NoSuchKey"), nullptr);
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
    ReadIniSettings(s, dir.file("none.ini"), clock);
    EXPECT_EQ(s.DialNumber, FindIniKey("COM", "DialNumber")->defaultText);
    EXPECT_EQ(s.InitString, FindIniKey("COM", "InitString")->defaultText);
    EXPECT_EQ(s.StandbyTime, FindIniKey("COM", "StandbyTime")->defaultNumber);
    EXPECT_EQ(s.FileType, FindIniKey("COM", "FileType")->defaultNumber);
    EXPECT_EQ(s.PortNumber, FindIniKey("COM", "PortNumber")->defaultNumber);
}

TEST(SettingsLocate, ProgramDirectoryThenCurrentThenConfig) {
    TempDir program, current, root;
    const std::string config = joinPath(joinPath(root.path, "deep"), "tavrel");
    const IniSearchPlaces places{program.path, current.path, config};

    writeText(current.file("Tavrel.ini"), "[COM]\n");
    EXPECT_EQ(LocateIniFile(places), current.file("Tavrel.ini"));
    writeText(program.file("Tavrel.ini"), "[COM]\n");
    EXPECT_EQ(LocateIniFile(places), program.file("Tavrel.ini"));
    EXPECT_FALSE(std::filesystem::exists(config));

    std::filesystem::remove(program.file("Tavrel.ini"));
    std::filesystem::remove(current.file("Tavrel.ini"));
    std::filesystem::create_directory(program.file("Tavrel.ini"));  // not a file: not found there
    const std::string fallback = joinPath(config, "Tavrel.ini");
    EXPECT_EQ(LocateIniFile(places), fallback);
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing fallback file is used as it is.
    writeText(fallback, "[COM]\nDialNumber=42\n");
    EXPECT_EQ(LocateIniFile(places), fallback);
    EXPECT_EQ(IniGetString(LocateIniFile(places), "COM", "DialNumber", "", 50), "42");
}

TEST(SettingsLocate, DefaultPlaces) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/config");
        IniSearchPlaces p = DefaultIniSearchPlaces();
        EXPECT_EQ(p.configDirectory, "/srv/config/tavrel");
        EXPECT_EQ(p.currentDirectory, cwd);
        EXPECT_EQ(p.programDirectory, std::filesystem::canonical("/proc/self/exe").parent_path().string());
    }
    {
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
    EXPECT_EQ(ReadDefaultPassword(), "verylong");  // 8 characters
    EXPECT_EQ(ReadServiceUserID(), "11112222");
    EXPECT_EQ(ReadServicePassword(), "33334444");

    InstallSettingsProviders();
    NewSiteCredentials c = newSiteCredentials();
    EXPECT_EQ(c.userId, "Op1");
    EXPECT_EQ(c.password, "verylong");
    auto r = std::make_unique<SiteRecord>();
    InitSiteRecord(DeviceType::OrviRc, 1, *r);
    EXPECT_EQ(r->password(1), "verylong");
}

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
    EXPECT_EQ(portDevicePath(1), "/dev/ttyUSB0");
}

TEST_F(SettingsFile, FlushWritesNothing) {
    FlushIniCache();
    EXPECT_FALSE(std::filesystem::exists(dir.file("Tavrel.ini")));
}

}  // namespace
}  // namespace tavrel
