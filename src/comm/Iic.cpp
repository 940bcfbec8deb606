#include "comm/Iic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/Clock.h"
#include "platform/LinkRefusal.h"
#include "platform/RegularFile.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr size_t kFirmwareNameOffset = 512;
constexpr size_t kFirmwareVersionOffset = 528;
constexpr size_t kLogLineLimit = 199;  // the caller's text holds 200 bytes
constexpr size_t kStampLength = 19;
constexpr long kLineSkip = 20;  // shorter than any log line, so the next search starts inside it

// Running state of one bank download, reset at block 0.
uint16_t gFirmwareCrc = 0;
uint8_t gRelocationState = 0;

uint16_t blockAddress(uint8_t bankSelector, uint16_t block, size_t blockLength) {
    uint32_t offset = static_cast<uint32_t>(block) * static_cast<uint32_t>(blockLength);
    switch (bankSelector) {
        case 0:
            return static_cast<uint16_t>(0x0800 + offset);
        case 1:
            return static_cast<uint16_t>(0x8800 + offset);
        default:
            return static_cast<uint16_t>(offset);
    }
}

// Second words of CALL and GOTO carry address bits 8..19 of the target; bank 1
// runs 0x8000 higher, which is bit 6 of the low byte. Targets in the first 256
// words are shared code and stay.
void relocateBlock(uint8_t* data, size_t length) {
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint8_t low = data[i];
        uint8_t high = data[i + 1];
        if (gRelocationState == 0) {
            if ((high & 0xFE) == 0xEC)
                gRelocationState = 1;
            else if (high == 0xEF)
                gRelocationState = 2;
        } else if ((high & 0xF0) == 0xF0) {
            if ((high & 0x0F) != 0 || low != 0) data[i] = static_cast<uint8_t>(low | 0x40);
            gRelocationState = 0;
        }
    }
}

// One event, one line: a line break in a name or text would split it.
std::string oneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

// Byte access backwards through a file without a seek per byte.
class BackReader {
  public:
    explicit BackReader(std::FILE* f) : f_(f) {}
    int at(long pos) {
        if (pos < start_ || pos >= start_ + static_cast<long>(len_)) {
            long start =
                pos >= static_cast<long>(sizeof buf_) - 1 ? pos - static_cast<long>(sizeof buf_) + 1 : 0;
            if (std::fseek(f_, start, SEEK_SET) != 0) return EOF;
            len_ = std::fread(buf_, 1, sizeof buf_, f_);
            start_ = start;
            if (pos >= start_ + static_cast<long>(len_)) return EOF;
        }
        return buf_[pos - start_];
    }

  private:
    std::FILE* f_;
    long start_ = 0;
    size_t len_ = 0;
    unsigned char buf_[4096];
};

// A log that cannot be written is journaled once, until a line reaches it again:
// a full disk must not push every other entry out of the journal's ring.
std::mutex gLogFailureMutex;
std::set<std::string> gFailingLogs;

void logWriteFailed(const std::string& path, int error) {
    {
        std::lock_guard<std::mutex> lock(gLogFailureMutex);
        if (!gFailingLogs.insert(path).second) return;
    }
    XH_LOG(103, static_cast<uint32_t>(error), "Can not write site log!!!");
}

void logWriteSucceeded(const std::string& path) {
    std::lock_guard<std::mutex> lock(gLogFailureMutex);
    gFailingLogs.erase(path);
}

// One write call per line, so one event stays one line; a line the disk took only
// in part is cut off again, so the next line does not join it. Only a regular file
// is appended to: a final link is not followed, a FIFO is not opened (the binary
// append keeps "\r\n" as written).
void appendWholeLine(const std::string& path, const std::string& line) {
    if (path.empty()) return;  // a record without a log
    int fd = openRegularFileForAppend(path);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP && isSymbolicLink(path))
            reportLinkRefusal(path);
        else
            logWriteFailed(path, error);
        return;
    }
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : ENOSPC;
    if (n == static_cast<ssize_t>(line.size())) {
        ::close(fd);
        logWriteSucceeded(path);
        clearLinkRefusal(path);
        return;
    }
    // A failed cut leaves the half line; the journal entry below then says why the log looks so.
    if (n > 0 && before >= 0) (void)!::ftruncate(fd, before);
    ::close(fd);
    logWriteFailed(path, error);
}

}  // namespace

