#include "comm/V24.h"

#include <cerrno>
#include <iterator>
#include <memory>

#include "platform/PortMap.h"
#include "platform/SerialDevice.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr uint16_t kComponent = 100;

struct PortSlot {
    std::unique_ptr<SerialDevice> device;  // empty while the port is closed
    int lastOpenErrno = 0;
    std::string lastOpenPath;
};

// Slot 0 is not used. A slot holds a device only between a successful open and
// its close, so a second close can never reach a descriptor reused meanwhile.
std::array<PortSlot, V24_MaxPort + 1>& slots() {
    static auto* table = new std::array<PortSlot, V24_MaxPort + 1>;
    return *table;
}

constexpr uint32_t kBaudTable[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

bool validPort(int port) {
    return port >= 1 && port <= V24_MaxPort;
}

SerialDevice* openDevice(int port) {
    return validPort(port) ? slots()[port].device.get() : nullptr;
}

V24_Result resultOf(DevError e, int sysErrno, int line) {
    switch (e) {
        case DevError::Ok:
            return V24_OK;
        case DevError::NotFound:
            return V24_NOT_AVAILABLE;
        case DevError::AccessDenied:
            return V24_ACCESS_DENIED;
        case DevError::Invalid:
            return V24_INVALID_PARAMETER;
        case DevError::Aborted:
            return V24_ABORTED;
        case DevError::Other:
            break;
    }
    // errno stands in for the port's error flags.
    XH_LogException(kComponent, "%M%", static_cast<uint16_t>(line), 6, static_cast<uint32_t>(sysErrno),
                    "Unknown");
    return V24_ABORTED;
}

V24_Result resultOf(DevError e, const SerialDevice& device, int line) {
    return resultOf(e, device.lastErrno(), line);
}

// The line format for the device, or 1 for an index outside its table. Four data
// bits have no termios value; 1.5 stop bits exist only with 5 data bits.
V24_Result settingsFor(uint32_t baudIndex, const PortFrame& frame, LineSettings& s) {
    if (baudIndex >= std::size(kBaudTable)) return V24_INVALID_PARAMETER;
    if (frame.dataBits < 1 || frame.dataBits > 4) return V24_INVALID_PARAMETER;
    if (frame.stopBits > 2 || frame.parity > 4 || frame.flow > 3) return V24_INVALID_PARAMETER;
    s.baud = kBaudTable[baudIndex];
    s.dataBits = static_cast<uint8_t>(4 + frame.dataBits);
    switch (frame.stopBits) {
        case 0:
            s.stopBits2x = 2;
            break;
        case 1:
            s.stopBits2x = s.dataBits == 5 ? 3 : 4;
            break;
        default:
            s.stopBits2x = 4;
            break;
    }
    s.parity = "NEOMS"[frame.parity];
    // Rows: none, XON/XOFF, hardware, both. DSR output flow has no termios
    // counterpart; the DTR handshake of row 3 becomes DTR on.
    s.ctsFlow = frame.flow >= 2;
    s.xonXoff = frame.flow == 1 || frame.flow == 3;
    s.dtrOn = frame.flow != 0;
    s.rtsOn = true;
    return V24_OK;
}

}  // namespace

V24_Result V24_Open(int port, uint32_t baudIndex, const PortFrame& frame) {
    if (!validPort(port)) return V24_NOT_AVAILABLE;
    PortSlot& slot = slots()[port];
    // Not done by any caller; the open device stays as it is, as an exclusive port would.
    if (slot.device) return V24_ACCESS_DENIED;
    PortOpenResult r = openPortDevice(port);
    slot.lastOpenPath = r.path;
    slot.lastOpenErrno = r.device ? 0 : r.sysErrno;
    if (!r.device) return resultOf(r.error, r.sysErrno, __LINE__);
    slot.device = std::move(r.device);
    return V24_Configure(port, baudIndex, frame);
}

V24_Result V24_Close(int port) {
    if (!openDevice(port)) return V24_NOT_AVAILABLE;
    slots()[port].device.reset();
    return V24_OK;
}

