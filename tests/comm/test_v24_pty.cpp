// The serial layer over real termios devices: pseudo-terminal pairs stand in for ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "comm/ReadData.h"
#include "comm/V24.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "sim/SimModem.h"

using namespace tavrel;

namespace {

// 8 data bits, 1 stop bit, no parity, flow row 0.
const PortFrame k8N1{4, 0, 0, 0};

struct Pty {
    int master = -1;
    int slave = -1;  // opened before the port takes the device for itself
    std::string slavePath;
    // If any step fails, slave stays -1, which SetUp asserts against.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slavePath = ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    // Only descriptors that were actually opened are closed.
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

class V24Pty : public ::testing::Test {
  protected:
    Pty pty;
    // Port number to device path. Numbers missing from the map resolve to an empty path.
    std::map<int, std::string> paths;
    std::string tmpDir;

    void SetUp() override {
        ASSERT_GE(pty.slave, 0);
        paths[1] = pty.slavePath;
        // Port 8 points at a file that is never created inside the temporary directory.
        paths[2] = pty.slavePath;  // a second number for the same device
        char tmpl[] = "/tmp/tavrel-v24pty-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmpDir = tmpl;
        paths[8] = tmpDir + "/missing";
        // The provider captures this fixture, so TearDown clears it before the map is destroyed.
        setPortPathProvider([this](int port) {
            auto it = paths.find(port);
            return it == paths.end() ? std::string() : it->second;
        });
    }
    void TearDown() override {
        for (int p = 1; p <= V24_MaxPort; ++p) V24_Close(p);
        setPortPathProvider(nullptr);
        // A nonzero exit status from the shell removal is reported as a test failure.
        std::string cmd = "rm -rf '" + tmpDir + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }
    // The slave's settings as the kernel holds them.
    termios attrs() {
        // If tcgetattr fails, the test is flagged and the zeroed struct is returned.
        termios t{};
        EXPECT_EQ(tcgetattr(pty.slave, &t), 0);
        return t;
    }
};

// Every baud index sets both the input and output speed. Each configure also sets CLOCAL and
// CREAD, clears ICANON and ECHO, and sets VMIN to 0.
TEST_F(V24Pty, IndexTablesReadBack) {
    ASSERT_EQ(V24_Open(1, 5, k8N1), V24_OK);
    const speed_t speeds[] = {B110,   B300,   B1200,  B2400,   B4800,  B9600,
                              B19200, B38400, B57600, B115200, B230400};
    for (uint32_t i = 0; i < std::size(speeds); ++i) {
        ASSERT_EQ(V24_Configure(1, i, k8N1), V24_OK);
        termios t = attrs();
        EXPECT_EQ(cfgetospeed(&t), speeds[i]) << i;
        EXPECT_EQ(cfgetispeed(&t), speeds[i]) << i;
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
    // A pty forces 8 data bits and clears PARENB; what it keeps shows the rest.
    struct Case {
        PortFrame f;
        tcflag_t cflag;  // of PARODD | CMSPAR | CSTOPB | CRTSCTS
        tcflag_t iflag;  // of IXON | IXOFF
    } cases[] = {
        {{4, 0, 1, 0}, 0, 0},                // even
        {{4, 0, 2, 0}, PARODD, 0},           // odd
        {{4, 0, 3, 0}, PARODD | CMSPAR, 0},  // mark
        {{4, 0, 4, 0}, CMSPAR, 0},           // space
        {{4, 1, 0, 0}, CSTOPB, 0},
        {{4, 2, 0, 0}, CSTOPB, 0},
        {{4, 0, 0, 1}, 0, IXON | IXOFF},
        {{4, 0, 0, 2}, CRTSCTS, 0},
        {{4, 0, 0, 3}, CRTSCTS, IXON | IXOFF},
        {{4, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.f.stopBits) + "/" + std::to_string(c.f.parity) + "/" +
                     std::to_string(c.f.flow));
        ASSERT_EQ(V24_Configure(1, 5, c.f), V24_OK);
        termios t = attrs();
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflag);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
        // The stop character stays the standard XOFF value 0x13 in every case.
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    }
}

// The port starts at baud index 3 (B2400), and every refused configure leaves the cflag, the iflag
// and that speed untouched.
TEST_F(V24Pty, BadIndexChangesNothing) {
    ASSERT_EQ(V24_Open(1, 3, PortFrame{4, 2, 2, 3}), V24_OK);
    termios before = attrs();
    const std::pair<uint32_t, PortFrame> bad[] = {
        {11, k8N1},        {5, {0, 0, 0, 0}}, {5, {5, 0, 0, 0}},
        {5, {4, 3, 0, 0}}, {5, {4, 0, 5, 0}}, {5, {4, 0, 0, 4}},
    };
    for (const auto& [baud, f] : bad) {
        EXPECT_EQ(V24_Configure(1, baud, f), V24_INVALID_PARAMETER);
        termios t = attrs();
        EXPECT_EQ(t.c_cflag, before.c_cflag);
        EXPECT_EQ(t.c_iflag, before.c_iflag);
        EXPECT_EQ(cfgetospeed(&t), B2400);
    }
}

TEST_F(V24Pty, OpenResults) {
    EXPECT_EQ(V24_Open(8, 5, k8N1), V24_NOT_AVAILABLE);
    // The errno and the hint describe the missing path itself.
    EXPECT_EQ(V24_LastOpenErrno(8), ENOENT);
    EXPECT_EQ(V24_OpenHint(8), "There is no serial port " + tmpDir + "/missing.");

    ASSERT_EQ(V24_Open(1, 5, k8N1), V24_OK);
    EXPECT_EQ(V24_Open(2, 5, k8N1), V24_ACCESS_DENIED);  // same device, other number
    EXPECT_EQ(V24_Close(2), V24_NOT_AVAILABLE);          // the failed open left nothing to close
    EXPECT_EQ(V24_Close(1), V24_OK);
    EXPECT_EQ(V24_Open(2, 5, k8N1), V24_OK);

    // Permission: root passes file modes, so fall back on a sysfs file nobody may write.
    std::string locked = tmpDir + "/locked";
    // A file created and then set to mode 0 refuses a non-root user with EACCES.
    close(::open(locked.c_str(), O_CREAT | O_WRONLY, 0600));
    chmod(locked.c_str(), 0);
    // A candidate the user can open, or one that fails with another errno, is skipped. The first
    // one refused with EACCES is tested, and the test ends there.
    for (const std::string& p : {locked, std::string("/sys/kernel/uevent_seqnum")}) {
        int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        if (errno != EACCES) continue;
        paths[9] = p;
        EXPECT_EQ(V24_Open(9, 5, k8N1), V24_ACCESS_DENIED);
        EXPECT_EQ(V24_LastOpenErrno(9), EACCES);
        EXPECT_EQ(V24_OpenHint(9),
                  "Permission denied on " + p + ": add your user to the group \"dialout\" and log in again.");
        return;
    }
    GTEST_SKIP() << "no path refuses this user";
}

TEST_F(V24Pty, BytesBothWaysWithoutBlocking) {
    // A fresh terminal echoes and edits lines; a refused configure must not leave it so.
    termios cooked = attrs();
    cooked.c_lflag |= ICANON | ECHO;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &cooked), 0);
    ASSERT_EQ(V24_Open(1, 11, k8N1), V24_INVALID_PARAMETER);  // open nevertheless
    ASSERT_EQ(V24_SetTimeouts(1), V24_OK);
    uint8_t buf[64];
    uint32_t count = 1;
    // count is reset from 1 to 0 because nothing was sent.
    EXPECT_EQ(V24_Read(1, sizeof buf, count, buf), V24_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(V24_WaitReadable(1, 20));
    ASSERT_EQ(::write(pty.master, "AB\r", 3), 3);
    EXPECT_TRUE(V24_WaitReadable(1, 2000));
    ASSERT_EQ(V24_Read(1, sizeof buf, count, buf), V24_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), "AB\r");  // no line end needed, CR kept
    char echoed[8];
    // The master is non-blocking, so an empty read fails with EAGAIN instead of waiting.
    EXPECT_EQ(::read(pty.master, echoed, sizeof echoed), -1);  // nothing echoed back
    EXPECT_EQ(errno, EAGAIN);
    termios kept = attrs();
    EXPECT_EQ(cfgetospeed(&kept), cfgetospeed(&cooked));  // the speed stays as it was

