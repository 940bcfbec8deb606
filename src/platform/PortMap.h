#pragma once
// Which device stands behind "COM<n>": by default /dev/ttyS<n-1>; the settings
// file's [Ports] section may name another path, and tests or the demo may put
// an emulated line there.

#include <functional>
#include <memory>
#include <string>

#include "platform/EmulatedLine.h"
#include "platform/SerialDevice.h"

namespace tavrel {

// Path source for the [Ports] map; the settings layer installs one at start-up.
// It returns "" when the port is not mapped.
using PortPathProvider = std::function<std::string(int port)>;
void setPortPathProvider(PortPathProvider provider);

// An emulated line registered under a name; "[Ports] COM1=emulated:<name>" selects it,
// "emulated:<name>,nolines" the same line over a cable without modem lines (as a
// pty or a 3-wire cable: every line reads absent, RTS and DTR reach nobody).
void registerEmulatedLine(const std::string& name, EmulatedLine* line);
void unregisterEmulatedLine(const std::string& name);
inline constexpr const char* EmulatedNoLinesSuffix = ",nolines";
// Binds a port number directly to an emulated line (tests); nullptr removes the binding.
void bindPortToLine(int port, EmulatedLine* line, LineWiring wiring = LineWiring::ModemLines);
// Drops every name and binding of a line; its destructor calls this.
void forgetEmulatedLine(EmulatedLine* line);

// The device of a port that nothing maps: /dev/ttyS<n-1>.
std::string StandardPortPath(int port);
// Replaces StandardPortPath for the ports that nothing maps (nullptr: back to
// it). The test programs point it at no device, so no test opens a serial port
// of the machine it runs on.
void setUnmappedPortPath(PortPathProvider path);

// The path a port maps to (for messages and the README's table).
std::string portDevicePath(int port);
// The emulated line a path "emulated:<name>[,nolines]" names (registered or bound), or nullptr.
EmulatedLine* findEmulatedLine(const std::string& path);

struct PortOpenResult {
    std::unique_ptr<SerialDevice> device;
    DevError error = DevError::Ok;
    int sysErrno = 0;  // kept so a permission error can become a hint about the dialout group
    std::string path;
};
PortOpenResult openPortDevice(int port);

}  // namespace tavrel
