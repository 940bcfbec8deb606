// The program's own open() and openat(): they stand in for the C library's
// in every call the program makes (its libraries' included), check the path
// and make the system call themselves.
#undef _FORTIFY_SOURCE

#include "support/TtyGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/PortMap.h"

namespace tavrel::test {

namespace {

// A function-local static, so the slot exists on first use, even for an open() made during static
// initialisation before main runs. An empty function here means no report is set.
TtyGuardReport& reportSlot() {
    static TtyGuardReport report;
    return report;
}

// The provider for ports that nothing maps. It names a path that is no device; for example, port 3
// gives "emulated:unmapped-COM3".
PortPathProvider noDevice() {
    return [](int port) { return "emulated:unmapped-COM" + std::to_string(port); };
}

// Runs during static initialisation, so the no-device provider is in place before main and before
// any test maps a port.
[[maybe_unused]] const bool unmappedPointsNowhere = [] {
    setUnmappedPortPath(noDevice());
    return true;
}();

// A prefix match of 8 characters. "/dev/tty", "/dev/ttyS0" and "/dev/ttyUSB1" all match, while
// "/dev/ptmx" and "/dev/pts/3" do not.
bool isMachineTty(const char* path) {
    return std::strncmp(path, "/dev/tty", 8) == 0;
}

// With a report set, the test is told, and the caller sees -1 with errno EACCES. Without one,
// _exit ends the process at once with status 3, skipping atexit handlers and static destructors.
int refuse(const char* path) {
    if (const auto& report = reportSlot()) {
        report(path);
    } else {
        std::fprintf(stderr,
                     "refused to open %s: no test or benchmark opens a serial device of the machine\n", path);
        ::_exit(3);
    }
    errno = EACCES;
    return -1;
}

// Goes straight to the openat system call rather than through the C library. This file's open()
// and openat() replace the library's, so calling them here would come back into this function.
int openChecked(int dirFd, const char* path, int flags, mode_t mode) {
    if (ReachesMachineTty(dirFd, path)) return refuse(path);
    return static_cast<int>(::syscall(SYS_openat, dirFd, path, flags, mode));
}

// O_TMPFILE is made of several bits, O_DIRECTORY among them, so it is tested against its whole
// mask. The caller passes a mode argument only with O_CREAT or O_TMPFILE.
bool needsMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

// std::exchange hands back the previous report, so a caller can put it back later.
TtyGuardReport SetTtyGuardReport(TtyGuardReport report) {
    return std::exchange(reportSlot(), std::move(report));
}

bool ReachesMachineTty(int dirFd, const char* path) {
    if (!path) return false;
    if (isMachineTty(path)) return true;
    // Through a link (/dev/serial/by-id/...) or a relative name.
    std::string full = path;
    // A relative name under a directory descriptor is resolved through /proc/self/fd. For example,
    // dirFd 7 and "ttyS0" give "/proc/self/fd/7/ttyS0". With AT_FDCWD or an absolute path,
    // realpath starts from the current directory or from the root.
    if (path[0] != '/' && dirFd != AT_FDCWD) full = "/proc/self/fd/" + std::to_string(dirFd) + "/" + path;
    char resolved[PATH_MAX];
    // realpath follows every link on the way. A path that does not exist yet fails here and is let
    // through, so creating a new file is not refused.
    return ::realpath(full.c_str(), resolved) != nullptr && isMachineTty(resolved);
}

// Gives setUnmappedPortPath a null provider for this object's lifetime. The destructor restores
// the no-device provider, not whatever was set before.
MachinePortDefaults::MachinePortDefaults() {
    setUnmappedPortPath(nullptr);
}

MachinePortDefaults::~MachinePortDefaults() {
    setUnmappedPortPath(noDevice());
}

}  // namespace tavrel::test

using tavrel::test::needsMode;
using tavrel::test::openChecked;

// Reads the optional third argument only when the flags say the caller passed one. It is read as
// unsigned int because a mode_t argument reaches a variadic call promoted.
#define TAVREL_MODE(flags)                                           \
    mode_t mode = 0;                                                 \
    if (needsMode(flags)) {                                          \
        va_list arguments;                                           \
        va_start(arguments, flags);                                  \
        mode = static_cast<mode_t>(va_arg(arguments, unsigned int)); \
        va_end(arguments);                                           \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    TAVREL_MODE(flags)
    return openChecked(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    TAVREL_MODE(flags)
    return openChecked(AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
    TAVREL_MODE(flags)
    return openChecked(dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...) {
    TAVREL_MODE(flags)
    return openChecked(dirFd, path, flags, mode);
}

// What the checked variants of fortified builds call.
int __open_2(const char* path, int flags) {
    // The _2 entry points have no mode argument, so 0 goes to the system call.
    return openChecked(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return openChecked(AT_FDCWD, path, flags, 0);
}

int __openat_2(int dirFd, const char* path, int flags) {
    return openChecked(dirFd, path, flags, 0);
}

int __openat64_2(int dirFd, const char* path, int flags) {
    return openChecked(dirFd, path, flags, 0);
}

}  // extern "C"
