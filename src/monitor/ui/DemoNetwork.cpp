#include "monitor/ui/DemoNetwork.h"

#include <array>

#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "sim/SimNetwork.h"

namespace tavrel {

namespace {

struct DemoLogger {
    const char* phoneNumber;
    uint16_t serialNumber;
    const char* siteName;  // as the logger holds it, 8 characters at most
};

// The sample table of the screenshot tool names the same numbers and serials.
constexpr std::array<DemoLogger, 3> DemoLoggers = {{
    {"0301111", 1001, "SYLT"},
    {"0302222", 1002, "BORKUM"},
    {"0303333", 1003, "RUEGEN"},
}};

// One day of ten-minute records in each logger.
constexpr int DemoRecords = 144;

struct Demo {
    SystemClock clock;
    // On the real clock the line brings itself up to date whenever the port is used.
    EmulatedLine line{clock, "modem"};
    SimModemNetwork network{line, clock};

    Demo() {
        for (const DemoLogger& d : DemoLoggers) {
            SimLoggerConfig config;
            config.serialNumber = d.serialNumber;
            config.siteName = d.siteName;
            SimLogger& logger = network.addSite(d.phoneNumber, config, 3000);
            logger.formatMemory();
            for (int i = 0; i < DemoRecords; ++i) logger.appendInterval(SimLogger::patternValues(i));
        }
        registerEmulatedLine("modem", &line);
    }
};

}  // namespace

void startDemoNetwork() {
    // Lives as long as the program: the port layer may hold the line open until the very end.
    static Demo* demo = new Demo();
    (void)demo;
}

}  // namespace tavrel