void Crc16Update(const uint8_t* bytes, size_t length, uint16_t& crc) {
    uint16_t c = crc;
    for (size_t i = 0; i < length; ++i) {
        c = static_cast<uint16_t>(c ^ (static_cast<uint16_t>(bytes[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
    }
    crc = c;
}

uint8_t FindValueIndex(uint32_t value, size_t rowCount, const OptionRow* table, size_t& index) {
    for (size_t i = 0; table && i < rowCount; ++i) {
        if (table[i].value == value) {
            index = i;
            return 1;
        }
    }
    index = rowCount;
    return 0;
}

uint8_t FindTextIndex(const char* text, size_t rowCount, const OptionRow* table, size_t& index) {
    for (size_t i = 0; text && table && i < rowCount; ++i) {
        if (table[i].text && std::strcmp(table[i].text, text) == 0) {
            index = i;
            return 1;
        }
    }
    index = rowCount;
    return 0;
}

FirmwareImageCheck CheckFirmwareImage(size_t length, const uint8_t* image) {
    // Anything but a whole image is a damaged or foreign file.
    if (!image || length != FirmwareImageSize) return FirmwareImageCheck::NotValid;
    uint16_t crc = 0;
    Crc16Update(image, length, crc);
    if (crc != 0) return FirmwareImageCheck::NotValid;
    // The name ends at its first zero byte; one that ends before it begins names
    // nothing, as a first name byte 0 marks an empty block in the logger's memory.
    if (image[kFirmwareNameOffset] == 0) return FirmwareImageCheck::NoFirmware;
    return FirmwareImageCheck::Valid;
}

uint8_t ReadImageTrailer(size_t length, const uint8_t* image, char name[17], uint8_t version[4]) {
    name[0] = '\0';
    std::memset(version, 0, 4);
    if (CheckFirmwareImage(length, image) != FirmwareImageCheck::Valid) return 0;
    std::memcpy(name, image + kFirmwareNameOffset, 16);
    name[16] = '\0';
    std::memcpy(version, image + kFirmwareVersionOffset, 4);
    return 1;
}

bool ReadFirmwareFile(const std::string& path, std::vector<uint8_t>& bytes) {
    return !path.empty() && readWholeFile(path, bytes, FinalLink::Followed, FirmwareImageSize);
}

uint8_t BuildFirmwareBlock(uint8_t bankSelector, uint16_t& blockCounter, size_t blockLength,
                           uint8_t* request) {
    const uint16_t n = blockCounter;
    if (n == 0) {
        gFirmwareCrc = 0;
        gRelocationState = 0;
    }
    const uint16_t address = blockAddress(bankSelector, n, blockLength);
    blockCounter = static_cast<uint16_t>(n + 1);
    uint8_t* data = request + 2;
    if (bankSelector == 1) relocateBlock(data, blockLength);
    request[0] = static_cast<uint8_t>(address >> 8);
    request[1] = static_cast<uint8_t>(address & 0xFF);
    if (blockCounter == FirmwareBlockCount && blockLength >= 2) {
        // The last block carries the CRC of everything sent, relocation included.
        Crc16Update(data, blockLength - 2, gFirmwareCrc);
        data[blockLength - 2] = static_cast<uint8_t>(gFirmwareCrc >> 8);
        data[blockLength - 1] = static_cast<uint8_t>(gFirmwareCrc & 0xFF);
    } else {
        Crc16Update(data, blockLength, gFirmwareCrc);
    }
    return 1;
}

uint8_t AppendLogLine(const std::string& path, const std::string& siteName, uint16_t serial,
                      const std::string& text) {
    std::time_t t = static_cast<std::time_t>(appClock().wallSeconds());
    std::tm tm{};
    char stamp[32];
    if (!::localtime_r(&t, &tm) || std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &tm) == 0)
        std::snprintf(stamp, sizeof stamp, "00/00/0000 00:00:00");
    char tag[16];
    std::snprintf(tag, sizeof tag, "_%05u : ", static_cast<unsigned>(serial));
    const std::string line = std::string(stamp) + " " + oneLine(siteName) + tag + oneLine(text) + "\r\n";
    appendWholeLine(path, line);
    return 0;
}

uint8_t ReadLastLogLine(const std::string& path, const std::string& siteName, uint16_t serial,
                        std::string& text, long& position) {
    (void)siteName;  // lines are matched by serial number only
    text.clear();
    // Reading only: a missing log is not created here, and only a regular file is read.
    std::FILE* f = openRegularFileForReading(path);
    if (!f) {
        position = 0;
        return 0;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0) {
        std::fclose(f);
        position = 0;
        return 0;
    }
    // A position from a file that has since shrunk starts again at the end.
    if (position <= 0 || position > length) position = length;

    char tagBuf[16];
    std::snprintf(tagBuf, sizeof tagBuf, "_%05u ", static_cast<unsigned>(serial));
    const std::string tag = tagBuf;

    BackReader back(f);
    uint8_t result = 0;
    while (result == 0 && position > 0) {
        int c;
        do {
            --position;
            c = back.at(position);
        } while (c != '\n' && position > 0);
        const long lineStart = c == '\n' ? position + 1 : 0;

        std::string line;
        if (std::fseek(f, lineStart, SEEK_SET) == 0) {
            int ch;
            while (line.size() < kLogLineLimit && (ch = std::fgetc(f)) != EOF && ch != '\n')
                line += static_cast<char>(ch);
        }
        // A log written in text mode elsewhere may end its lines in "\r\r\n": every
        // line-end character is taken off.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();

        size_t at = line.find(tag);
        if (at != std::string::npos) {
            text = line.substr(0, kStampLength) + line.substr(at + tag.size());
            result = 1;
        }
        if (position >= kLineSkip) position -= kLineSkip;
    }
    std::fclose(f);
    return result;
}

}  // namespace tavrel
