#pragma once
// One open serial device under the V24 functions: a termios port or the host end
// of an emulated line. Results are DevError codes; V24 maps them onto V24_Result.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrel {

enum class DevError : uint8_t {
    Ok = 0,
    NotFound,      // no such device / node
    AccessDenied,  // busy, locked by another program, or no permission
    Invalid,       // a setting the device cannot take
    Aborted,       // operation interrupted
    Other,         // anything else
};

// Line format in plain units, already translated from the V24 indices.
struct LineSettings {
    uint32_t baud = 19200;
    uint8_t dataBits = 8;      // 5..8 (4 is refused by the V24 layer on Linux)
    uint8_t stopBits2x = 2;    // stop bits times two: 2 = 1, 3 = 1.5, 4 = 2
    char parity = 'N';         // 'N', 'E', 'O', 'M', 'S'
    bool ctsFlow = false;      // hardware output flow (RTS/CTS)
    bool xonXoff = false;
    bool dtrOn = false;        // DTR level after configuring
    bool rtsOn = true;         // RTS level after configuring
};

struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool dcd = false;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual DevError configure(const LineSettings& settings) = 0;
    // Non-blocking: got = 0 when nothing waits.
    virtual DevError read(uint8_t* buffer, size_t maxCount, size_t& got) = 0;
    // Hands over all bytes (loops on partial writes).
    virtual DevError write(const uint8_t* buffer, size_t count) = 0;
    // Waits until bytes can be read or timeoutMs passes, on the device's clock.
    // Returns true when bytes wait. Never dispatches GUI events.
    virtual bool waitReadable(int timeoutMs) = 0;
    // A device without modem-control lines reports every line absent, with success.
    virtual DevError getModemLines(ModemLines& lines) = 0;
    // nullptr-free tri-state: -1 unchanged, 0 off, 1 on.
    virtual DevError setControlLines(int rts, int dtr) = 0;
    // Human-readable name of what is behind the port (for messages).
    virtual std::string describe() const = 0;
    // errno of the last failed operation (0 when none), for the journal's reason field.
    virtual int lastErrno() const { return 0; }
};

// Opens a termios device for exclusive use (O_NOCTTY|O_NONBLOCK, flock, TIOCEXCL).
std::unique_ptr<SerialDevice> openPosixSerial(const std::string& path, DevError& error, int& sysErrno);

}  // namespace tavrel
