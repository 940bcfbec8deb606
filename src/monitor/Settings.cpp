/*
 * Finds, reads and describes the program's settings file. A path set with SetTavrelIniPath is used
 * as it stands; otherwise the program directory and then the current directory are searched for a
 * file that reads under IniTrust::OwnOnly, and failing both, a file in the per-user config
 * directory is created if needed and read under IniTrust::AnyOwner. Each use locates and reads the
 * file again, so the path, trust and content an IniSection gets come from one look. Refused files
 * are noted once per reason for SettingsFileNotice, and those notes are dropped when that file is
 * taken again. KeyIndex lists every key with its default, and FindIniKey picks the entry meant for
 * a given reader.
 */
#include "monitor/Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "monitor/SiteRecord.h"
#include "platform/AtomicFile.h"
#include "platform/PortMap.h"
#include "platform/RegularFile.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

// Guards gFixedIniPath; an empty path means the search decides.
std::mutex gPathMutex;
std::string gFixedIniPath;

// Settings files passed over or not read, each told once until it is taken again.
struct PassedOver {
    std::string path;
    std::string reason;
    bool searched;  // passed over in the search, not the file in use
};
// Guards gPassedOver and gTakenPath together, so a notice never pairs entries with a taken path
// from another search.
std::mutex gNoticeMutex;
std::vector<PassedOver> gPassedOver;
std::string gTakenPath;

// A path is told again when its reason changes, but not for a repeat of the same reason. Logging
// happens after the lock is released, so a slow journal or stderr never holds up other threads'
// notices.
void tellPassedOver(const std::string& path, const IniRefusal& refusal, bool searched) {
    const std::string reason = refusal.text();
    {
        std::lock_guard<std::mutex> lock(gNoticeMutex);
        for (const PassedOver& p : gPassedOver)
            if (p.path == path && p.reason == reason) return;
        gPassedOver.push_back({path, reason, searched});
    }
    const char* what = searched ? "passed over" : "not read";
    const std::string journal = std::string(TavrelIniName) + " " + what + ": " + refusal.shortText() + "!!!";
    XH_LOG(107, refusal.number(), journal.c_str());
    std::fprintf(stderr, "Settings file %s %s: %s\n", path.c_str(), what, reason.c_str());
}

// Dropping the path's notes means that if the same file fails again later, it is told again rather
// than staying silent.
void taken(const std::string& path) {
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gTakenPath = path;
    std::erase_if(gPassedOver, [&](const PassedOver& p) { return p.path == path; });
}

// "/a/b" gives "/a", "/a" gives "/", and "a" (no slash) gives an empty string.
std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p with private directories.
void makeDirectories(const std::string& path) {
    // An empty path makes no directories, so an unset config directory creates nothing.
    if (path.empty()) return;
    // The search starts at 1 to step over a leading slash. "/h/u/.config/tavrel" makes "/h",
    // "/h/u" and "/h/u/.config", then the full path after the loop.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        makeDirectory(path.substr(0, pos), 0700);
    makeDirectory(path, 0700);
}

// HOME wins when set and non-empty; otherwise the passwd entry is used. An empty result leaves the
// config directory unset.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// Folds only ASCII A–Z, so other bytes must match exactly. Strings of different lengths never
// match.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// These helpers fill IniKeyInfo in one field order. now() sets the flag the others leave false,
// for a key with no fixed default; readSiteViewSettings takes UpdateTime's default from the clock.
constexpr IniKeyInfo text(const char* section, const char* key, uint16_t size, const char* def,
                          const char* reader = nullptr, bool secret = false) {
    return IniKeyInfo{section, key, IniValueType::Text, size, def, 0, false, reader, secret};
}
constexpr IniKeyInfo number(const char* section, const char* key, IniValueType type, int64_t def,
                            const char* reader = nullptr) {
    return IniKeyInfo{section, key, type, 0, nullptr, def, false, reader, false};
}
constexpr IniKeyInfo now(const char* section, const char* key) {
    return IniKeyInfo{section, key, IniValueType::Int32, 0, nullptr, 0, true, nullptr, false};
}

using T = IniValueType;
constexpr const char* Com = "COM";
constexpr const char* Rc = "ORVI-RC Setup";

