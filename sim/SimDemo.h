#pragma once
// The demonstration network behind "emulated:modem" and "emulated:direct":
// modem loggers with weeks of history that go on recording, two of which call
// the PC by themselves, and one logger on a direct cable with a full memory.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "sim/SimCallIn.h"
#include "sim/SimDirectLogger.h"
#include "sim/SimNetwork.h"
#include "sim/SimWeather.h"

namespace tavrel {

struct DemoModemLogger {
    const char* phoneNumber;
    uint16_t serialNumber;
    const char* siteName;  // as the logger holds it, 8 characters at most
    uint8_t averageTime;   // minutes
    int historyDays;
    int callInFirstS;  // 0: waits to be dialled
};

// The screenshot tool's sample table names the first three numbers and serials. The
// loggers close a period every week; a history of whole weeks and some days leaves each
// current period days old, so it does not close in the demo's first minutes.
constexpr std::array<DemoModemLogger, 5> DemoModemLoggers = {{
    {"0301111", 1001, "SYLT", 10, 31, 10},
    {"0302222", 1002, "BORKUM", 15, 24, 25},
    {"0303333", 1003, "RUEGEN", 10, 17, 0},
    {"0304444", 1004, "AMRUM", 20, 30, 0},
    {"0305555", 1005, "FEHMARN", 10, 25, 0},
}};
// Channels of the demo loggers, low byte (Konfig2) first: T1 and P1; A1, A2, the
// deviation of A1 (so the diurnal course reaches the statistics) and V1. Six bytes
// a record, a divisor of the ring; four over the direct cable.
constexpr std::array<uint8_t, 2> DemoConfigByte{0x03, 0x1D};
constexpr int64_t DemoCallInPeriodS = 600;
// A call-in that finds the modem busy tries again this much later.
constexpr int64_t DemoCallInRetryS = 15;
constexpr uint16_t DemoDirectSerial = 2001;
constexpr const char* DemoDirectSiteName = "HIDDENSE";
constexpr int DemoDirectHistoryDays = 21;

struct SimDemoNetwork {
    explicit SimDemoNetwork(Clock& clock);

    Clock& clock;
    // Declared before the loggers that draw values from them.
    std::vector<std::unique_ptr<SimWeather>> weather;
    EmulatedLine modemLine;
    SimModemNetwork network;
    SimCallInSchedule callIns;
    SimNetworkLinePeer modemPeer;
    EmulatedLine directLine;
    SimDirectLogger direct;
};

// Builds the network on the clock (the real one in the program, a simulated one in tests).
std::unique_ptr<SimDemoNetwork> BuildDemoNetwork(Clock& clock);

}  // namespace tavrel
