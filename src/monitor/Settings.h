#pragma once
// The settings file "Tavrel.ini": where it lives, the site view's own copy of
// sections COM and View, the index of every key with its reader's default,
// and the settings that stand in for built-in credentials.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Ini.h"

namespace tavrel {

inline constexpr const char* TavrelIniName = "Tavrel.ini";

// Places looked at in order: the program's directory, then the current
// directory; without a file in either, the file in configDirectory, which is
// created there (with the directory) when missing. The first two are often
// shared with others: a file there is taken only when it is the user's (or
// root's), each final link on the way too, and no one else can write it
// (IniTrust::OwnOnly); any other is passed over and told once (SettingsFileNotice).
struct IniSearchPlaces {
    std::string programDirectory;
    std::string currentDirectory;
    std::string configDirectory;
};
// The directory of /proc/self/exe, the current directory, and
// $XDG_CONFIG_HOME/tavrel (~/.config/tavrel without it).
IniSearchPlaces DefaultIniSearchPlaces();
// The file taken and the rule it was taken by; document (when given) receives its
// content, read from the very file that was judged.
struct IniLocation {
    std::string path;
    IniTrust trust = IniTrust::AnyOwner;
};
IniLocation LocateIni(const IniSearchPlaces& places, IniDocument* document = nullptr);
std::string LocateIniFile(const IniSearchPlaces& places);

// The settings file for one use: a path fixed by the tests or the demo,
// otherwise located anew (every use looks the file up again).
std::string TavrelIniPath();
// "" restores the search.
void SetTavrelIniPath(std::string path);
// One section of the settings file, read once for this use.
IniSection TavrelIniSection(std::string section);
// The whole settings file, read once.
IniDocument TavrelIniDocument();

// What the search passed over (or could not read) since start, for the window:
// "Settings file /srv/data/Tavrel.ini passed over: writable by others, mode 0666;
// settings read from /home/op/.config/tavrel/Tavrel.ini". Empty when nothing was.
// Each such file is also told once in the error journal and on the standard error.
std::string SettingsFileNotice();
// Forgets what was told (tests; a new start).
void ForgetSettingsFileNotices();

// [COM] UpdateCycle when the key is missing: monthly, the cycle the view
// schedules by. The Site Properties dialog reads the same, so that its OK does
// not put every site on another cycle than the one in effect.
inline constexpr uint8_t DefaultUpdateCycle = 4;

// The site view's copy of sections COM and View.
struct SiteViewSettings {
    std::string DialNumber = "0";
    std::string PINString = "AT";
    std::string InitString = "AT&FE0S0=2&S0&D0";
    std::string DialString = "ATX3DT";
    std::string HangupString = "ATH";
    uint8_t PortNumber = 1;
    uint8_t ModemMode = 1;
    uint8_t StandbyTime = 15;
    uint8_t UpdateCycle = DefaultUpdateCycle;
    uint32_t UpdateTime = 0;  // seconds since 1970, unsigned as the record's call times
    uint8_t FileType = 15;
    uint8_t Firmware = 0;
    std::string ImageFile;
    std::string FirmwareName;
    std::array<uint8_t, 4> FirmwareVersion{};  // most significant first
    uint8_t MainWindow = 0;
    uint8_t Detailed = 0;
};

// Reads sections COM and View of the settings file (defaults for whatever is
// missing; UpdateTime defaults to the moment of reading).
void ReadIniSettings(SiteViewSettings& settings, Clock& clock = appClock());
void ReadIniSettings(SiteViewSettings& settings, const std::string& iniPath, Clock& clock = appClock());
// Flushes the profile cache of section "SiteView"; writes no key.
void FlushIniCache();

// Texts read as buffers of this size (terminator included).
inline constexpr size_t CredentialBufferSize = 9;  // 8 characters
inline constexpr size_t PortPathBufferSize = 4096;

// Credentials, never to be logged or shown. Section "ORVI-RC Setup".
std::string ReadDefaultUserID();    // "DefaultUserID", default "LodmXE0": first user ID of new sites
std::string ReadDefaultPassword();  // "DefaultPassword", default "Brombeer": passwords of new sites
std::string ReadServiceUserID();    // "ServiceUserID", default "47250613": login of the service dialogs
std::string ReadServicePassword();  // "ServicePassword", default "72584420"

// [Ports] COM1..COM10: the device path behind a port number ("" not mapped).
std::string ReadPortPath(int port);

// Installs the settings behind the port map ([Ports]) and behind the
// credentials of new site records. Called once at start-up.
void InstallSettingsProviders();

// Index of every section and key. Where readers disagree on a default, one
// row per reader.
enum class IniValueType : uint8_t { Text, Byte, Int16, Int32 };
struct IniKeyInfo {
    const char* section;
    const char* key;
    IniValueType type;
    uint16_t textSize;        // buffer size of a text, terminator included
    const char* defaultText;  // texts
    int64_t defaultNumber;    // integers
    bool defaultIsNow;        // UpdateTime: the moment of reading
    const char* reader;       // nullptr: every reader
    bool secret;              // never logged or shown in clear
};
std::span<const IniKeyInfo> IniKeyIndex();
// The row of that reader, else the row for every reader, else the first row; nullptr when unknown.
const IniKeyInfo* FindIniKey(std::string_view section, std::string_view key, std::string_view reader = {});

}  // namespace tavrel