// Parity, Protocol and UpdateCycle appear several times with different defaults, once per reader.
// The first entry of each such run is what FindIniKey falls back to, so order matters.
constexpr IniKeyInfo KeyIndex[] = {
    text(Com, "DialNumber", 50, "0"),
    text(Com, "PINString", 50, "AT", nullptr, true),
    text(Com, "InitString", 50, "AT&FE0S0=2&S0&D0"),
    text(Com, "DialString", 50, "ATX3DT"),
    text(Com, "HangupString", 50, "ATH"),
    number(Com, "PortNumber", T::Byte, 1),
    number(Com, "Baudrate", T::Int32, 5),
    number(Com, "Databits", T::Int32, 4),
    number(Com, "Parity", T::Int32, 0, "communication layer"),
    number(Com, "Parity", T::Int32, 0, "COM dialog"),
    number(Com, "Parity", T::Int32, 2, "command test dialog"),
    number(Com, "Parity", T::Int32, 2, "hex import dialog"),
    number(Com, "Stopbits", T::Int32, 0),
    number(Com, "Protocol", T::Int32, 0, "communication layer"),
    number(Com, "Protocol", T::Int32, 0, "COM dialog"),
    number(Com, "Protocol", T::Int32, 2, "command test dialog"),
    number(Com, "Protocol", T::Int32, 2, "hex import dialog"),
    number(Com, "ModemMode", T::Byte, 1),
    number(Com, "StandbyTime", T::Byte, 15),
    number(Com, "UpdateCycle", T::Byte, DefaultUpdateCycle, "site view"),
    number(Com, "UpdateCycle", T::Byte, DefaultUpdateCycle, "site properties dialog"),
    now(Com, "UpdateTime"),
    number(Com, "Firmware", T::Byte, 0),
    number(Com, "FileType", T::Byte, 15),
    text(Com, "ImageFile", 240, ""),
    text(Com, "FirmwareName", 17, ""),
    number(Com, "FirmwareVersion", T::Int32, 0),
    number(Com, "Command", T::Int32, 0),
    text(Com, "Data", 512, ""),
    number("View", "MainWindow", T::Byte, 0),
    number("View", "Detailed", T::Byte, 0),
    number("Detailed", "ViewType", T::Byte, 0),
    number("Detailed", "Statistic", T::Byte, 0),
    number("Windvane", "SerialNumber", T::Int32, 0),
    text("Windvane", "WriteGuard", 32, "A5 5A 3C C3 69"),
    number("Terminal", "FifoStatus", T::Int32, 0),
    number("Terminal", "SendBuffer", T::Int32, 0),
    number("Terminal", "ReceiveBuffer", T::Int32, 0),
    number("Firmware", "Command", T::Int32, 0),
    text("Firmware", "Data", 512, ""),
    number("Firmware", "SelectedBank", T::Byte, 0),
    text("Firmware", "ImageFile", 512, ""),
    number(Rc, "SerialNumber", T::Int16, 18000),
    text(Rc, "SiteName", 32, "A_______"),
    number(Rc, "ConfigByte", T::Int16, 31),
    number(Rc, "ZTime", T::Int16, 0),
    number(Rc, "CalmThreshold1", T::Byte, 30),
    number(Rc, "CalmThreshold2", T::Byte, 40),
    number(Rc, "Windrun1", T::Int16, 742),
    number(Rc, "Windrun2", T::Int16, 742),
    number(Rc, "Windrun3", T::Int16, 742),
    number(Rc, "Offset1", T::Int16, 636),
    number(Rc, "Offset2", T::Int16, 636),
    number(Rc, "Offset3", T::Int16, 636),
    number(Rc, "AnemometerType", T::Byte, 0),
    number(Rc, "WindvaneType1", T::Byte, 1),
    number(Rc, "WindvaneType2", T::Byte, 0),
    number(Rc, "AverageTime", T::Byte, 10),
    text(Rc, "DefaultUserID", CredentialBufferSize, "LodmXE0", nullptr, true),
    text(Rc, "DefaultPassword", CredentialBufferSize, "Brombeer", nullptr, true),
    text(Rc, "ServiceUserID", CredentialBufferSize, "47250613", nullptr, true),
    text(Rc, "ServicePassword", CredentialBufferSize, "72584420", nullptr, true),
    text("Ports", "COM1", PortPathBufferSize, ""),
    text("Ports", "COM2", PortPathBufferSize, ""),
    text("Ports", "COM3", PortPathBufferSize, ""),
    text("Ports", "COM4", PortPathBufferSize, ""),
    text("Ports", "COM5", PortPathBufferSize, ""),
    text("Ports", "COM6", PortPathBufferSize, ""),
    text("Ports", "COM7", PortPathBufferSize, ""),
    text("Ports", "COM8", PortPathBufferSize, ""),
    text("Ports", "COM9", PortPathBufferSize, ""),
    text("Ports", "COM10", PortPathBufferSize, ""),
};

// The default and length limit come from KeyIndex, so the table stays the single place for them.
// Each call locates and reads the file anew.
std::string readCredential(const char* key) {
    const IniKeyInfo* info = FindIniKey(Rc, key);
    return TavrelIniSection(Rc).getString(key, info->defaultText, info->textSize);
}

}  // namespace

