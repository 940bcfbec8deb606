/*
 * Turns the command test's data text into a request payload, decodes an answer's bytes into
 * display text, and supplies the status, secrecy and confirmation texts. BuildCommandTestPayload
 * sizes the payload with CommandTestPayloadLength, then parses the text by command with a small
 * scanner. For commands with structured data, a field that does not parse refuses the whole text
 * instead of sending partial bytes. DecodeCommandTestAnswer reads the same layouts back, mostly
 * second-first times and big-endian 16-bit values.
 */
#include "dialogs/CommandTestRules.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "comm/DeviceCommand.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

// A small scanner for the data text: numbers without signs, so that "-1"
// cannot turn into a large value, and nothing unread behind the last field.
class Scan {
  public:
    explicit Scan(std::string_view text) : t_(text) {}
    void blanks() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    // Reads at least one digit after any blanks. The value is checked after each digit, so 65536
    // against a maximum of 65535 fails at its last digit and never overflows. Every caller refuses
    // the text when this returns false.
    bool decimal(unsigned long max, unsigned long& value) {
        blanks();
        size_t start = i_;
        unsigned long v = 0;
        while (i_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[i_]))) {
            v = v * 10 + static_cast<unsigned long>(t_[i_] - '0');
            if (v > max) return false;
            ++i_;
        }
        value = v;
        return i_ > start;
    }
    // One or two hexadecimal digits.
    bool hexByte(unsigned& value) {
        blanks();
        // Stops after two digits without needing a blank, so 1234 reads as 0x12 then 0x34, and 1 2
        // reads as 0x01 then 0x02.
        unsigned v = 0;
        size_t n = 0;
        while (n < 2 && i_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[i_]))) {
            const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t_[i_])));
            v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
            ++i_;
            ++n;
        }
        value = v;
        return n > 0;
    }
    // Unlike the other readers it skips no blanks, so a separator must follow its number directly:
    // 10 /3 is refused.
    bool literal(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // True only when nothing but blanks remains; this is what refuses text trailing the last
    // field.
    bool atEnd() {
        blanks();
        return i_ == t_.size();
    }

  private:
    std::string_view t_;
    size_t i_ = 0;
};

CommandTestPayload refused(const char* why) {
    CommandTestPayload p;
    p.error = why;
    return p;
}

// A text the payload cannot hold whole is refused: cut, it would set something else.
CommandTestPayload tooLong(size_t chars, bool entryFirst) {
    char why[96];
    std::snprintf(why, sizeof why,
                  entryFirst ? "Data not valid: entry and at most %zu characters!!!"
                             : "Data not valid: at most %zu characters!!!",
                  chars);
    return refused(why);
}

// Stops at the first zero byte or after max bytes, so an answer field that fills its whole width
// needs no terminator.
std::string fixedText(const uint8_t* data, size_t max) {
    std::string s;
    for (size_t i = 0; i < max && data[i] != 0; ++i) s.push_back(static_cast<char>(data[i]));
    return s;
}

std::string format(const char* pattern, unsigned a, unsigned b, unsigned c, unsigned d, unsigned e,
                   unsigned f) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e, f);
    return text;
}

const char* sectorName(uint8_t b) {
    // Sector codes of the windvane, not in angle order. 1 and 11 are the two
    // sectors next to north.
    static const char* const Names[12] = {"360", "30",  "240", "90",  "120", "210",
                                          "180", "150", "60",  "270", "300", "330"};
    return b < 12 ? Names[b] : "n.a.";
}

}  // namespace

// Two getters send nothing, and GetPassword sends one byte whatever the table says. Every other
// code takes the table's request length, and a code the table lacks gets 0.
uint32_t CommandTestPayloadLength(uint32_t code) {
    switch (code) {
        case DC::GetActiveBank:
        case DC::GetAnemometerType:
            return 0;
        case DC::GetPassword:
            return 1;
        default: {
            const DeviceCommandInfo* info = FindDeviceCommand(code);
            return info ? info->requestLength : 0;
        }
    }
}