V24_Result V24_Configure(int port, uint32_t baudIndex, const PortFrame& frame) {
    SerialDevice* dev = openDevice(port);
    if (!dev) return V24_NOT_AVAILABLE;
    LineSettings s;
    if (V24_Result r = settingsFor(baudIndex, frame, s); r != V24_OK) return r;
    return resultOf(dev->configure(s), *dev, __LINE__);
}

V24_Result V24_SetTimeouts(int port) {
    // Devices never block on reads, so there is nothing to set.
    return openDevice(port) ? V24_OK : V24_NOT_AVAILABLE;
}

V24_Result V24_Read(int port, uint32_t maxCount, uint32_t& count, uint8_t* buffer) {
    count = 0;
    SerialDevice* dev = openDevice(port);
    if (!dev) return V24_NOT_AVAILABLE;
    if (!buffer && maxCount > 0) return V24_INVALID_PARAMETER;
    size_t got = 0;
    DevError e = dev->read(buffer, maxCount, got);
    count = static_cast<uint32_t>(got);
    return resultOf(e, *dev, __LINE__);
}

V24_Result V24_Write(int port, uint32_t count, const uint8_t* buffer) {
    SerialDevice* dev = openDevice(port);
    if (!dev) return V24_NOT_AVAILABLE;
    if (!buffer && count > 0) return V24_INVALID_PARAMETER;
    return resultOf(dev->write(buffer, count), *dev, __LINE__);
}

V24_Result V24_GetLineStatus(int port, LineStatus& status) {
    status.fill(1);
    SerialDevice* dev = openDevice(port);
    if (!dev) return V24_NOT_AVAILABLE;
    ModemLines lines;
    if (DevError e = dev->getModemLines(lines); e != DevError::Ok) return resultOf(e, *dev, __LINE__);
    status[LS_CTS] = lines.cts ? 0 : 1;
    status[LS_DSR] = lines.dsr ? 0 : 1;
    status[LS_RING] = lines.ring ? 0 : 1;
    status[LS_DCD] = lines.dcd ? 0 : 1;
    return V24_OK;
}

V24_Result V24_SetControlLines(int port, uint8_t rtsSelector, uint8_t dtrSelector) {
    SerialDevice* dev = openDevice(port);
    if (!dev) return V24_NOT_AVAILABLE;
    if (rtsSelector > 2 || dtrSelector > 2) return V24_INVALID_PARAMETER;
    // Selector 0 on, 1 off, 2 unchanged; the device takes 1 on, 0 off, -1 unchanged.
    auto level = [](uint8_t selector) { return selector == 2 ? -1 : selector == 0 ? 1 : 0; };
    return resultOf(dev->setControlLines(level(rtsSelector), level(dtrSelector)), *dev, __LINE__);
}

bool V24_WaitReadable(int port, int timeoutMs) {
    SerialDevice* dev = openDevice(port);
    return dev && dev->waitReadable(timeoutMs);
}

int V24_LastOpenErrno(int port) {
    return validPort(port) ? slots()[port].lastOpenErrno : 0;
}

bool V24_IsOpen(int port) {
    return openDevice(port) != nullptr;
}

std::string V24_LastOpenPath(int port) {
    return validPort(port) ? slots()[port].lastOpenPath : std::string();
}

std::string V24_OpenHint(int port) {
    if (!validPort(port)) return {};
    const PortSlot& slot = slots()[port];
    const std::string& path = slot.lastOpenPath;
    switch (slot.lastOpenErrno) {
        case EACCES:
        case EPERM:
            return "Permission denied on " + path +
                   ": add your user to the group \"dialout\" and log in again.";
        case EBUSY:
        case EWOULDBLOCK:
            return path + " is in use by another program.";
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
            return "There is no serial port " + path + ".";
        case ENOTTY:
            return path + " is not a serial port.";
        default:
            return {};
    }
}

}  // namespace tavrel