IniSearchPlaces DefaultIniSearchPlaces() {
    IniSearchPlaces places;
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned count builds the string. A count of 0 or -1
    // leaves programDirectory empty, and LocateIni skips an empty directory.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) places.programDirectory = directoryOf(std::string(buffer, static_cast<size_t>(n)));
    if (::getcwd(buffer, sizeof buffer)) places.currentDirectory = buffer;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to HOME/.config.
    if (xdg && xdg[0] == '/') {
        places.configDirectory = joinPath(xdg, "tavrel");
    } else {
        std::string home = homeDirectory();
        if (!home.empty()) places.configDirectory = joinPath(joinPath(home, ".config"), "tavrel");
    }
    return places;
}

IniLocation LocateIni(const IniSearchPlaces& places, IniDocument* document) {
    IniDocument read;
    IniRefusal refusal;
    // The first file that reads under OwnOnly wins. A refused one is told as passed over, and the
    // search goes on to the next place.
    for (const std::string* dir : {&places.programDirectory, &places.currentDirectory}) {
        if (dir->empty()) continue;
        std::string candidate = joinPath(*dir, TavrelIniName);
        // Nothing there (a link to nothing neither): looked for further, as before.
        if (!fileExists(candidate)) continue;
        if (IniDocument::read(candidate, read, IniTrust::OwnOnly, &refusal)) {
            taken(candidate);
            if (document) *document = std::move(read);
            return {candidate, IniTrust::OwnOnly};
        }
        tellPassedOver(candidate, refusal, true);
    }
    // The descriptor is closed at once; creating the file only makes sure there is something to
    // read.
    std::string path = joinPath(places.configDirectory, TavrelIniName);
    if (!places.configDirectory.empty()) {
        makeDirectories(places.configDirectory);
        int fd = createRegularFile(path, 0600, Creation::New);
        if (fd >= 0) ::close(fd);
    }
    // The fallback location is returned whether or not the read succeeded. A refusal here is told
    // as "not read", since no other place is left.
    if (IniDocument::read(path, read, IniTrust::AnyOwner, &refusal))
        taken(path);
    else
        tellPassedOver(path, refusal, false);
    if (document) *document = std::move(read);
    return {path, IniTrust::AnyOwner};
}

std::string LocateIniFile(const IniSearchPlaces& places) {
    return LocateIni(places).path;
}

// Entries are joined with "; ". The "settings read from" part is added only when the search passed
// a file over; for example, a refused program-directory file followed by a taken config file gives
// "Settings file P passed over: R; settings read from C".
std::string SettingsFileNotice() {
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    std::string text;
    bool searched = false;
    for (const PassedOver& p : gPassedOver) {
        if (!text.empty()) text += "; ";
        text += "Settings file " + p.path + (p.searched ? " passed over: " : " not read: ") + p.reason;
        searched = searched || p.searched;
    }
    if (searched && !gTakenPath.empty()) text += "; settings read from " + gTakenPath;
    return text;
}

void ForgetSettingsFileNotices() {
    std::lock_guard<std::mutex> lock(gNoticeMutex);
    gPassedOver.clear();
    gTakenPath.clear();
}

namespace {

// The file of one use and its content, read once.
IniLocation locateForUse(IniDocument& document) {
    {
        // A fixed path is loaded directly, with no search, no directory creation and no notices.
        std::lock_guard<std::mutex> lock(gPathMutex);
        if (!gFixedIniPath.empty()) {
            IniLocation fixed{gFixedIniPath, IniTrust::AnyOwner};
            document = IniDocument::load(fixed.path);
            return fixed;
        }
    }
    return LocateIni(DefaultIniSearchPlaces(), &document);
}

}  // namespace

// The document read during the search is discarded here, but the search's side effects (creating
// the config file, notices) still happen.
std::string TavrelIniPath() {
    {
        std::lock_guard<std::mutex> lock(gPathMutex);
        if (!gFixedIniPath.empty()) return gFixedIniPath;
    }
    return LocateIniFile(DefaultIniSearchPlaces());
}

void SetTavrelIniPath(std::string path) {
    std::lock_guard<std::mutex> lock(gPathMutex);
    gFixedIniPath = std::move(path);
}

IniSection TavrelIniSection(std::string section) {
    IniDocument document;
    IniLocation at = locateForUse(document);
    return IniSection(std::move(at.path), std::move(section), at.trust, std::move(document));
}

IniDocument TavrelIniDocument() {
    IniDocument document;
    locateForUse(document);
    return document;
}

