#include "dialogs/ModemTestRules.h"

#include <array>

namespace tavrel {

namespace {

constexpr const char* kMarker = "+CSQ: ";
constexpr unsigned kNoValue = 255;

constexpr std::array<const char*, 8> kBerTexts = {
    "BER < 0,2 %",         "0,2 % < BER < 0,4 %", "0,4 % < BER < 0,8 %",  "0,8 % < BER < 1,6 %",
    "1,6 % < BER < 3,2 %", "3,2 % < BER < 6,4 %", "6,4 % < BER < 12,8 %", "12,8 % < BER",
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string RssiText(unsigned rssi) {
    if (rssi == 0) return "< -113 dBm";
    if (rssi <= 30) return "-" + std::to_string(113 - 2 * rssi) + " dBm";
    if (rssi == 31) return "> -51 dBm";
    return NotDetectable;
}

std::string BerText(unsigned ber) {
    return ber < kBerTexts.size() ? kBerTexts[ber] : NotDetectable;
}

SignalQuality DecodeCsqReply(const std::string& reply, bool withBer) {
    const size_t marker = reply.find(kMarker);
    if (marker == std::string::npos) return {NotDetectable, NotDetectable};
    const size_t at = marker + std::char_traits<char>::length(kMarker);
    // A position past the end reads as a character that is not a digit.
    auto charAt = [&](size_t offset) { return at + offset < reply.size() ? reply[at + offset] : '\0'; };

    // No number at all is no measurement (not the weakest signal).
    if (!isDigit(charAt(0))) return {NotDetectable, NotDetectable};
    unsigned rssi = static_cast<unsigned>(charAt(0) - '0');
    if (isDigit(charAt(1))) rssi = rssi * 10 + static_cast<unsigned>(charAt(1) - '0');
    // Behind the comma of a one-digit rssi, else one further on.
    const char berChar = isDigit(charAt(2)) ? charAt(2) : charAt(3);
    const unsigned ber = isDigit(berChar) ? static_cast<unsigned>(berChar - '0') : kNoValue;
    return {RssiText(rssi), withBer ? BerText(ber) : NotDetectable};
}

}  // namespace tavrel
