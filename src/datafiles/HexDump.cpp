#include "datafiles/HexDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "datafiles/PeriodFiles.h"
#include "datafiles/SiteDirectory.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr size_t kHeaderScan = 200;
constexpr const char* kTitlePrefix = "Hexdump of ";
constexpr const char* kColumns = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n";

// Kept dumps not taken, each journaled once until one of that path is taken again.
std::mutex gNotTakenMutex;
std::set<std::string> gNotTaken;

// True when a kept dump may be built on; otherwise journaled (once).
bool keptDumpTaken(const std::string& path, const struct stat& st) {
    const Ownership whose = ownershipOf(st);
    {
        std::lock_guard<std::mutex> lock(gNotTakenMutex);
        if (whose == Ownership::Own) {
            gNotTaken.erase(path);
            return true;
        }
        if (!gNotTaken.insert(path).second) return false;
    }
    const unsigned m = static_cast<unsigned>(st.st_mode);
    const uint32_t modeDigits = (m >> 6 & 7) * 100 + (m >> 3 & 7) * 10 + (m & 7);
    if (whose == Ownership::AnotherUser)
        XH_LOG(DataFilesJournalComponent, static_cast<uint32_t>(st.st_uid),
               "Hex dump of another user: not taken!!!");
    else
        XH_LOG(DataFilesJournalComponent, modeDigits, "Hex dump others can write: not taken!!!");
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The title word: the first blank-delimited token after "Hexdump of ", at most 19 characters.
std::string titleWordOf(const std::string& head) {
    const size_t prefix = std::strlen(kTitlePrefix);
    if (head.compare(0, prefix, kTitlePrefix) != 0) return {};
    size_t i = prefix;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    std::string word;
    while (i < head.size() && word.size() < 19 && head[i] != '\0' &&
           !std::isspace(static_cast<unsigned char>(head[i])))
        word += head[i++];
    return word;
}

// One data line: address digits, two spaces, 16 x (two hex digits and a space), CR LF.
bool parseLine(const char* line, size_t addressDigits, uint8_t* out16) {
    for (size_t i = 0; i < addressDigits; ++i)
        if (hexValue(line[i]) < 0) return false;
    const char* p = line + addressDigits;
    if (p[0] != ' ' || p[1] != ' ') return false;
    p += 2;
    for (size_t b = 0; b < 16; ++b, p += 3) {
        const int hi = hexValue(p[0]), lo = hexValue(p[1]);
        if (hi < 0 || lo < 0 || p[2] != ' ') return false;
        out16[b] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return p[0] == '\r' && p[1] == '\n';
}

void appendHex(std::string& out, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[value >> shift & 0xF];
}

}  // namespace

uint8_t ReadHexDump(const std::string& path, LoggerImage& image, std::string* titleWord,
                    HexDumpSource source) {
    if (titleWord) titleWord->clear();
    // Only a regular file (a FIFO would block); a link only where the operator picked it.
    const FinalLink link = source == HexDumpSource::Chosen ? FinalLink::Followed : FinalLink::NotFollowed;
    const int fd = openRegularFile(path, O_RDONLY, 0, link);
    if (fd < 0) {
        image.clear();
        return HexReadCannotOpen;
    }
    struct stat st {};
    if (source == HexDumpSource::Kept && (::fstat(fd, &st) != 0 || !keptDumpTaken(path, st))) {
        ::close(fd);
        image.clear();
        return HexReadNotTaken;
    }
    // Enough for the header lines and 4,096 of the longer data lines; the rest is ignored.
    constexpr size_t kMaxUseful = kHeaderScan + HexDumpLines * 60;
    std::string text(kMaxUseful, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (failed) {  // opened but not readable (an I/O error)
        image.clear();
        return HexReadCannotOpen;
    }
    text.resize(got);

    const std::string head = text.substr(0, std::min(text.size(), kHeaderScan));
    const std::string word = titleWordOf(head.substr(0, head.find('\n')));
    if (titleWord) *titleWord = word;

    size_t dataStart = kHeaderScan;
    for (size_t i = 0, feeds = 0; i < head.size(); ++i) {
        if (head[i] == '\n' && ++feeds == 3) {
            dataStart = i + 1;
            break;
        }
    }
    const bool wide = word == "ORVI-RC";
    const size_t lineLength = wide ? 60 : 56;
    const size_t addressDigits = wide ? 8 : 4;

    // Filled apart from the image, so a bad file never mixes with what the image held.
    LoggerImage loaded;
    unsigned lines = 0;
    while (lines < HexDumpLines && dataStart + (lines + 1) * lineLength <= text.size()) {
        if (!parseLine(text.data() + dataStart + lines * lineLength, addressDigits,
                       loaded.data() + 16 * lines))
            break;
        ++lines;
    }
    if (lines < HexDumpLines) {
        image.clear();
        return HexReadIncomplete;
    }
    image.bytes() = loaded.bytes();
    return HexReadOk;
}

std::string formatHexDump(const LoggerImage& image, bool mxrLayout, int64_t wallSeconds) {
    std::string out;
    out.reserve(kHeaderScan + HexDumpLines * 60);
    out += mxrLayout ? "Hexdump of MXR Data\r\n" : "Hexdump of ORVI-RC Data\r\n";

    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm local{};
    char date[64] = "";
    if (localtime_r(&t, &local)) std::strftime(date, sizeof date, "%m-%d-%Y at %H:%M:%S\r\n", &local);
    out += date;

    out += mxrLayout ? "      " : "          ";
    out += kColumns;
    const int digits = mxrLayout ? 4 : 8;
    for (uint32_t a = 0; a < LoggerImageSize; a += 16) {
        appendHex(out, a, digits);
        out += "  ";
        for (uint32_t i = 0; i < 16; ++i) {
            appendHex(out, image.byteAt(a + i), 2);
            out += ' ';
        }
        out += "\r\n";
    }
    return out;
}

uint8_t WriteHexDump(const LoggerImage& image, const std::optional<std::string>& path, uint8_t mxrLayout,
                     const std::string& baseDirectory, FileWriteFailure* failure) {
    // One moment for the directory name and the date line.
    const int64_t now = appClock().wallSeconds();
    std::string directory;
    const uint8_t dir =
        makeDataDirectory(baseDirectory, image.header(image.currentPeriodBlock()), now, &directory);
    const int dirError = errno;

    const std::string name = path ? *path : std::string(HexDumpDefaultName);
    if (name.empty()) {
        if (failure) failure->note(name, ENOENT);
        return HexWriteFailed;
    }
    std::string file;
    if (name.front() == '/') {
        file = name;  // an absolute path does not depend on the data directory
    } else {
        if (dir != DataDirOk) {
            if (failure) failure->note(failedDataDirectory(dir, directory), dirError);
            return HexWriteNoDirectory;
        }
        file = joinPath(directory, name);
    }
    // A FIFO, directory or device in its place is not replaced, nor a link followed (the writer).
    int error = 0;
    AtomicWriteOptions options;
    options.keptModeBits = 0755;
    if (!atomicWriteFile(file, formatHexDump(image, mxrLayout != 0, now), options, &error)) {
        if (failure) failure->note(file, error);
        return HexWriteFailed;
    }
    return HexWriteOk;
}

}  // namespace tavrel
