#pragma once
// What the modem test makes of a modem's "+CSQ: <rssi>,<ber>" reply.

#include <string>

namespace tavrel {

inline constexpr const char* NotDetectable = "Not detectable!!!";

struct SignalQuality {
    std::string rssi;  // "-79 dBm", "< -113 dBm", "> -51 dBm" or NotDetectable
    std::string ber;   // "BER < 0,2 %" ... or NotDetectable
};

// Decodes the reply as the modem operations return it (line ends removed).
// The numbers are read right behind the first "+CSQ: ", wherever it stands
// (an echo of the command may come first), and never past the reply's end;
// no digit behind it decodes as not detectable.
// withBer: false for the offline test, which reports no bit error rate.
SignalQuality DecodeCsqReply(const std::string& reply, bool withBer);

// The texts of one value each.
std::string RssiText(unsigned rssi);
std::string BerText(unsigned ber);

}  // namespace tavrel
