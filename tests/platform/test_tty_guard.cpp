// No test opens a serial device of the machine: a port that nothing maps
// points at no device, and any open of /dev/tty*, by the code under test too,
// is refused and fails the test; the pty tests keep /dev/ptmx and /dev/pts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PortMap.h"
#include "platform/SerialDevice.h"
#include "support/TtyGuard.h"

namespace tavrel::test {
namespace {

// Collects what the guard refused instead of failing the test.
class Refusals {
  public:
    Refusals() : previous_(SetTtyGuardReport([this](const std::string& path) { paths.push_back(path); })) {}
    ~Refusals() { SetTtyGuardReport(std::move(previous_)); }
    std::vector<std::string> paths;

  private:
    TtyGuardReport previous_;
};

TEST(TtyGuard, APortNothingMapsOpensNoDevice) {
    Refusals refused;
    for (int port : {1, 4, 10}) {
        SCOPED_TRACE(port);
        const PortOpenResult r = openPortDevice(port);
        EXPECT_EQ(r.device, nullptr);
        EXPECT_EQ(r.path, "emulated:unmapped-COM" + std::to_string(port));
        EXPECT_EQ(r.error, DevError::NotFound);
    }
    EXPECT_TRUE(refused.paths.empty()) << "nothing was even tried";
    {
        const MachinePortDefaults machine;
        EXPECT_EQ(portDevicePath(1), "/dev/ttyS0");
    }
    EXPECT_EQ(portDevicePath(1), "emulated:unmapped-COM1");
}

TEST(TtyGuard, EveryWayToASerialDeviceIsRefusedAndTold) {
    Refusals refused;
    char tmpl[] = "/tmp/tavrel-ttyguard-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    std::filesystem::create_symlink("/dev/ttyS0", dir / "by-id");
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);

    // The serial layer's own open, as the program makes it.
    DevError error = DevError::Ok;
    int sysErrno = 0;
    EXPECT_EQ(openPosixSerial("/dev/ttyS0", error, sysErrno), nullptr);
    EXPECT_EQ(sysErrno, EACCES);
    errno = 0;
    EXPECT_EQ(::open("/dev/ttyUSB0", O_RDWR | O_NOCTTY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(::open((dir / "by-id").c_str(), O_RDWR | O_NOCTTY), -1) << "through a link";
    EXPECT_EQ(::openat(dirFd, "by-id", O_RDWR | O_NOCTTY), -1) << "relative to a directory";
    EXPECT_EQ(::open("/dev/tty", O_RDWR), -1);
    EXPECT_EQ(refused.paths, (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", (dir / "by-id").string(),
                                                       "by-id", "/dev/tty"}));

    // What the pty tests and everything else open stays open.
    refused.paths.clear();
    for (const char* allowed : {"/dev/ptmx", "/dev/null"}) {
        const int fd = ::open(allowed, O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << allowed;
        if (fd >= 0) ::close(fd);
    }
    const int file = ::openat(dirFd, "plain", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    if (file >= 0) ::close(file);
    EXPECT_TRUE(refused.paths.empty());
    ::close(dirFd);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel::test
