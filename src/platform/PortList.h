#pragma once
// The serial ports a user may choose, found without opening any of them:
// opening a port raises DTR and RTS, which can disturb a modem or another
// program that uses it. A port is listed when the device behind it exists
// (for /dev/ttyS<n> only when a UART is behind it); a port that another
// process holds is listed too, marked as in use.

#include <functional>
#include <string>
#include <vector>

namespace tavrel {

// Port numbers looked at ("COM1" .. "COM16"); only the serial layer's ports
// (1 to 10) can be listed.
inline constexpr int PortListRows = 16;

struct ListedPort {
    int number = 0;
    std::string name;  // "COM<n>"
    std::string path;  // the device behind it, or "emulated:<name>"
    bool inUse = false;
};

// What the listing asks of the machine (the real one by default; tests fake it).
struct PortListProbe {
    // The device behind port n (portDevicePath).
    std::function<std::string(int port)> pathOf;
    // Whether that device exists and can be a serial port.
    std::function<bool(const std::string& path)> present;
    // Whether another process holds it.
    std::function<bool(const std::string& path)> inUse;
};

PortListProbe SystemPortListProbe();
std::vector<ListedPort> ListComPorts(const PortListProbe& probe = SystemPortListProbe());

// The real probe's pieces, exposed for tests on a fake file tree: sysRoot
// holds "class/tty/<name>/type", procRoot the "<pid>/fd/*" links, lockDirs
// the "LCK..<name>" files.
bool SerialDevicePresent(const std::string& path, const std::string& sysRoot = "/sys");
// False for a ttyS<n> device whose sysfs port type is 0 or unreadable; true for every other name.
bool UartBehind(const std::string& deviceName, const std::string& sysRoot = "/sys");
bool SerialDeviceHeld(const std::string& path, const std::string& procRoot = "/proc",
                      const std::vector<std::string>& lockDirs = {"/run/lock", "/var/lock"}, int ownPid = -1);

}  // namespace tavrel
