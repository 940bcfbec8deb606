#pragma once
// Serial port layer: COM1..COM10 by number, small result codes, no knowledge of
// modems or packets. Port n maps to a device through platform/PortMap.h.

#include <array>
#include <cstdint>
#include <string>

namespace tavrel {

using V24_Result = uint8_t;
enum : V24_Result {
    V24_OK = 0,
    V24_INVALID_PARAMETER = 1,
    V24_NOT_AVAILABLE = 2,
    V24_ACCESS_DENIED = 3,
    V24_ABORTED = 4,
};

constexpr int V24_MaxPort = 10;

// Indices as stored in section "COM": data bits, stop bits, parity, flow control.
struct PortFrame {
    uint8_t dataBits = 4;   // 0..4 = 4..8 data bits
    uint8_t stopBits = 0;   // 0 = 1, 1 = 1.5, 2 = 2
    uint8_t parity = 0;     // 0 none, 1 even, 2 odd, 3 mark, 4 space
    uint8_t flow = 0;       // 0 none, 1 XON/XOFF, 2 hardware, 3 both
};

// Eight bytes, 1 where the condition is absent: CTS, DSR, RING, DCD, then the
// four event-mask bytes (always 1: no event mask is ever set).
using LineStatus = std::array<uint8_t, 8>;
enum LineStatusByte { LS_CTS = 0, LS_DSR = 1, LS_RING = 2, LS_DCD = 3 };

V24_Result V24_Open(int port, uint32_t baudIndex, const PortFrame& frame);
V24_Result V24_Close(int port);
V24_Result V24_Configure(int port, uint32_t baudIndex, const PortFrame& frame);
V24_Result V24_SetTimeouts(int port);
V24_Result V24_Read(int port, uint32_t maxCount, uint32_t& count, uint8_t* buffer);
V24_Result V24_Write(int port, uint32_t count, const uint8_t* buffer);
V24_Result V24_GetLineStatus(int port, LineStatus& status);
// Selectors: 0 = on, 1 = off, 2 = unchanged.
V24_Result V24_SetControlLines(int port, uint8_t rtsSelector, uint8_t dtrSelector);

// Linux additions for the blocking modem waits and for messages to the user.
// Waits until the port has bytes or timeoutMs passed (poll() on a real port,
// the line's clock on an emulated one). False when nothing waits or the port is closed.
bool V24_WaitReadable(int port, int timeoutMs);
// errno of the last failed open of the port (EACCES means: not in group "dialout").
int V24_LastOpenErrno(int port);
// A plain hint for the user about the last failed open, or "" (e.g. the dialout group).
std::string V24_OpenHint(int port);
// The device path of the last open of the port ("" before any).
std::string V24_LastOpenPath(int port);
// Whether the port is open (from a successful V24_Open until V24_Close).
bool V24_IsOpen(int port);

}  // namespace tavrel
