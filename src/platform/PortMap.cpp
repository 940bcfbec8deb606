/*
 * Maps port numbers 1 to 10 to device paths and opens them, using one registry that holds the
 * [Ports] provider, the fallback for unmapped ports, emulated lines by name and direct port
 * bindings. A port resolves to a direct binding first, then the provider's path, then the unmapped
 * fallback or /dev/ttyS<n-1>. openPortDevice follows the same order and hands a real path to
 * openPosixSerial and an emulated line to its openHost. forgetEmulatedLine removes a line from
 * both the name map and the bindings.
 */
#include "platform/PortMap.h"

#include <array>
#include <cerrno>
#include <map>
#include <string_view>

#include "platform/EmulatedLine.h"

namespace tavrel {

namespace {

constexpr int kMaxPort = 10;
constexpr std::string_view kEmulatedPrefix = "emulated:";
constexpr std::string_view kNoLines = EmulatedNoLinesSuffix;

struct Binding {
    EmulatedLine* line = nullptr;
    LineWiring wiring = LineWiring::ModemLines;
};

// Kept for the whole run: a line destroyed during exit still finds them.
struct Registry {
    PortPathProvider provider;
    PortPathProvider unmapped;
    std::map<std::string, EmulatedLine*> lines;
    // Indexed by port number directly; slot 0 is never used, so the array has kMaxPort + 1
    // entries.
    std::array<Binding, kMaxPort + 1> bound{};
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

bool validPort(int port) {
    return port >= 1 && port <= kMaxPort;
}

bool isEmulated(const std::string& path) {
    return path.compare(0, kEmulatedPrefix.size(), kEmulatedPrefix) == 0;
}

// "emulated:<name>" or "emulated:<name>,nolines": the name and the wiring.
std::string emulatedName(const std::string& path, LineWiring* wiring = nullptr) {
    std::string name = path.substr(kEmulatedPrefix.size());
    // The name must be longer than the suffix: "emulated:modem,nolines" gives "modem" with
    // NoModemLines, but "emulated:,nolines" keeps ",nolines" as the name with ModemLines.
    const bool noLines = name.size() > kNoLines.size() &&
                         name.compare(name.size() - kNoLines.size(), kNoLines.size(), kNoLines) == 0;
    if (noLines) name.resize(name.size() - kNoLines.size());
    if (wiring) *wiring = noLines ? LineWiring::NoModemLines : LineWiring::ModemLines;
    return name;
}

}  // namespace

void setPortPathProvider(PortPathProvider provider) {
    registry().provider = std::move(provider);
}

void registerEmulatedLine(const std::string& name, EmulatedLine* line) {
    // Registering a name again replaces its line, and a null line removes the name.
    if (line)
        registry().lines[name] = line;
    else
        registry().lines.erase(name);
}

void unregisterEmulatedLine(const std::string& name) {
    registry().lines.erase(name);
}

void bindPortToLine(int port, EmulatedLine* line, LineWiring wiring) {
    // Out-of-range ports are ignored, and a null line stores an empty binding that counts as
    // unbound.
    if (validPort(port)) registry().bound[port] = Binding{line, wiring};
}

void forgetEmulatedLine(EmulatedLine* line) {
    for (auto it = registry().lines.begin(); it != registry().lines.end();)
        it = it->second == line ? registry().lines.erase(it) : ++it;
    for (auto& bound : registry().bound)
        if (bound.line == line) bound = Binding{};
}

std::string StandardPortPath(int port) {
    // Port 1 gives /dev/ttyS0 and port 4 gives /dev/ttyS3.
    return "/dev/ttyS" + std::to_string(port - 1);
}

void setUnmappedPortPath(PortPathProvider path) {
    registry().unmapped = std::move(path);
}

std::string portDevicePath(int port) {
    if (!validPort(port)) return {};
    // A binding wins over the [Ports] map and produces the same "emulated:<name>[,nolines]" text a
    // settings entry would.
    if (const Binding& b = registry().bound[port]; b.line) {
        return std::string(kEmulatedPrefix) + b.line->name() +
               (b.wiring == LineWiring::NoModemLines ? std::string(kNoLines) : std::string());
    }
    std::string path = registry().provider ? registry().provider(port) : std::string();
    // An empty provider answer means the port is unmapped, so the fallback is used.
    if (!path.empty()) return path;
    return registry().unmapped ? registry().unmapped(port) : StandardPortPath(port);
}

EmulatedLine* findEmulatedLine(const std::string& path) {
    if (!isEmulated(path)) return nullptr;
    const std::string name = emulatedName(path);
    // Registered names are searched first; a line that is only bound to a port is found by
    // scanning the bindings for its name.
    if (auto it = registry().lines.find(name); it != registry().lines.end()) return it->second;
    for (const Binding& b : registry().bound)
        if (b.line && b.line->name() == name) return b.line;
    return nullptr;
}

PortOpenResult openPortDevice(int port) {
    PortOpenResult r;
    // The path is filled in even on failure so messages can show it; for an invalid port it is
    // empty.
    r.path = portDevicePath(port);
    EmulatedLine* line = nullptr;
    LineWiring wiring = LineWiring::ModemLines;
    if (!validPort(port)) {
        r.error = DevError::NotFound;
        r.sysErrno = ENODEV;
        return r;
    }
    // A binding is used directly, with its own wiring, without going through the name registry.
    if (const Binding& b = registry().bound[port]; b.line) {
        line = b.line;
        wiring = b.wiring;
    } else if (isEmulated(r.path)) {
        auto it = registry().lines.find(emulatedName(r.path, &wiring));
        if (it == registry().lines.end()) {
            r.error = DevError::NotFound;
            r.sysErrno = ENOENT;
            return r;
        }
        line = it->second;
    } else {
        r.device = openPosixSerial(r.path, r.error, r.sysErrno);
        return r;
    }
    r.device = line->openHost(r.error, wiring);
    // openHost returns only a DevError, so an errno is derived from it: EBUSY for AccessDenied and
    // EIO for anything else.
    if (!r.device) r.sysErrno = r.error == DevError::AccessDenied ? EBUSY : EIO;
    return r;
}

}  // namespace tavrel
