#include "app/DemoNetwork.h"

#include <cstdio>
#include <memory>

#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "sim/SimDemo.h"
#include "sim/SimModem.h"

namespace tavrel {

namespace {

struct Demo {
    SystemClock clock;
    // On the real clock the lines bring themselves up to date whenever a port is used.
    std::unique_ptr<SimDemoNetwork> network = BuildDemoNetwork(clock);
    // A modem that answers nothing and holds DCD on, as a virtual machine's port may.
    EmulatedLine silentLine{clock, "silent-modem"};
    SimModem silentModem{silentLine};

    Demo() {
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
