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

// Kept for the whole run: a line destroyed during exit still finds them.
struct Registry {
    PortPathProvider provider;
    PortPathProvider unmapped;
    std::map<std::string, EmulatedLine*> lines;
    std::array<EmulatedLine*, kMaxPort + 1> bound{};
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

bool validPort(int port) {
    return port >= 1 && port <= kMaxPort;
}

}  // namespace

void setPortPathProvider(PortPathProvider provider) {
    registry().provider = std::move(provider);
}

void registerEmulatedLine(const std::string& name, EmulatedLine* line) {
    if (line)
        registry().lines[name] = line;
    else
        registry().lines.erase(name);
}

void unregisterEmulatedLine(const std::string& name) {
    registry().lines.erase(name);
}

void bindPortToLine(int port, EmulatedLine* line) {
    if (validPort(port)) registry().bound[port] = line;
}

void forgetEmulatedLine(EmulatedLine* line) {
    for (auto it = registry().lines.begin(); it != registry().lines.end();)
        it = it->second == line ? registry().lines.erase(it) : ++it;
    for (auto& bound : registry().bound)
        if (bound == line) bound = nullptr;
}

std::string StandardPortPath(int port) {
    return "/dev/ttyS" + std::to_string(port - 1);
}

void setUnmappedPortPath(PortPathProvider path) {
    registry().unmapped = std::move(path);
}

std::string portDevicePath(int port) {
    if (!validPort(port)) return {};
    if (registry().bound[port]) return std::string(kEmulatedPrefix) + registry().bound[port]->name();
    std::string path = registry().provider ? registry().provider(port) : std::string();
    if (!path.empty()) return path;
    return registry().unmapped ? registry().unmapped(port) : StandardPortPath(port);
}

EmulatedLine* findEmulatedLine(const std::string& path) {
    if (path.compare(0, kEmulatedPrefix.size(), kEmulatedPrefix) != 0) return nullptr;
    const std::string name = path.substr(kEmulatedPrefix.size());
    if (auto it = registry().lines.find(name); it != registry().lines.end()) return it->second;
    for (EmulatedLine* line : registry().bound)
        if (line && line->name() == name) return line;
    return nullptr;
}

PortOpenResult openPortDevice(int port) {
    PortOpenResult r;
    r.path = portDevicePath(port);
    EmulatedLine* line = nullptr;
    if (!validPort(port)) {
        r.error = DevError::NotFound;
        r.sysErrno = ENODEV;
        return r;
    }
    if (registry().bound[port]) {
        line = registry().bound[port];
    } else if (r.path.compare(0, kEmulatedPrefix.size(), kEmulatedPrefix) == 0) {
        auto it = registry().lines.find(r.path.substr(kEmulatedPrefix.size()));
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
    r.device = line->openHost(r.error);
    if (!r.device) r.sysErrno = r.error == DevError::AccessDenied ? EBUSY : EIO;
    return r;
}

}  // namespace tavrel
