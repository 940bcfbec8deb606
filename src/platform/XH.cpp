#include "platform/XH.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/LinkRefusal.h"
#include "platform/RegularFile.h"

namespace tavrel {

namespace {

const char* const kFileName = "xh_log.txt";
constexpr uint32_t kNumberModulus = 100000;  // five digits per number field
constexpr unsigned kCountSearchLines = 9;
constexpr size_t kLineLimit = 255;

std::mutex gMutex;
std::string gDirectory;
bool gDirectoryFixed = false;

// The kinds of entry written in the open call and how many repeats followed.
struct CallKind {
    uint16_t component;
    uint16_t line;
    uint32_t reason;
    std::string text;
    uint32_t repeats;
};
// Past this many kinds, an entry whose failure (component and text) was written
// already under another reason is only counted with it ("Message too short!!!"
// carries the length), so that a damaged line cannot fill the ring with variants.
// A failure not yet written is written whatever the count.
constexpr size_t kCallKindsMax = 8;
bool gCallOpen = false;
std::vector<CallKind> gCallKinds;
// The variants counted so: one per failure, with the reason when they all had one.
struct CallVariants {
    uint16_t component;
    uint16_t line;
    std::string text;
    uint32_t reason;
    bool oneReason;
    uint32_t count;
};
std::vector<CallVariants> gCallVariants;

std::string filePathLocked() {
    if (!gDirectoryFixed) {
        // Taken once: later changes of the current directory must not move the journal.
        if (char* cwd = ::getcwd(nullptr, 0)) {
            gDirectory = cwd;
            std::free(cwd);
            gDirectoryFixed = true;
        } else {
            return kFileName;
        }
    }
    std::string path = gDirectory;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kFileName;
}

std::string fiveDigits(uint64_t value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(value % kNumberModulus));
    return buf;
}

// Exactly `width` bytes: control characters become blanks (a line break would
// break the layout), longer texts are cut without splitting a UTF-8 character,
// shorter ones are right-aligned.
std::string fixedField(const std::string& text, size_t width) {
    size_t len = text.size();
    if (len > width) {
        len = width;
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    std::string out(width - len, ' ');
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    return out;
}

std::string hashLine() {
    return std::string(70, '#') + "\n";
}

std::string countLine(uint64_t count) {
    return "# Number Of Exception Entries: " + fiveDigits(count) + "\n";
}

std::string headerText(uint64_t count) {
    return hashLine() + "# Crash Save File\n" + "# automatically created by XH V1.0.0\n" + hashLine() +
           countLine(count) + hashLine();
}

std::string slotText(const XhEntry& e) {
    std::string s = "\n\n";
    s += " Number of Exception Entry: " + fiveDigits(e.number) + "\n";
    s += " Date:                      " + fixedField(e.date, 8) + "\n";
    s += " Time:                      " + fixedField(e.time, 8) + "\n";
    s += " Number of BB:              " + fiveDigits(e.component) + "\n";
    s += " Name of File:              " + fixedField(e.moduleText, XhTextWidth) + "\n";
    s += " Number of Line:            " + fiveDigits(e.line) + "\n";
    s += " Recovery Level:            " + fiveDigits(e.recoveryLevel) + "\n";
    s += " Reason of Exception:       " + fiveDigits(e.reason) + "\n";
    s += " User Diagnostic:           " + fixedField(e.text, XhTextWidth) + "\n";
    return s;
}

long layoutSize() {
    return static_cast<long>(headerText(0).size() + XhSlotCount * slotText(XhEntry{}).size());
}

long fileSize(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

// The journal is written only as the regular file of its own name: never through a
// link placed where it lies, never into a FIFO or device (which would block or take
// the entries away). It cannot report that about itself, so it says so once on the
// standard error.
std::FILE* openJournal(const std::string& path, int flags, const char* mode) {
    int fd = openRegularFile(path, flags, 0644);
    if (fd < 0) {
        static bool told = false;
        const char* why = errno == ELOOP    ? "is a symbolic link"
                          : errno == EMLINK ? "has other hard links"
                          : errno == EISDIR ? "is a directory"
                          : errno == EINVAL ? "is not a regular file"
                                            : nullptr;
        if (why && !told) {
            told = true;
            std::fprintf(stderr, "%s %s: the error journal is not written\n", path.c_str(), why);
        }
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

// Reads one line, at most kLineLimit characters of it: the rest of a longer one
// counts as the next line, so that a file without line breaks is not read through.
// False at end of file.
bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while (line.size() < kLineLimit && (c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') return true;
        line += static_cast<char>(c);
    }
    return any;
}

bool skipLines(std::FILE* f, unsigned count) {
    std::string line;
    for (unsigned i = 0; i < count; ++i)
        if (!readLine(f, line)) return false;
    return true;
}

unsigned readEntryCount(const std::string& path, uint32_t& count) {
    count = 0;
    std::FILE* f = openJournal(path, O_RDWR, "r+");
    if (!f) return 1;
    unsigned result = 2;
    std::string line;
    for (unsigned i = 0; i < kCountSearchLines && readLine(f, line); ++i) {
        int n = 0;
        if (std::sscanf(line.c_str(), "# Number Of Exception Entries: %9d", &n) == 1 && n >= 0) {
            count = static_cast<uint32_t>(n);
            result = 0;
            break;
        }
    }
    std::fclose(f);
    return result;
}

unsigned createLogFile(const std::string& path) {
    std::FILE* f = openJournal(path, O_WRONLY | O_CREAT | O_TRUNC, "w");
    if (!f) return 1;
    std::string text = headerText(0);
    const std::string empty = slotText(XhEntry{});
    for (unsigned i = 0; i < XhSlotCount; ++i) text += empty;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 1;
}

unsigned writeEntry(const std::string& path, const XhEntry& e) {
    std::FILE* f = openJournal(path, O_RDWR, "r+");
    if (!f) return 1;
    // Find both places before writing anything, so a short file is left as it is.
    unsigned slot = static_cast<unsigned>((static_cast<uint64_t>(e.number) + kNumberModulus - 1) %
                                          kNumberModulus % XhSlotCount);
    bool ok = skipLines(f, 4);
    long countPos = ok ? std::ftell(f) : -1;
    ok = ok && skipLines(f, 2 + 11 * slot);
    long slotPos = ok ? std::ftell(f) : -1;
    const std::string entryText = slotText(e);
    const std::string count = countLine(e.number);
    ok = ok && countPos >= 0 && slotPos >= 0;
    ok = ok && std::fseek(f, countPos, SEEK_SET) == 0 &&
         std::fwrite(count.data(), 1, count.size(), f) == count.size();
    ok = ok && std::fseek(f, slotPos, SEEK_SET) == 0 &&
         std::fwrite(entryText.data(), 1, entryText.size(), f) == entryText.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 1;
}

void stampNow(XhEntry& e) {
    std::time_t t = static_cast<std::time_t>(appClock().wallSeconds());
    std::tm tm{};
    char date[16];
    char time[16];
    // "%X" would follow the locale the UI sets; the slot needs HH:MM:SS.
    if (::localtime_r(&t, &tm) && std::strftime(date, sizeof date, "%d/%m/%y", &tm) == 8 &&
        std::strftime(time, sizeof time, "%H:%M:%S", &tm) == 8) {
        e.date = date;
        e.time = time;
    } else {
        e.date = "00/00/00";
        e.time = "00:00:00";
    }
}

void journalLinkRefusal(const std::string& path) {
    // The path itself could be long; its last part says which file it was.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string text = "Link not followed: " + name + "!!!";
    XH_LOG(103, ELOOP, text.c_str());
}

// Every program that journals also hears of writes refused at a link.
[[maybe_unused]] const bool kLinkRefusalsJournaled = (setLinkRefusalReporter(&journalLinkRefusal), true);

}  // namespace

void XH_SetDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(gMutex);
    gDirectory = directory;
    gDirectoryFixed = !directory.empty();
    // Another journal: what the call wrote so far is not in it.
    gCallKinds.clear();
    gCallVariants.clear();
}

std::string XH_FilePath() {
    std::lock_guard<std::mutex> lock(gMutex);
    return filePathLocked();
}

namespace {

unsigned logLocked(uint16_t component, const char* moduleText, uint16_t line, uint16_t recoveryLevel,
                   uint32_t reason, const char* text) {
    const std::string path = filePathLocked();
    uint32_t count = 0;
    // A file of the wrong size or without its count line cannot be rewritten in place;
    // the size is looked at first, so that no other file is read.
    if (fileSize(path) != layoutSize() || readEntryCount(path, count) != 0) {
        count = 0;
        if (createLogFile(path) != 0) return 1;
    }
    XhEntry e;
    e.number = count + 1;
    e.component = component;
    e.moduleText = moduleText ? moduleText : "";
    e.line = line;
    e.recoveryLevel = recoveryLevel;
    e.reason = reason;
    e.text = text ? text : "";
    stampNow(e);
    return writeEntry(path, e);
}

// True when the entry is a repeat within the open call (counted, not written).
bool repeatInCall(uint16_t component, uint16_t line, uint32_t reason, const char* text) {
    if (!gCallOpen) return false;
    const std::string t = text ? text : "";
    bool failureWritten = false;
    for (CallKind& k : gCallKinds) {
        if (k.component != component || k.text != t) continue;
        if (k.reason == reason) {
            ++k.repeats;
            return true;
        }
        failureWritten = true;
    }
    if (failureWritten && gCallKinds.size() >= kCallKindsMax) {
        for (CallVariants& v : gCallVariants) {
            if (v.component == component && v.text == t) {
                ++v.count;
                v.oneReason = v.oneReason && v.reason == reason;
                return true;
            }
        }
        gCallVariants.push_back(CallVariants{component, line, t, reason, true, 1});
        return true;
    }
    gCallKinds.push_back(CallKind{component, line, reason, t, 0});
    return false;
}

void endCallLocked() {
    if (!gCallOpen) return;
    gCallOpen = false;
    for (const CallKind& k : gCallKinds) {
        if (k.repeats == 0) continue;
        const std::string text = std::to_string(k.repeats) + " more: " + k.text;
        logLocked(k.component, "%M%", k.line, 6, k.reason, text.c_str());
    }
    for (const CallVariants& v : gCallVariants) {
        const std::string text = std::to_string(v.count) + " more: " + v.text;
        logLocked(v.component, "%M%", v.line, 6, v.oneReason ? v.reason : 0, text.c_str());
    }
    gCallKinds.clear();
    gCallVariants.clear();
}

}  // namespace

unsigned XH_LogException(uint16_t component, const char* moduleText, uint16_t line, uint16_t recoveryLevel,
                         uint32_t reason, const char* text) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (repeatInCall(component, line, reason, text)) return 0;
    return logLocked(component, moduleText, line, recoveryLevel, reason, text);
}

void XH_BeginCall() {
    std::lock_guard<std::mutex> lock(gMutex);
    endCallLocked();
    gCallOpen = true;
}

void XH_EndCall() {
    std::lock_guard<std::mutex> lock(gMutex);
    endCallLocked();
}

bool XH_InCall() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gCallOpen;
}

unsigned XH_ReadEntryCount(uint32_t& count) {
    std::lock_guard<std::mutex> lock(gMutex);
    return readEntryCount(filePathLocked(), count);
}

unsigned XH_CreateLogFile() {
    std::lock_guard<std::mutex> lock(gMutex);
    return createLogFile(filePathLocked());
}

unsigned XH_WriteEntry(const XhEntry& entry) {
    std::lock_guard<std::mutex> lock(gMutex);
    return writeEntry(filePathLocked(), entry);
}

}  // namespace tavrel
