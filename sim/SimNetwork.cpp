/*
 * Connects the emulated modem to simulated loggers. addSite creates a logger and its endpoint and
 * scripts the modem so that dialling that number connects to the endpoint. While a call is up, the
 * endpoint passes host bytes into the logger and sends the logger's output back through the modem.
 * callIn has the logger ring the modem instead.
 */
#include "sim/SimNetwork.h"

#include <utility>

namespace tavrel {

void LoggerModemEndpoint::onConnect(int64_t nowMs, SimModem& modem) {
    modem_ = &modem;
    // Once the call is answered, a callback left by callIn is dropped, so it only ever hears of a
    // refusal before the answer.
    busy = nullptr;
    logger_.resetSession(nowMs);
    // The lambda goes through modem_, which onHangup clears along with output, so no bytes go to a
    // modem after the call ends.
    logger_.output = [this](const uint8_t* data, size_t count) {
        if (modem_) modem_->fromRemote(data, count);
    };
}

void LoggerModemEndpoint::fromModem(int64_t nowMs, const uint8_t* data, size_t count) {
    logger_.onBytes(nowMs, data, count);
}

void LoggerModemEndpoint::onHangup(int64_t nowMs) {
    logger_.resetSession(nowMs);
    logger_.output = nullptr;
    modem_ = nullptr;
}

void LoggerModemEndpoint::onBusy(int64_t nowMs) {
    // The callback is taken out before it runs, so it fires at most once and may set a new one (to
    // call again).
    if (auto told = std::exchange(busy, nullptr)) told(nowMs);
}

SimModemNetwork::SimModemNetwork(EmulatedLine& line, Clock& clock) : line_(line), clock_(clock), modem_(line) {
    modem_.attach();
}

SimLogger& SimModemNetwork::addSite(const std::string& phoneNumber, const SimLoggerConfig& config,
                                    int connectDelayMs, uint32_t rate) {
    SimSite s;
    s.phoneNumber = phoneNumber;
    s.logger = std::make_unique<SimLogger>(clock_, config);
    s.endpoint = std::make_unique<LoggerModemEndpoint>(*s.logger);
    DialScript script;
    script.outcome = DialOutcome::Connect;
    script.delayMs = connectDelayMs;
    script.rate = rate;
    script.endpoint = s.endpoint.get();
    modem_.scriptDial(phoneNumber, script);
    // The logger and endpoint sit behind unique_ptr, so the dial script's endpoint pointer and the
    // returned reference stay valid when sites_ reallocates.
    sites_.push_back(std::move(s));
    return *sites_.back().logger;
}

SimSite* SimModemNetwork::site(const std::string& phoneNumber) {
    for (auto& s : sites_)
        if (s.phoneNumber == phoneNumber) return &s;
    return nullptr;
}

bool SimModemNetwork::callIn(const std::string& phoneNumber, uint32_t rate,
                             std::function<void(int64_t nowMs)> onBusy) {
    SimSite* s = site(phoneNumber);
    if (!s || !modem_.incomingCall(*s->endpoint, rate)) return false;
    // Stored only after the modem accepted the call; when it is not idle this returns false and
    // onBusy is never kept.
    s->endpoint->busy = std::move(onBusy);
    return true;
}

}  // namespace tavrel