CommandTestPayload BuildCommandTestPayload(uint32_t code, std::string_view text) {
    const uint32_t length = CommandTestPayloadLength(code);
    CommandTestPayload p;
    // The payload always has the full length, zero-filled, so bytes a branch does not set go out
    // as zero. put drops any index past the end, so a shorter table length cannot overflow the
    // buffer.
    p.bytes.assign(length, 0);
    auto put = [&p](size_t at, unsigned v) {
        if (at < p.bytes.size()) p.bytes[at] = static_cast<uint8_t>(v);
    };
    // Only the raw first character, used by the commands that take a selector or entry from it; 0
    // for an empty text.
    const uint8_t first = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    Scan scan(text);

    switch (code) {
        case DC::SetWindrun:
        case DC::SetOffset:
            // Four numbers, each written big-endian into two bytes: 300 becomes 0x01 0x2C at its
            // pair's place.
            for (size_t i = 0; i < 4; ++i) {
                unsigned long v = 0;
                if (!scan.decimal(0xFFFF, v))
                    return refused("Data not valid: four numbers 0 to 65535 expected!!!");
                put(2 * i, static_cast<unsigned>(v >> 8));
                put(2 * i + 1, static_cast<unsigned>(v & 0xFF));
            }
            if (!scan.atEnd()) return refused("Data not valid: four numbers 0 to 65535 expected!!!");
            break;
        case DC::SetActualTime:
        case DC::SetDialTime: {
            constexpr const char* Why = "Data not valid: year/month/day hour:minute expected!!!";
            unsigned long f[5] = {};
            // A slash follows the year and the month, and a colon follows the hour. The blank
            // between day and hour needs no check, because the next number skips blanks, and
            // nothing is required after the minute.
            const char separators[5] = {'/', '/', ' ', ':', 0};
            for (size_t i = 0; i < 5; ++i) {
                if (!scan.decimal(255, f[i])) return refused(Why);
                if (separators[i] == '/' || separators[i] == ':') {
                    if (!scan.literal(separators[i])) return refused(Why);
                }
            }
            // The seconds of a read-back time may follow; they are always sent as 0.
            if (scan.literal(':')) {
                unsigned long seconds = 0;
                if (!scan.decimal(255, seconds)) return refused(Why);
            }
            if (!scan.atEnd()) return refused(Why);
            // Sent second first: seconds 0, then minute, hour, day, month and year, the reverse of
            // the text's order. Each field may be any number from 0 to 255.
            put(0, 0);
            put(1, static_cast<unsigned>(f[4]));
            put(2, static_cast<unsigned>(f[3]));
            put(3, static_cast<unsigned>(f[2]));
            put(4, static_cast<unsigned>(f[1]));
            put(5, static_cast<unsigned>(f[0]));
            break;
        }
        case DC::SetConfigByte: {
            unsigned a = 0, b = 0;
            if (!scan.hexByte(a) || !scan.hexByte(b) || !scan.atEnd())
                return refused("Data not valid: two hexadecimal bytes expected!!!");
            put(0, a);
            put(1, b);
            break;
        }
        case DC::DownloadProgramBlock:
        case DC::DownloadDataBlock:
        case DC::UploadProgramBlock:
        case DC::UploadDataBlock:
            // A fixed test pattern at block 0, whatever the text.
            put(2, '0');
            put(3, '1');
            break;
        case DC::GetFirmwareVersion:
        case DC::GetFirmwareChecksum:
            put(0, first == '1' ? 0x80 : first == '2' ? 0x81 : 0x00);
            break;
        case DC::GetPhonenumber:
        case DC::GetPassword:
        case DC::GetUserID:
            put(0, first);
            break;
        case DC::GetAlarmHistory:
            put(0, 1);
            break;
        case DC::SetPhonenumber:
        case DC::SetPassword:
        case DC::SetUserID:
            // The text is an entry character, one separator character and the data. With a 9-byte
            // payload, 1 ABC sends 1 followed by ABC, and more than 8 data characters refuse the
            // text rather than cut it.
            if (length > 0 && text.size() > 2 + (length - 1)) return tooLong(length - 1, true);
            put(0, first);
            for (size_t i = 2; i < text.size() && i - 1 < length; ++i)
                put(i - 1, static_cast<uint8_t>(text[i]));
            break;
        default:
            // A command without payload ignores the text (it may hold the last answer).
            if (length > 0 && text.size() > length) return tooLong(length, false);
            for (size_t i = 0; i < text.size() && i < length; ++i) put(i, static_cast<uint8_t>(text[i]));
            break;
    }
    p.ok = true;
    return p;
}

