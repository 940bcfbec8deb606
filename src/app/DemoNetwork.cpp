#include "app/DemoNetwork.h"

#include <memory>

#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "sim/SimDemo.h"

namespace tavrel {

namespace {

struct Demo {
    SystemClock clock;
    // On the real clock the lines bring themselves up to date whenever a port is used.
    std::unique_ptr<SimDemoNetwork> network = BuildDemoNetwork(clock);

    Demo() {
        registerEmulatedLine("modem", &network->modemLine);
        registerEmulatedLine("direct", &network->directLine);
    }
};

}  // namespace

void startDemoNetwork() {
    // Lives as long as the program: the port layer may hold a line open until the very end.
    static Demo* demo = new Demo();
    (void)demo;
}

}  // namespace tavrel
