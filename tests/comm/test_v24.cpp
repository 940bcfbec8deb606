/*
 * Tests the V24 serial layer against an emulated line driven by a simulated clock, so no real
 * device or real time is involved. The fixture binds port number 3 to one EmulatedLine, whose far
 * end is a TimedPeer, and points the XH journal at a fresh temporary directory. Each test drives
 * the V24_ calls and then checks the line's settings, its modem lines, the bytes the peer
 * received, the clock and the journal. TearDown closes and unbinds every port number, because
 * several tests leave ports open or bound.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/V24.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "support/TtyGuard.h"
#include "platform/XH.h"

using namespace tavrel;

namespace {

// First field is the data-bits index (4 gives 8 data bits in the frame table below), then the
// stop-bits index, the parity index and the flow row; all zero gives one stop bit, no parity and
// row 0.
const PortFrame k8N1{4, 0, 0, 0};

// Answers at set moments; enough of a far end for the serial layer.
struct TimedPeer : LinePeer {
    // Set in SetUp; runUntil dereferences it, so it must point at the line before any reply time
    // is reached.
    EmulatedLine* line = nullptr;
    // Every byte the host writes, appended in arrival order.
    std::string got;
    // kNever means no reply is pending; nextEventMs reports this value as the peer's next event
    // time.
    int64_t sendAt = SimTimed::kNever;
    std::string reply;
    void onHostBytes(int64_t, const uint8_t* d, size_t n) override {
        got.append(reinterpret_cast<const char*>(d), n);
    }
    int64_t nextEventMs() const override { return sendAt; }
    // Clearing sendAt before sending makes the reply go out only once, however often runUntil is
    // called afterwards.
    void runUntil(int64_t now) override {
        if (sendAt <= now) {
            sendAt = SimTimed::kNever;
            line->sendToHost(reply);
        }
    }
};

class V24Emulated : public ::testing::Test {
  protected:
    SimClock clock;
    EmulatedLine line{clock, "v24"};
    TimedPeer peer;
    std::filesystem::path journalDir;

    // The peer needs the line before it is attached, and the port binding makes V24 port 3 reach
    // this line ("emulated:v24").
    void SetUp() override {
        peer.line = &line;
        line.attach(&peer);
        bindPortToLine(3, &line);
        char tmpl[] = "/tmp/tavrel-v24-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        journalDir = tmpl;
        XH_SetDirectory(journalDir.string());
    }
    // Close results are ignored because most ports are not open. The journal directory is cleared
    // before it is deleted.
    void TearDown() override {
        for (int p = 1; p <= V24_MaxPort; ++p) V24_Close(p);
        for (int p = 1; p <= V24_MaxPort; ++p) bindPortToLine(p, nullptr);
        XH_SetDirectory("");
        std::filesystem::remove_all(journalDir);
    }
    // Gives 0 if the count cannot be read, since n starts at 0.
    uint32_t journalEntries() {
        uint32_t n = 0;
        XH_ReadEntryCount(n);
        return n;
    }
    // Gives an empty string when no journal file has been written.
    std::string journalText() {
        std::ifstream f(journalDir / "xh_log.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// Baud indices 0 to 9 are checked here. Index 10 is also valid, since 11 is the first rejected
// index. stopBits2x is twice the stop-bit count: 2, 3 and 4 mean 1, 1.5 and 2. Parity indices 0 to
// 4 give N, E, O, M and S.
TEST_F(V24Emulated, IndexTablesReachTheLine) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    const uint32_t bauds[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_EQ(V24_Configure(3, i, k8N1), V24_OK);
        EXPECT_EQ(line.settings().baud, bauds[i]);
    }
    struct Case {
        PortFrame f;
        uint8_t dataBits, stop2x;
        char parity;
    } frames[] = {
        {{1, 0, 0, 0}, 5, 2, 'N'}, {{2, 0, 1, 0}, 6, 2, 'E'},  // index 1 is even
        {{3, 0, 2, 0}, 7, 2, 'O'},                             // index 2 is odd
        {{4, 0, 3, 0}, 8, 2, 'M'}, {{4, 0, 4, 0}, 8, 2, 'S'}, {{4, 2, 0, 0}, 8, 4, 'N'},
        {{1, 2, 0, 0}, 5, 4, 'N'}, {{1, 1, 0, 0}, 5, 3, 'N'},  // 1.5 stop bits with 5 data bits
        {{4, 1, 0, 0}, 8, 4, 'N'},                             // otherwise 2
    };
    for (const auto& c : frames) {
        ASSERT_EQ(V24_Configure(3, 5, c.f), V24_OK);
        EXPECT_EQ(line.settings().dataBits, c.dataBits);
        EXPECT_EQ(line.settings().stopBits2x, c.stop2x);
        EXPECT_EQ(line.settings().parity, c.parity);
    }
    // Flow row 0 leaves DTR off. Rows 1 to 3 raise DTR and add XON/XOFF, CTS, or both.
    struct Flow {
        uint8_t row;
        bool cts, xon, dtr, rts;
    } flows[] = {
        {0, false, false, false, true},
        {1, false, true, true, true},
        {2, true, false, true, true},
        {3, true, true, true, true},
    };
    for (const auto& f : flows) {
        ASSERT_EQ(V24_Configure(3, 5, PortFrame{4, 0, 0, f.row}), V24_OK);
        EXPECT_EQ(line.settings().ctsFlow, f.cts) << int(f.row);
        EXPECT_EQ(line.settings().xonXoff, f.xon) << int(f.row);
        EXPECT_EQ(line.dtr(), f.dtr) << int(f.row);
        EXPECT_EQ(line.rts(), f.rts) << int(f.row);
    }
}

// The starting frame is 7 data bits, 2 stop bits, even parity and flow row 1 (so DTR is on), at
// baud index 3.
TEST_F(V24Emulated, BadIndexChangesNothing) {
    ASSERT_EQ(V24_Open(3, 3, PortFrame{3, 2, 1, 1}), V24_OK);
    const LineSettings before = line.settings();
    struct Case {
        uint32_t baud;
        PortFrame f;
    } cases[] = {
        {11, k8N1},  // one past "230400"
        {0xFFFFFFFF, k8N1},
        {5, PortFrame{5, 0, 0, 0}},
        {5, PortFrame{0, 0, 0, 0}},  // 4 data bits: no such format here
        {5, PortFrame{4, 3, 0, 0}},
        {5, PortFrame{4, 0, 5, 0}},
        {5, PortFrame{4, 0, 0, 4}},
    };
    // A valid baud index combined with a bad frame is still refused as a whole: neither the speed
    // nor any frame field changes, and refusals write no journal entries.
    for (const auto& c : cases) {
        EXPECT_EQ(V24_Configure(3, c.baud, c.f), V24_INVALID_PARAMETER) << c.baud;
        EXPECT_EQ(line.settings().baud, before.baud);
        EXPECT_EQ(line.settings().dataBits, before.dataBits);
        EXPECT_EQ(line.settings().parity, before.parity);
        EXPECT_EQ(line.settings().stopBits2x, before.stopBits2x);
        EXPECT_EQ(line.settings().xonXoff, before.xonXoff);
        EXPECT_TRUE(line.dtr());
    }
    EXPECT_EQ(journalEntries(), 0u);
}

// The open itself succeeds even though the configure step is refused; timeouts can then be set and
// a read works on the open port.
TEST_F(V24Emulated, OpenWithBadBaudLeavesThePortOpen) {
    EXPECT_EQ(V24_Open(3, 11, k8N1), V24_INVALID_PARAMETER);
    EXPECT_TRUE(line.hostOpen());
    EXPECT_EQ(V24_SetTimeouts(3), V24_OK);
    uint8_t buf[8];
    uint32_t count = 7;
    EXPECT_EQ(V24_Read(3, sizeof buf, count, buf), V24_OK);
    // Read overwrites count even when no data is waiting (it started at 7).
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(V24_Close(3), V24_OK);
    EXPECT_FALSE(line.hostOpen());
}

// 0, 11 and -1 lie outside the port range. Port 3 is bound to the line but never opened, so every
// call except Open reports NOT_AVAILABLE for it too.
TEST_F(V24Emulated, PortsOutsideTheRangeAndClosedPorts) {
    for (int port : {0, 11, -1, 3}) {
        SCOPED_TRACE(port);
        LineStatus st{};
        uint8_t buf[4];
        uint32_t count = 5;
        if (port != 3) {
            EXPECT_EQ(V24_Open(port, 5, k8N1), V24_NOT_AVAILABLE);
        }
        EXPECT_EQ(V24_Close(port), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_Configure(port, 5, k8N1), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_SetTimeouts(port), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_Read(port, 4, count, buf), V24_NOT_AVAILABLE);
        // Read zeroes count even on failure.
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(V24_Write(port, 4, buf), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_GetLineStatus(port, st), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_SetControlLines(port, 0, 0), V24_NOT_AVAILABLE);
        EXPECT_EQ(V24_SetControlLines(port, 9, 9), V24_NOT_AVAILABLE);
        // A failed wait returns at once: the clock stays at 0, as checked below.
        EXPECT_FALSE(V24_WaitReadable(port, 10));
        if (port != 3) {
            EXPECT_EQ(V24_LastOpenErrno(port), 0);
            EXPECT_EQ(V24_OpenHint(port), "");
        }
    }
    EXPECT_FALSE(line.hostOpen());  // port 3 was never opened
    EXPECT_EQ(clock.nowMs(), 0);
    EXPECT_EQ(journalEntries(), 0u);
}

TEST_F(V24Emulated, ClosingTwiceAndReopening) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    // The refused second open leaves the first open port in place, which the following write
    // shows.
    EXPECT_EQ(V24_Open(3, 5, k8N1), V24_ACCESS_DENIED);  // the open port stays usable
    EXPECT_EQ(V24_Write(3, 2, reinterpret_cast<const uint8_t*>("ok")), V24_OK);
    EXPECT_EQ(V24_Close(3), V24_OK);
    EXPECT_EQ(V24_Close(3), V24_NOT_AVAILABLE);
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    // Bytes written before the close still reach the peer once the clock moves.
    clock.advance(1);
    EXPECT_EQ(peer.got, "ok");
}

TEST_F(V24Emulated, NamedLinesAndSharing) {
    // A path provider entry takes precedence over nothing else: port 6 names an unregistered line,
    // and port 3, for which the provider returns an empty string, falls back to its binding.
    registerEmulatedLine("modem", &line);
    setPortPathProvider([](int port) -> std::string {
        if (port == 5) return "emulated:modem";
        if (port == 6) return "emulated:nobody";
        return "";
    });
    EXPECT_EQ(portDevicePath(5), "emulated:modem");
    EXPECT_EQ(portDevicePath(3), "emulated:v24");
    {
        // While this object is in scope, unmapped port n resolves to /dev/ttyS(n-1).
        const test::MachinePortDefaults machine;
        EXPECT_EQ(portDevicePath(7), "/dev/ttyS6");
        EXPECT_EQ(portDevicePath(1), "/dev/ttyS0");
        EXPECT_EQ(portDevicePath(10), "/dev/ttyS9");
    }

    EXPECT_EQ(V24_Open(6, 5, k8N1), V24_NOT_AVAILABLE);
    EXPECT_EQ(V24_LastOpenErrno(6), ENOENT);
    ASSERT_EQ(V24_Open(5, 5, k8N1), V24_OK);
    // Ports 5 and 3 reach the same line, so the second open is refused, with EBUSY as its errno
    // and a hint naming the path.
    EXPECT_EQ(V24_Open(3, 5, k8N1), V24_ACCESS_DENIED);  // the same line under another number
    EXPECT_EQ(V24_LastOpenErrno(3), EBUSY);
    EXPECT_EQ(V24_OpenHint(3), "emulated:v24 is in use by another program.");
    EXPECT_EQ(V24_Close(5), V24_OK);
    EXPECT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    // A successful open clears both the errno and the hint left by the earlier refusal.
    EXPECT_EQ(V24_LastOpenErrno(3), 0);
    EXPECT_EQ(V24_OpenHint(3), "");
    setPortPathProvider(nullptr);
    unregisterEmulatedLine("modem");
}

// The ",nolines" suffix selects the line without its modem lines, whether it is named by the
// provider or produced by bindPortToLine with NoModemLines. An empty line name finds nothing even
// with the suffix.
TEST_F(V24Emulated, PortMapFormWithoutModemLines) {
    registerEmulatedLine("modem", &line);
    setPortPathProvider([](int port) -> std::string {
        if (port == 5) return "emulated:modem,nolines";
        if (port == 6) return "emulated:nobody,nolines";
        return "";
    });
    bindPortToLine(4, &line, LineWiring::NoModemLines);
    EXPECT_EQ(portDevicePath(4), "emulated:v24,nolines");
    EXPECT_EQ(findEmulatedLine("emulated:modem,nolines"), &line);
    EXPECT_EQ(findEmulatedLine("emulated:v24,nolines"), &line);
    EXPECT_EQ(findEmulatedLine("emulated:,nolines"), nullptr);
    EXPECT_EQ(V24_Open(6, 5, k8N1), V24_NOT_AVAILABLE);
    line.setCts(true);
    line.setDsr(true);
    line.setDcd(true);
    struct Case {
        int port;
        LineStatus status;
    };
    // Ports 5 and 4 read all ones even though CTS, DSR and DCD are raised; only port 3, which is
    // wired normally, reports the line's real state.
    for (const Case& c : {Case{5, {1, 1, 1, 1, 1, 1, 1, 1}}, Case{4, {1, 1, 1, 1, 1, 1, 1, 1}},
                          Case{3, {0, 0, 1, 0, 1, 1, 1, 1}}}) {
        ASSERT_EQ(V24_Open(c.port, 5, k8N1), V24_OK) << c.port;
        LineStatus st{};
        ASSERT_EQ(V24_GetLineStatus(c.port, st), V24_OK);
        EXPECT_EQ(st, c.status) << c.port;
        EXPECT_EQ(V24_Close(c.port), V24_OK);
    }
    setPortPathProvider(nullptr);
    unregisterEmulatedLine("modem");
}

TEST_F(V24Emulated, LineStatusBytes) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    line.setCts(true);
    line.setDsr(true);
    LineStatus st{};
    ASSERT_EQ(V24_GetLineStatus(3, st), V24_OK);
    EXPECT_EQ(st, (LineStatus{0, 0, 1, 1, 1, 1, 1, 1}));
    line.setCts(false);
    line.setRing(true);
    line.setDcd(true);
    ASSERT_EQ(V24_GetLineStatus(3, st), V24_OK);
    EXPECT_EQ(st, (LineStatus{1, 0, 0, 0, 1, 1, 1, 1}));
}

// From the cases: 0 raises a line, 1 drops it, 2 leaves it unchanged, and 3 or more refuses the
// whole call, so neither line changes.
TEST_F(V24Emulated, ControlLineSelectors) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);  // row 0: RTS on, DTR off
    struct Case {
        uint8_t rts, dtr;
        V24_Result result;
        bool rtsAfter, dtrAfter;
    } cases[] = {
        {1, 1, V24_OK, false, false},
        {0, 2, V24_OK, true, false},  // RTS on, DTR left as it was
        {2, 0, V24_OK, true, true},
        {2, 2, V24_OK, true, true},
        {1, 3, V24_INVALID_PARAMETER, true, true},  // nothing changes, RTS included
        {3, 1, V24_INVALID_PARAMETER, true, true},
        {255, 255, V24_INVALID_PARAMETER, true, true},
        {2, 1, V24_OK, true, false},
        {1, 2, V24_OK, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rts) + "," + std::to_string(c.dtr));
        EXPECT_EQ(V24_SetControlLines(3, c.rts, c.dtr), c.result);
        EXPECT_EQ(line.rts(), c.rtsAfter);
        EXPECT_EQ(line.dtr(), c.dtrAfter);
    }
}

// The peer receives the write one simulated millisecond later.
TEST_F(V24Emulated, ReadWriteAndDeviceErrors) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    const std::string text = "ATZ\r";
    ASSERT_EQ(V24_Write(3, static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())),
              V24_OK);
    clock.advance(1);
    EXPECT_EQ(peer.got, text);
    line.sendToHost("OK\r\n");
    uint8_t buf[3];
    uint32_t count = 0;
    ASSERT_EQ(V24_Read(3, sizeof buf, count, buf), V24_OK);
    // The remaining "\n" stays queued for the next read.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), "OK\r");  // at most the maximum
    ASSERT_EQ(V24_Read(3, sizeof buf, count, buf), V24_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), count), "\n");
    // A null buffer is accepted only when the maximum count is 0.
    EXPECT_EQ(V24_Read(3, 0, count, nullptr), V24_OK);
    EXPECT_EQ(V24_Read(3, 4, count, nullptr), V24_INVALID_PARAMETER);

    // Platform errors map onto results; only "any other" is journaled.
    struct Case {
        DevError e;
        V24_Result result;
        uint32_t entries;
    } cases[] = {
        {DevError::NotFound, V24_NOT_AVAILABLE, 0},
        {DevError::AccessDenied, V24_ACCESS_DENIED, 0},
        {DevError::Invalid, V24_INVALID_PARAMETER, 0},
        {DevError::Aborted, V24_ABORTED, 0},
        {DevError::Other, V24_ABORTED, 1},
    };
    // Each case sets a failure for the next write and counts the journal entries that write adds.
    for (const auto& c : cases) {
        uint32_t before = journalEntries();
        line.setWriteFailure(c.e);
        EXPECT_EQ(V24_Write(3, 1, buf), c.result);
        EXPECT_EQ(journalEntries() - before, c.entries);
    }
    line.setWriteFailure(DevError::Ok);
    std::string journal = journalText();
    char reason[16];
    // The reason is the errno padded to five digits, for example EIO (5 on Linux) gives "00005".
    std::snprintf(reason, sizeof reason, "%05d", EIO);  // errno as the reason
    EXPECT_NE(journal.find("Number of BB:              00100"), std::string::npos);
    EXPECT_NE(journal.find(std::string("Reason of Exception:       ") + reason), std::string::npos);
    EXPECT_NE(journal.find("Unknown"), std::string::npos);
    EXPECT_EQ(V24_Write(3, 1, buf), V24_OK);
}

// The peer replies at 245 ms and the line adds 5 ms of latency, so the data reaches the host at
// 250 ms.
TEST_F(V24Emulated, WaitReadableRunsTheLineClock) {
    ASSERT_EQ(V24_Open(3, 5, k8N1), V24_OK);
    line.setLatencyMs(5);
    peer.sendAt = 245;
    peer.reply = "CONNECT 9600\r\n";
    // With no data arriving, a timed-out wait advances the clock by the full timeout, from 0 to
    // 100 ms.
    EXPECT_FALSE(V24_WaitReadable(3, 100));
    EXPECT_EQ(clock.nowMs(), 100);
    // The wait returns when the data arrives at 250 ms, not when the 1000 ms timeout would end.
    EXPECT_TRUE(V24_WaitReadable(3, 1000));
    EXPECT_EQ(clock.nowMs(), 250);
    EXPECT_TRUE(V24_WaitReadable(3, 1000));  // still waiting to be read: no time passes
    EXPECT_EQ(clock.nowMs(), 250);
    uint8_t buf[32];
    uint32_t count = 0;
    ASSERT_EQ(V24_Read(3, sizeof buf, count, buf), V24_OK);
    // 14 is the length of "CONNECT 9600\r\n".
    EXPECT_EQ(count, 14u);
    // With the data consumed, the wait runs its whole 500 ms: 250 + 500 = 750.
    EXPECT_FALSE(V24_WaitReadable(3, 500));
    EXPECT_EQ(clock.nowMs(), 750);
}

// Once its line is gone the port reports NOT_AVAILABLE for I/O, but Close still succeeds, and port
// 4 then falls back to the machine default path.
TEST_F(V24Emulated, LineDestroyedUnderAnOpenPort) {
    auto other = std::make_unique<EmulatedLine>(clock, "short-lived");
    bindPortToLine(4, other.get());
    ASSERT_EQ(V24_Open(4, 5, k8N1), V24_OK);
    other.reset();  // also drops the binding
    uint8_t b = 0;
    uint32_t count = 0;
    EXPECT_EQ(V24_Read(4, 1, count, &b), V24_NOT_AVAILABLE);
    EXPECT_EQ(V24_Close(4), V24_OK);
    const test::MachinePortDefaults machine;
    EXPECT_EQ(portDevicePath(4), "/dev/ttyS3");
}

}  // namespace