std::optional<std::string> DecodeCommandTestAnswer(uint32_t code, const uint8_t* b) {
    char text[96];
    switch (code) {
        case DC::GetFirmwareChecksum:
            std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(b[0] * 256 + b[1]));
            return std::string(text);
        case DC::GetFirmwareVersion:
            std::snprintf(text, sizeof text, "%s V%u.%u.%u.%u", fixedText(b, 16).c_str(), b[16], b[17], b[18],
                          b[19]);
            return std::string(text);
        case DC::GetActualTime:
        case DC::GetDialTime:
            // Answer times arrive second first and are shown year first.
            return format("%02u/%02u/%02u %02u:%02u:%02u", b[5], b[4], b[3], b[2], b[1], b[0]);
        case DC::GetWindrun:
        case DC::GetWindspeed: {
            unsigned v[3];
            // Three big-endian 16-bit values, each shown as whole thousands and the hundreds
            // digit, truncated: 12399 gives 12.3.
            for (size_t i = 0; i < 3; ++i) v[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);
            return format("%02u.%01u %02u.%01u %02u.%01u", v[0] / 1000, v[0] % 1000 / 100, v[1] / 1000,
                          v[1] % 1000 / 100, v[2] / 1000, v[2] % 1000 / 100);
        }
        case DC::GetBatteryVoltage: {
            const int b0 = static_cast<int8_t>(b[0]);
            const int b1 = static_cast<int8_t>(b[1]);
            // Both bytes are read as signed, and a zero first byte shows 0.0 rather than dividing
            // by zero.
            const double first = b0 == 0 ? 0.0 : 31365.0 / (b0 * 100.0);
            std::snprintf(text, sizeof text, "%1.1f %1.1f", first, b1 * 0.123);
            return std::string(text);
        }
        case DC::GetConfigByte:
        case DC::GetTemperature:
        case DC::GetPressure:
            std::snprintf(text, sizeof text, "%02X %02X", b[0], b[1]);
            return std::string(text);
        case DC::GetAlarmHistory:
            // The top bit of the first byte picks which record is shown: the raise time at bytes 4
            // to 9, otherwise the clear time at bytes 10 to 15, each stored second first.
            if (b[0] & 0x80)
                return format("Raise at %02u/%02u/%02u %02u:%02u:%02u", b[9], b[8], b[7], b[6], b[5], b[4]);
            return format("Clear at %02u/%02u/%02u %02u:%02u:%02u", b[15], b[14], b[13], b[12], b[11], b[10]);
        case DC::GetWinddirection:
            return std::string(sectorName(b[0]));
        case DC::GetPassword:
            // As many asterisks as the password has characters.
            return std::string(fixedText(b, 8).size(), '*');
        case DC::GetActiveBank:
        case DC::GetSerialNumber:
        case DC::GetUserID:
        case DC::GetInitstring:
        case DC::GetDialstring:
        case DC::GetHangupstring:
        case DC::GetPhonenumber:
        case DC::GetSitename:
        case DC::GetModemmode:
        case DC::GetRepetitionCycle:
        case DC::GetWindvaneType:
        case DC::GetAverageTime:
        case DC::GetAnemometerType: {
            const DeviceCommandInfo* info = FindDeviceCommand(code);
            // Text answers end at their first zero byte, within the table's answer length, or
            // within 64 bytes for a code without a row.
            return fixedText(b, info ? info->answerLength : 64);
        }
        default:
            return std::nullopt;
    }
}

const char* CommandTestStatusText(uint8_t status) {
    // Codes 6 and 7, like any other unlisted status, fall to the unknown-error text.
    switch (status) {
        case 0:
            return "Success!!!";
        case 1:
            return "Parameter out of range!!!";
        case 2:
            return "I\u00B2C-Bus Error!!!";  // UTF-8
        case 3:
            return "Login Error!!!";
        case 4:
            return "Access denied!!!";
        case 5:
            return "Response length is out of range!!!";
        case 8:
            return "Telegram Timeout Error!!!";
        default:
            return "Unknown Error!!!";
    }
}

bool CommandTestDataIsSecret(uint32_t code) {
    switch (code) {
        case DC::LoginPassword:
        case DC::SetPassword:
        case DC::GetPassword:
        // Init string 1 is the modem's PIN.
        case DC::SetInitstring:
        case DC::GetInitstring:
            return true;
        default:
            return false;
    }
}

// Only these four commands ask first; every other code, secret or not, returns nullptr and is sent
// without a question.
const char* CommandTestConfirmation(uint32_t code) {
    switch (code) {
        case DC::DownloadProgramBlock:
            return "This writes a test block into the logger's program memory at address 0. Send it?";
        case DC::DownloadDataBlock:
            return "This writes a test block over block 0 of the logger's data memory. Send it?";
        case DC::Boot:
            return "This restarts the logger and ends the connection. Send it?";
        case DC::ClearAlarmHistory:
            return "This erases the logger's alarm history. Send it?";
        default:
            return nullptr;
    }
}

}  // namespace tavrel
