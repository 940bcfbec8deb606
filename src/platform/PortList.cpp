/*
 * Builds the list of COM ports a user may choose, without opening any device. For each port number
 * it asks a PortListProbe for the path, whether the device exists and whether another process
 * holds it. The system probe sends "emulated:" paths to the emulated-line registry and other paths
 * to stat, sysfs, lock files and /proc. A held port is still listed, only marked as in use.
 */
#include "platform/PortList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/RegularFile.h"

namespace tavrel {

namespace {

constexpr int kLayerPorts = 10;  // the serial layer answers "not available" above this
constexpr std::string_view kEmulatedPrefix = "emulated:";

bool isEmulated(const std::string& path) {
    return path.compare(0, kEmulatedPrefix.size(), kEmulatedPrefix) == 0;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The device file the path finally names (by-id links resolved); the path itself when it cannot be resolved.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

bool isCharacterDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

bool UartBehind(const std::string& deviceName, const std::string& sysRoot) {
    // The kernel makes ttyS0..ttyS31 whether or not a UART stands behind them;
    // sysfs gives such a placeholder the port type 0 (unknown).
    constexpr std::string_view kPlaceholderPrefix = "ttyS";
    // Names other than ttyS are taken to have hardware behind them, so ttyUSB0 gives true without
    // reading sysfs.
    if (deviceName.compare(0, kPlaceholderPrefix.size(), kPlaceholderPrefix) != 0) return true;
    std::string type;
    // At most 64 bytes are read, without following a final link, and an unreadable type file
    // counts as no UART.
    if (!readWholeFile(sysRoot + "/class/tty/" + deviceName + "/type", type, FinalLink::NotFollowed, 64))
        return false;
    char* end = nullptr;
    const long value = std::strtol(type.c_str(), &end, 10);
    // end moving past the start means digits were parsed: "4\n" gives true, while "0\n" or text
    // with no leading digits gives false.
    return end != type.c_str() && value != 0;
}

bool SerialDevicePresent(const std::string& path, const std::string& sysRoot) {
    if (path.empty()) return false;
    // Resolving first means a /dev/serial/by-id link is judged by the node it names, and baseName
    // yields the kernel name, such as ttyUSB0.
    const std::string device = resolved(path);
    if (!isCharacterDevice(device)) return false;
    return UartBehind(baseName(device), sysRoot);
}

bool SerialDeviceHeld(const std::string& path, const std::string& procRoot,
                      const std::vector<std::string>& lockDirs, int ownPid) {
    const std::string device = resolved(path);
    const std::string name = baseName(device);
    // UUCP-style lock files, as modem programs leave them.
    for (const std::string& dir : lockDirs) {
        struct stat st {};
        // Only the existence of LCK..<name> is checked, and a hit in any lock directory ends the
        // search before /proc is scanned.
        if (::stat((dir + "/LCK.." + name).c_str(), &st) == 0) return true;
    }
    // Open descriptors of other processes (those of this user; others' are not readable).
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) return false;
    bool held = false;
    while (!held) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only all-digit entries are process directories; "self" leaves end on a non-NUL
        // character. With the default ownPid of -1, no process is skipped.
        if (end == entry->d_name || *end != '\0' || pid == ownPid) continue;
        const std::string fdDir = procRoot + "/" + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            char target[PATH_MAX];
            const ssize_t n = ::readlink((fdDir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            // An fd link reads as the device's real path, so it is compared with the resolved path
            // rather than the by-id name.
            if (std::string_view(target, static_cast<size_t>(n)) == device) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

PortListProbe SystemPortListProbe() {
    PortListProbe probe;
    probe.pathOf = [](int port) { return portDevicePath(port); };
    probe.present = [](const std::string& path) {
        if (isEmulated(path)) return findEmulatedLine(path) != nullptr;
        return SerialDevicePresent(path);
    };
    probe.inUse = [](const std::string& path) {
        if (isEmulated(path)) {
            const EmulatedLine* line = findEmulatedLine(path);
            return line && line->hostOpen();
        }
        // The own pid is passed so that this program's descriptors do not mark its own open port
        // as in use.
        return SerialDeviceHeld(path, "/proc", {"/run/lock", "/var/lock"}, static_cast<int>(::getpid()));
    };
    return probe;
}

std::vector<ListedPort> ListComPorts(const PortListProbe& probe) {
    std::vector<ListedPort> ports;
    for (int n = 1; n <= PortListRows; ++n) {
        // PortListRows (16) exceeds kLayerPorts, so the loop stops after COM10.
        if (n > kLayerPorts) break;
        ListedPort port;
        port.number = n;
        port.name = "COM" + std::to_string(n);
        port.path = probe.pathOf ? probe.pathOf(n) : std::string();
        // A missing pathOf or present function lists nothing, and a missing inUse leaves every
        // port unmarked.
        if (port.path.empty() || !probe.present || !probe.present(port.path)) continue;
        port.inUse = probe.inUse && probe.inUse(port.path);
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace tavrel