    // Index 9 is B115200 in the table above.
    ASSERT_EQ(V24_Configure(1, 9, k8N1), V24_OK);

    ASSERT_EQ(::write(pty.master, "OK\r\n", 4), 4);
    EXPECT_TRUE(V24_WaitReadable(1, 2000));
    ASSERT_EQ(V24_Read(1, sizeof buf, count, buf), V24_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), "OK\r\n");

    const std::string at = "ATD0123\r";
    ASSERT_EQ(V24_Write(1, static_cast<uint32_t>(at.size()), reinterpret_cast<const uint8_t*>(at.data())),
              V24_OK);
    std::string got;
    // Polls the master up to 100 times, 2 ms apart, until every written byte has arrived.
    for (int i = 0; i < 100 && got.size() < at.size(); ++i) {
        char b[64];
        ssize_t n = ::read(pty.master, b, sizeof b);
        if (n > 0)
            got.append(b, static_cast<size_t>(n));
        else
            usleep(2000);
    }
    EXPECT_EQ(got, at);
}

// What the engine and the serial layer see of a port, as text: the same for a
// pty and for an emulated line without modem lines.
struct EventLog : ConnectionEventSink {
    std::vector<uint32_t> codes;
    // Records every event code in order and returns 0 for each.
    uint32_t OnConnectionEvent(uint32_t code, uint32_t) override {
        codes.push_back(code);
        return 0;
    }
};

