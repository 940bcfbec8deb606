/*
 * Tests the POSIX serial layer in three parts: the mapping from LineSettings onto a termios struct
 * and from errno onto DevError, open failures on ordinary files, and a real device opened on a
 * pseudo-terminal. Pty opens a non-blocking master whose slave path is handed to openPosixSerial
 * as if it were a port. The test writes and reads the master to check raw bytes on both sides.
 * settings() builds a LineSettings from positional values, and cookedTerminal() gives a start
 * state full of flags that applyLineSettings must clear or keep.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/PosixSerial.h"
#include "platform/SerialDevice.h"

using namespace tavrel;

namespace {

// A pseudo-terminal pair; the device under test opens the slave by its path.
struct Pty {
    int master = -1;
    std::string slavePath;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // If any step fails, slavePath stays empty, and each pty test asserts on that before use;
        // ptsname is only reached after grant and unlock succeed.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slavePath = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // Polls the non-blocking master up to 50 times, sleeping 2 ms between empty reads, so it waits
    // about 100 ms for the first bytes. Once some bytes have arrived, the first empty read ends
    // the loop.
    std::string readMaster() {
        std::string s;
        char buf[256];
        for (int i = 0; i < 50; ++i) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                s.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (!s.empty()) break;
            usleep(2000);
        }
        return s;
    }
};

// In the table below, a stop value of 2 sets no CSTOPB while 3 and 4 set it.
LineSettings settings(uint32_t baud, uint8_t data, char parity, uint8_t stop2x, bool cts, bool xon) {
    LineSettings s;
    s.baud = baud;
    s.dataBits = data;
    s.parity = parity;
    s.stopBits2x = stop2x;
    s.ctsFlow = cts;
    s.xonXoff = xon;
    return s;
}

// A terminal as a driver might leave it: cooked, echoing, parity checked.
termios cookedTerminal() {
    termios t{};
    // Each flag set here is one the mapping test checks: the cooked and echo bits must be cleared,
    // and INPCK must survive. VSTART must read back unchanged, and VSTOP, left zero here, must
    // come back 0x13.
    t.c_iflag = ICRNL | IXON | INPCK | IXANY;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS7 | PARENB | HUPCL;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 0x11;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return t;
}

TEST(PosixSerial, LineSettingsToTermios) {
    struct Case {
        LineSettings s;
        speed_t speed;
        tcflag_t cflagBits;  // of CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
        tcflag_t iflagBits;  // of IXON | IXOFF | IXANY
    } cases[] = {
        {settings(110, 8, 'N', 2, false, false), B110, CS8, 0},
        {settings(300, 7, 'E', 2, false, false), B300, CS7 | PARENB, 0},
        {settings(1200, 7, 'O', 2, false, false), B1200, CS7 | PARENB | PARODD, 0},
        {settings(2400, 8, 'M', 2, false, false), B2400, CS8 | PARENB | PARODD | CMSPAR, 0},
        {settings(4800, 8, 'S', 2, false, false), B4800, CS8 | PARENB | CMSPAR, 0},
        {settings(9600, 6, 'N', 4, false, false), B9600, CS6 | CSTOPB, 0},
        {settings(19200, 5, 'N', 3, false, false), B19200, CS5 | CSTOPB, 0},
        {settings(38400, 8, 'N', 2, false, true), B38400, CS8, IXON | IXOFF},
        {settings(57600, 8, 'N', 2, true, false), B57600, CS8 | CRTSCTS, 0},
        {settings(115200, 8, 'N', 2, true, true), B115200, CS8 | CRTSCTS, IXON | IXOFF},
        {settings(230400, 8, 'N', 2, false, false), B230400, CS8, 0},
    };
    // Only these bits are compared with the table, so leftover cflag bits such as HUPCL from the
    // start state do not affect the check.
    const tcflag_t cmask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.baud);
        termios t = cookedTerminal();
        // Parity letters N, E, O, M and S map onto PARENB, PARODD and CMSPAR as the rows show.
        // xonXoff sets both IXON and IXOFF, while IXANY from the start state must be cleared.
        ASSERT_EQ(applyLineSettings(t, c.s), DevError::Ok);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & cmask, c.cflagBits);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.iflagBits);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & ICRNL, 0u);
        EXPECT_EQ(t.c_iflag & INPCK, tcflag_t{INPCK});  // parity checking as the port had it
        // VMIN and VTIME of zero make reads return at once with whatever is buffered; the pty test
        // relies on this when it reads zero bytes without blocking.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
    }
}

TEST(PosixSerial, SettingsTermiosCannotTakeLeaveItAlone) {
    const LineSettings bad[] = {
        settings(460800, 8, 'N', 2, false, false), settings(0, 8, 'N', 2, false, false),
        settings(9600, 4, 'N', 2, false, false),   settings(9600, 9, 'N', 2, false, false),
        settings(9600, 8, 'X', 2, false, false),
    };
    for (const auto& s : bad) {
        termios t = cookedTerminal();
        termios before = t;
        // Each bad setting must give Invalid: an unsupported baud, zero baud, 4 or 9 data bits, or
        // an unknown parity letter. The memcmp requires that nothing in the struct is written
        // before the error is found.
        EXPECT_EQ(applyLineSettings(t, s), DevError::Invalid);
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
}

TEST(PosixSerial, ErrnoMapping) {
    struct Case {
        int e;
        DevError d;
    } cases[] = {
        {ENOENT, DevError::NotFound},
        {ENODEV, DevError::NotFound},
        {ENXIO, DevError::NotFound},
        {EBUSY, DevError::AccessDenied},
        {EWOULDBLOCK, DevError::AccessDenied},
        {EACCES, DevError::AccessDenied},
        {EPERM, DevError::AccessDenied},
        {EINVAL, DevError::Invalid},
        {EINTR, DevError::Aborted},
        {ECANCELED, DevError::Aborted},
        {EIO, DevError::Other},
        {ENOSPC, DevError::Other},
    };
    // Missing-device errors give NotFound, busy and permission errors give AccessDenied, and
    // interrupts and cancels give Aborted. EIO and ENOSPC fall to Other.
    for (const auto& c : cases) EXPECT_EQ(devErrorFromErrno(c.e), c.d) << c.e;
}

class PosixSerialFiles : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-serial-XXXXXX";
        // A fatal failure in SetUp stops the test body from running with an empty dir.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Restores owner permissions on the file deniedPath set to mode 0 before the tree is
        // removed; the error_code overloads keep a missing file from throwing.
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    // A path whose open for writing is refused with EACCES (root passes file modes, not sysfs).
    std::string deniedPath() {
        std::string p = (dir / "locked").string();
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) close(fd);
        chmod(p.c_str(), 0);
        // Tries the mode-0 file first, then a sysfs file. A candidate that opens is closed and
        // skipped, and the first one refused with EACCES is returned; if none is refused, the
        // empty result makes the caller skip.
        for (const std::string& c : {p, std::string("/sys/kernel/uevent_seqnum")}) {
            int f = ::open(c.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (f >= 0) {
                close(f);
                continue;
            }
            if (errno == EACCES) return c;
        }
        return {};
    }
};

TEST_F(PosixSerialFiles, OpenFailures) {
    DevError e = DevError::Ok;
    int err = 0;
    EXPECT_EQ(openPosixSerial((dir / "none").string(), e, err), nullptr);
    EXPECT_EQ(e, DevError::NotFound);
    // A missing path gives NotFound, and err keeps the raw errno.
    EXPECT_EQ(err, ENOENT);

    // A file that is no terminal is no serial port.
    std::string plain = (dir / "plain").string();
    close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(openPosixSerial(plain, e, err), nullptr);
    EXPECT_EQ(e, DevError::NotFound);
    // ENOTTY from the terminal check is reported under the same NotFound code as a missing path.
    EXPECT_EQ(err, ENOTTY);

    std::string denied = deniedPath();
    if (denied.empty()) GTEST_SKIP() << "no path refuses this user";
    EXPECT_EQ(openPosixSerial(denied, e, err), nullptr);
    EXPECT_EQ(e, DevError::AccessDenied);
    EXPECT_EQ(err, EACCES);
}

TEST(PosixSerialPty, ExclusiveOpenLinesAndBytes) {
    Pty pty;
    ASSERT_FALSE(pty.slavePath.empty());
    DevError e = DevError::Other;
    int err = -1;
    auto dev = openPosixSerial(pty.slavePath, e, err);
    ASSERT_TRUE(dev) << err;
    EXPECT_EQ(e, DevError::Ok);
    // The device describes itself by the path it was opened with.
    EXPECT_EQ(dev->describe(), pty.slavePath);

    // Held: the second open is refused, also for root.
    EXPECT_EQ(openPosixSerial(pty.slavePath, e, err), nullptr);
    EXPECT_EQ(e, DevError::AccessDenied);
    EXPECT_TRUE(err == EWOULDBLOCK || err == EBUSY) << err;  // flock, or TIOCEXCL for non-root

    ASSERT_EQ(dev->configure(settings(9600, 8, 'N', 2, false, false)), DevError::Ok);

    // No modem-control lines on a pty: all absent, no error.
    ModemLines lines;
    // Set to true first, so the check proves getModemLines clears them rather than leaving them
    // untouched.
    lines.cts = lines.dcd = true;
    EXPECT_EQ(dev->getModemLines(lines), DevError::Ok);
    EXPECT_FALSE(lines.cts || lines.dsr || lines.ring || lines.dcd);
    EXPECT_EQ(dev->setControlLines(1, 0), DevError::Ok);

    uint8_t buf[16];
    size_t got = 99;
    // With nothing written yet, read returns Ok and resets got from 99 to 0 instead of blocking,
    // and a 20 ms wait reports nothing readable.
    EXPECT_EQ(dev->read(buf, sizeof buf, got), DevError::Ok);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(dev->waitReadable(20));

    ASSERT_EQ(::write(pty.master, "hi\r\n", 4), 4);
    EXPECT_TRUE(dev->waitReadable(2000));
    ASSERT_EQ(dev->read(buf, sizeof buf, got), DevError::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "hi\r\n");  // raw: CR stays CR

    const std::string out = "AT\r";
    ASSERT_EQ(dev->write(reinterpret_cast<const uint8_t*>(out.data()), out.size()), DevError::Ok);
    // readMaster polls because the master is non-blocking and the bytes may not have crossed the
    // pty yet.
    EXPECT_EQ(pty.readMaster(), "AT\r");

    // Closing gives the device back.
    dev.reset();
    dev = openPosixSerial(pty.slavePath, e, err);
    EXPECT_TRUE(dev);
}

TEST(PosixSerialPty, WriteLargerThanTheDriverBuffer) {
    Pty pty;
    ASSERT_FALSE(pty.slavePath.empty());
    DevError e;
    int err;
    auto dev = openPosixSerial(pty.slavePath, e, err);
    ASSERT_TRUE(dev);
    ASSERT_EQ(dev->configure(settings(115200, 8, 'N', 2, false, false)), DevError::Ok);
    // Far more than a pty takes at once: the write must wait and go on, not stop short.
    std::string data(256 * 1024, '\0');
    // The 23-letter period does not divide the reader's 4096-byte chunk, so a dropped or repeated
    // chunk changes the compared content.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
    std::string received;
    // The reader drains the master on another thread while write is waiting. It sleeps 0.5 ms on
    // EAGAIN and stops on a zero read or any other error.
    std::thread reader([&] {
        char buf[4096];
        while (received.size() < data.size()) {
            ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n > 0)
                received.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EAGAIN)
                usleep(500);
            else
                break;
        }
    });
    EXPECT_EQ(dev->write(reinterpret_cast<const uint8_t*>(data.data()), data.size()), DevError::Ok);
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    // EXPECT_TRUE on == keeps a failure from printing two 256 KiB strings.
    EXPECT_TRUE(received == data);
}

}  // namespace
