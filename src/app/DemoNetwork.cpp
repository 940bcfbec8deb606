#include "app/DemoNetwork.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "sim/SimDemo.h"
#include "sim/SimModem.h"

namespace tavrel {

namespace {

// Between the modem line and the network behind it: says on stderr when the
// program dials, so that a run can be followed from outside.
class DialTrace final : public LinePeer {
  public:
    DialTrace(LinePeer& network, SimModem& modem) : network_(network), modem_(modem) {}
    void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) override {
        for (size_t i = 0; i < count; ++i) see(static_cast<char>(data[i]));
        network_.onHostBytes(nowMs, data, count);
    }
    void onControlLines(int64_t nowMs, bool rts, bool dtr) override { network_.onControlLines(nowMs, rts, dtr); }
    void onLineSettings(int64_t nowMs, const LineSettings& settings) override {
        network_.onLineSettings(nowMs, settings);
    }
    void onHostOpen(int64_t nowMs, bool open) override { network_.onHostOpen(nowMs, open); }
    int64_t nextEventMs() const override { return network_.nextEventMs(); }
    void runUntil(int64_t nowMs) override { network_.runUntil(nowMs); }

  private:
    // A command line of the modem's: "AT", its commands, a "D" (not "&D") and the number.
    void see(char c) {
        if (c != '\r' && c != '\n') {
            if (line_.size() < 64) line_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return;
        }
        const size_t dial = line_.rfind("AT", 0) == 0 ? line_.find('D', 2) : std::string::npos;
        if (dial != std::string::npos && line_[dial - 1] != '&' && !modem_.callUp()) {
            // Tone or pulse dialling, then the number.
            std::string number = line_.substr(dial + 1);
            if (!number.empty() && (number[0] == 'T' || number[0] == 'P')) number.erase(0, 1);
            std::fprintf(stderr, "Tavrel demo network: %s dialled\n", number.c_str());
            std::fflush(stderr);
        }
        line_.clear();
    }

    LinePeer& network_;
    SimModem& modem_;
    std::string line_;
};

struct Demo {
    SystemClock clock;
    // On the real clock the lines bring themselves up to date whenever a port is used.
    std::unique_ptr<SimDemoNetwork> network = BuildDemoNetwork(clock);
    // A modem that answers nothing and holds DCD on, as a virtual machine's port may.
    EmulatedLine silentLine{clock, "silent-modem"};
    SimModem silentModem{silentLine};
    DialTrace trace{network->modemPeer, network->network.modem()};

    Demo() {
        network->modemLine.attach(&trace);
        registerEmulatedLine("modem", &network->modemLine);
        registerEmulatedLine("direct", &network->directLine);
        silentModem.setSilent(true);
        silentModem.setCarrierAlwaysOn(true);
        silentModem.attach();
        registerEmulatedLine("silent-modem", &silentLine);
    }
};

Demo* gDemo = nullptr;

}  // namespace

void startDemoNetwork() {
    // Lives as long as the program: the port layer may hold a line open until the very end.
    if (!gDemo) gDemo = new Demo();
}

void ReportDemoNetworkAtExit() {
    if (!gDemo) return;
    SimModem& modem = gDemo->network->network.modem();
    if (modem.commandLog().empty()) return;
    gDemo->network->modemLine.service();
    std::fprintf(stderr, "Tavrel demo network: %s\n", modem.callUp() ? "a call is left up" : "no call is up");
    std::fflush(stderr);
}

}  // namespace tavrel