namespace {

// These defaults and text limits repeat KeyIndex's values and must be kept in step with them. byte
// keeps only the low 8 bits: a stored 300 becomes 44.
void readSiteViewSettings(SiteViewSettings& s, const IniDocument& ini, Clock& clock) {
    auto byte = [&](const char* section, const char* key, uint32_t def) {
        return static_cast<uint8_t>(ini.getInt(section, key, def));
    };
    s.DialNumber = ini.getString(Com, "DialNumber", "0", 50);
    s.PINString = ini.getString(Com, "PINString", "AT", 50);
    s.InitString = ini.getString(Com, "InitString", "AT&FE0S0=2&S0&D0", 50);
    s.DialString = ini.getString(Com, "DialString", "ATX3DT", 50);
    s.HangupString = ini.getString(Com, "HangupString", "ATH", 50);
    s.PortNumber = byte(Com, "PortNumber", 1);
    s.ModemMode = byte(Com, "ModemMode", 1);
    s.StandbyTime = byte(Com, "StandbyTime", 15);
    s.UpdateCycle = byte(Com, "UpdateCycle", DefaultUpdateCycle);
    // The default is computed from the clock at each read, so a missing key reads as the current
    // call time.
    s.UpdateTime = ini.getInt(Com, "UpdateTime", CallTimeField(clock.wallSeconds()));
    s.FileType = byte(Com, "FileType", 15);
    s.Firmware = byte(Com, "Firmware", 0);
    s.ImageFile = ini.getString(Com, "ImageFile", "", 240);
    // 17: a name filling the record's 16 bytes must compare equal to it.
    s.FirmwareName = ini.getString(Com, "FirmwareName", "", 17);
    // The four bytes are packed high byte first: 0x01020304 gives {1, 2, 3, 4}.
    uint32_t version = ini.getInt(Com, "FirmwareVersion", 0);
    s.FirmwareVersion = {static_cast<uint8_t>(version >> 24), static_cast<uint8_t>(version >> 16),
                         static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    s.MainWindow = byte("View", "MainWindow", 0);
    s.Detailed = byte("View", "Detailed", 0);
}

}  // namespace

void ReadIniSettings(SiteViewSettings& settings, Clock& clock) {
    readSiteViewSettings(settings, TavrelIniDocument(), clock);
}

void ReadIniSettings(SiteViewSettings& settings, const std::string& iniPath, Clock& clock) {
    readSiteViewSettings(settings, IniDocument::load(iniPath), clock);
}

void FlushIniCache() {
    TavrelIniSection("SiteView").flush();
}

std::string ReadDefaultUserID() {
    return readCredential("DefaultUserID");
}
std::string ReadDefaultPassword() {
    return readCredential("DefaultPassword");
}
std::string ReadServiceUserID() {
    return readCredential("ServiceUserID");
}
std::string ReadServicePassword() {
    return readCredential("ServicePassword");
}

// Only 1 to 10 match the COM1..COM10 keys; any other number returns empty without reading the
// file.
std::string ReadPortPath(int port) {
    if (port < 1 || port > 10) return {};
    return TavrelIniSection("Ports").getString("COM" + std::to_string(port), "", PortPathBufferSize);
}

void InstallSettingsProviders() {
    setPortPathProvider([](int port) { return ReadPortPath(port); });
    // The defaults here are NewSiteCredentials' own initial values, not the ones in KeyIndex.
    setNewSiteCredentialsProvider([] {
        // One reading for both values.
        const IniDocument ini = TavrelIniDocument();
        NewSiteCredentials c;
        c.userId = ini.getString(Rc, "DefaultUserID", c.userId, CredentialBufferSize);
        c.password = ini.getString(Rc, "DefaultPassword", c.password, CredentialBufferSize);
        return c;
    });
}

std::span<const IniKeyInfo> IniKeyIndex() {
    return std::span<const IniKeyInfo>(KeyIndex);
}

// An entry whose reader matches exactly is returned at once. Otherwise the first entry with no
// reader is used, then the first entry for that key at all, and null if there is none. Section and
// key compare case-insensitively, the reader exactly. ("COM","Parity","COM dialog") gives the
// second Parity entry. ("COM","Parity") with no reader finds no reader-less entry, so it falls
// back to the first Parity entry, default 0.
const IniKeyInfo* FindIniKey(std::string_view section, std::string_view key, std::string_view reader) {
    const IniKeyInfo* any = nullptr;
    const IniKeyInfo* first = nullptr;
    for (const IniKeyInfo& info : KeyIndex) {
        if (!sameName(info.section, section) || !sameName(info.key, key)) continue;
        if (!first) first = &info;
        if (!reader.empty() && info.reader && reader == info.reader) return &info;
        if (!info.reader && !any) any = &info;
    }
    return any ? any : first;
}

}  // namespace tavrel
