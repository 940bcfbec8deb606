#include "sim/SimDemo.h"

#include <algorithm>

namespace tavrel {

SimDemoNetwork::SimDemoNetwork(Clock& c)
    : clock(c),
      modemLine(c, "modem"),
      network(modemLine, c),
      callIns(network, c),
      modemPeer(modemLine, network, &callIns),
      directLine(c, "direct"),
      direct(directLine) {}

std::unique_ptr<SimDemoNetwork> BuildDemoNetwork(Clock& clock) {
    auto demo = std::make_unique<SimDemoNetwork>(clock);
    // Answers a call-in even when the init string leaves auto-answer off.
    demo->network.modem().setAutoAnswerRings(2);

    uint32_t seed = 11;
    for (const DemoModemLogger& d : DemoModemLoggers) {
        SimLoggerConfig config;
        config.serialNumber = d.serialNumber;
        config.siteName = d.siteName;
        config.averageTime = d.averageTime;
        config.configByte = DemoConfigByte;
        // Some loggers keep an older firmware in their second bank.
        if (d.serialNumber % 2 == 0) config.secondBankName = "ORVI-RC OLD";
        SimLogger& logger = demo->network.addSite(d.phoneNumber, config, 3000);
        logger.setLiveValues(true);
        // The digital vane is the SEK-12 that the logger's set-up names (windvane type 1).
        logger.vane().type = 2;
        // Modem mode bit 0: the logger calls the PC.
        logger.state().modemMode = d.callInFirstS > 0 ? 0x01 : 0x00;
        // A clock a little off, so the first call has the time to set.
        logger.state().clockOffsetSeconds = -static_cast<int64_t>(seed % 7) * 20;
        demo->weather.push_back(std::make_unique<SimWeather>(seed++));
        FillLoggerHistory(logger, *demo->weather.back(), d.historyDays, 7);
        StartLoggerWeather(logger, *demo->weather.back(), clock.nowMs());
        if (d.callInFirstS > 0)
            demo->callIns.add(d.phoneNumber, d.callInFirstS * 1000, DemoCallInPeriodS * 1000,
                              DemoCallInRetryS * 1000);
    }

    // The direct-cable logger's memory as its own ring writer left it.
    SimLoggerConfig config;
    config.serialNumber = DemoDirectSerial;
    config.siteName = DemoDirectSiteName;
    config.mxrRecords = true;
    config.configByte = DemoConfigByte;
    SimLogger source(clock, config);
    SimWeather weather(seed);
    FillLoggerHistory(source, weather, DemoDirectHistoryDays, 7);
    std::copy_n(source.memory().data(), SimDirectLogger::kImageSize, demo->direct.image().begin());
    demo->direct.attach();
    return demo;
}

}  // namespace tavrel
