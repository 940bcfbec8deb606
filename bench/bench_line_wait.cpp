// How long the window goes unserved while the line waits for the modem: the
// longest stretch between two calls of the wait hook (which the program uses
// to paint) during a dial, a GSM-like call that connects after 3 s, and during
// a hang-up (2 s guard, escape, 5 s guard, hang-up string). The waits run on
// simulated time, which each wait piece lets pass as the real clock would.

#include <algorithm>
#include <cstdio>
#include <string>

#include "comm/ReadData.h"
#include "comm/readdata_support.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "sim/SimNetwork.h"

using namespace tavrel;

namespace {

constexpr int kPort = 4;

struct Gaps {
    SimClock& clock;
    int64_t last = 0;
    int64_t longest = 0;
    void start() {
        last = clock.nowMs();
        longest = 0;
    }
    void served() {
        longest = std::max(longest, clock.nowMs() - last);
        last = clock.nowMs();
    }
};

}  // namespace

int main() {
    SimClock clock(1'800'000'000);
    setAppClock(&clock);
    EmulatedLine line(clock, "bench");
    SimModemNetwork network(line, clock);
    network.addSite("5550001", SimLoggerConfig{}, 3000);
    bindPortToLine(kPort, &line);
    test::FixedComSettings com;
    com.s.port.portNumber = kPort;
    ReadData engine;
    engine.SetComSettingsSource(&com);
    engine.ReadComSettings();
    engine.OpenPort(nullptr, 0);

    Gaps gaps{clock};
    setWaitHook([&] { gaps.served(); });
    std::string reply;

    gaps.start();
    const bool connected = engine.DialSite("ATD", "5550001", reply) == 0;
    gaps.served();
    const int64_t dial = gaps.longest;

    gaps.start();
    engine.HangupModem("ATH", reply);
    gaps.served();
    const int64_t hangup = gaps.longest;

    setWaitHook({});
    engine.ClosePort();
    bindPortToLine(kPort, nullptr);
    setAppClock(nullptr);
    if (!connected) {
        std::fprintf(stderr, "the dial did not connect\n");
        return 1;
    }
    std::printf("line.wait.longest_unserved_seconds.dial: %.3f\n", dial / 1000.0);
    std::printf("line.wait.longest_unserved_seconds.hangup: %.3f\n", hangup / 1000.0);
    return 0;
}
