#pragma once
// The emulated network behind one port: a modem on an emulated line and the
// loggers that can be dialled through it (by phone number) or call in.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/EmulatedLine.h"
#include "sim/SimLogger.h"
#include "sim/SimModem.h"

namespace tavrel {

// Puts a logger at the far end of a modem call.
class LoggerModemEndpoint final : public RemoteEndpoint {
public:
    explicit LoggerModemEndpoint(SimLogger& logger) : logger_(logger) {}
    void onConnect(int64_t nowMs, SimModem& modem) override;
    void fromModem(int64_t nowMs, const uint8_t* data, size_t count) override;
    void onHangup(int64_t nowMs) override;
    void onBusy(int64_t nowMs) override;
    int64_t nextEventMs() const override { return logger_.nextEventMs(); }
    void runUntil(int64_t nowMs) override { logger_.runUntil(nowMs); }
    SimLogger& logger() { return logger_; }
    // Told once when the modem refuses the logger's call in as busy.
    std::function<void(int64_t nowMs)> busy;

private:
    SimLogger& logger_;
    SimModem* modem_ = nullptr;
};

struct SimSite {
    std::string phoneNumber;
    std::unique_ptr<SimLogger> logger;
    std::unique_ptr<LoggerModemEndpoint> endpoint;
};

class SimModemNetwork {
public:
    // The line and the clock must outlive the network.
    SimModemNetwork(EmulatedLine& line, Clock& clock);
    SimModem& modem() { return modem_; }

    // A logger reachable at phoneNumber; the call connects after connectDelayMs.
    SimLogger& addSite(const std::string& phoneNumber, const SimLoggerConfig& config, int connectDelayMs = 5000,
                       uint32_t rate = 9600);
    SimSite* site(const std::string& phoneNumber);
    std::vector<SimSite>& sites() { return sites_; }
    // The logger at phoneNumber calls in (RING, auto-answer by the modem).
    // onBusy, when given, hears of it when the modem refuses the call as busy later.
    bool callIn(const std::string& phoneNumber, uint32_t rate = 9600,
                std::function<void(int64_t nowMs)> onBusy = {});
    // The line the modem sits on.
    EmulatedLine& line() { return line_; }

private:
    EmulatedLine& line_;
    Clock& clock_;
    // Sites before the modem: the modem tells the endpoint of a call when it goes away.
    std::vector<SimSite> sites_;
    SimModem modem_;
};

}  // namespace tavrel