struct PortComSettings : ComSettingsSource {
    uint8_t port;
    explicit PortComSettings(uint8_t p) : port(p) {}
    // Only the port number is filled in; every other setting keeps its default.
    ComSettings readCom() override {
        ComSettings s;
        s.port.portNumber = port;
        return s;
    }
};

// Renders the status result and its eight bytes, then the results of three control-line selector
// pairs, the last of which uses the invalid selector 3. The port is then closed so the ReadData
// engine can open it itself. Three opens, with the direct flag 0, 1 and then 0, are each followed
// by three polls 100 simulated milliseconds apart. Events are counted after the engine leaves
// scope.
std::string probePort(int port, SimClock& clock) {
    std::string out;
    LineStatus st{};
    out += "status " + std::to_string(V24_GetLineStatus(port, st)) + ":";
    for (uint8_t b : st) out += std::to_string(b);
    out += " controls " + std::to_string(V24_SetControlLines(port, 0, 0)) +
           std::to_string(V24_SetControlLines(port, 1, 1)) + std::to_string(V24_SetControlLines(port, 0, 3));
    V24_Close(port);
    EventLog sink;
    PortComSettings com(static_cast<uint8_t>(port));
    {
        ReadData engine(&sink);
        engine.SetComSettingsSource(&com);
        PollState ps = PollIdle;
        for (uint8_t direct : {0, 1, 0}) {
            engine.ClosePort();
            out += " open " + std::to_string(engine.OpenPort(&sink, direct));
            for (int tick = 0; tick < 3; ++tick) {
                engine.Poll(ps);
                clock.advance(100);
            }
            out += " carrier " + std::to_string(engine.CarrierPresent()) + " modem " +
                   std::to_string(engine.ModemOnLine());
        }
    }
    out += " events " + std::to_string(sink.codes.size());
    return out;
}

TEST_F(V24Pty, AnEmulatedLineWithoutModemLinesReadsLikeThePty) {
    SimClock clock;
    EmulatedLine line(clock, "pty-like");
    // The modem drives the far end of the line; the same line is reachable without modem lines on
    // port 3 and with them on port 4.
    SimModem modem(line);
    modem.setCarrierAlwaysOn(true);  // lines the far end drives, none of which get through
    modem.attach();
    registerEmulatedLine("pty-like", &line);
    paths[3] = "emulated:pty-like,nolines";
    paths[4] = "emulated:pty-like";
    ASSERT_EQ(V24_Open(1, 5, k8N1), V24_OK);
    const std::string pty = probePort(1, clock);
    // Port 1 was closed inside probePort, so port 3 can open the emulated line next.
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    EXPECT_EQ(probePort(3, clock), pty);
    EXPECT_EQ(pty,
              "status 0:11111111 controls 001 open 0 carrier 0 modem 0 open 0 carrier 0 modem 0 open 0 "
              "carrier 0 modem 0 events 0");
    ASSERT_EQ(V24_Open(4, 5, k8N1), V24_OK);
    EXPECT_NE(probePort(4, clock), pty) << "the same line with its modem lines";
    unregisterEmulatedLine("pty-like");
    modem.detach();
}

// A pty has no modem lines: its status reads all ones, selectors 0 and 1 are accepted without
// error, and selector 3 is still refused.
TEST_F(V24Pty, NoModemLinesReadsAsAllAbsent) {
    ASSERT_EQ(V24_Open(1, 5, k8N1), V24_OK);
    LineStatus st{};
    EXPECT_EQ(V24_GetLineStatus(1, st), V24_OK);
    EXPECT_EQ(st, (LineStatus{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(V24_SetControlLines(1, 0, 0), V24_OK);
    EXPECT_EQ(V24_SetControlLines(1, 1, 1), V24_OK);
    EXPECT_EQ(V24_SetControlLines(1, 0, 3), V24_INVALID_PARAMETER);
}

// After Close, the kernel hands the freed number to the next open. A second Close must report
// NOT_AVAILABLE without closing that unrelated descriptor, which F_GETFD confirms is still valid.
TEST_F(V24Pty, SecondCloseSparesAReusedDescriptor) {
    // The descriptor the port will get: the lowest free one.
    int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    close(probe);
    ASSERT_EQ(V24_Open(1, 5, k8N1), V24_OK);
    ASSERT_EQ(V24_Close(1), V24_OK);
    int unrelated = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(unrelated, probe);  // the number the port had
    EXPECT_EQ(V24_Close(1), V24_NOT_AVAILABLE);
    EXPECT_NE(fcntl(unrelated, F_GETFD), -1);
    close(unrelated);
}

}  // namespace
