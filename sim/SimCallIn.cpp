#include "sim/SimCallIn.h"

#include <algorithm>

namespace tavrel {

void SimCallInSchedule::add(const std::string& phoneNumber, int64_t firstDelayMs, int64_t periodMs,
                            int64_t retryMs) {
    Entry e;
    e.phoneNumber = phoneNumber;
    e.nextMs = clock_.nowMs() + std::max<int64_t>(0, firstDelayMs);
    e.slotMs = e.nextMs;
    e.periodMs = std::max<int64_t>(0, periodMs);
    e.retryMs = std::max<int64_t>(0, retryMs);
    entries_.push_back(e);
}

int64_t SimCallInSchedule::nextEventMs() const {
    int64_t next = kNever;
    for (const Entry& e : entries_) next = std::min(next, e.nextMs);
    return next;
}

SimCallInSchedule::~SimCallInSchedule() {
    // A call still ringing must not tell a schedule that is gone.
    for (const Entry& e : entries_)
        if (SimSite* s = network_.site(e.phoneNumber)) s->endpoint->busy = nullptr;
}

bool SimCallInSchedule::modemFree() {
    return network_.modem().attached() && network_.modem().state() == SimModem::State::Command;
}

void SimCallInSchedule::runUntil(int64_t nowMs) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.nextMs > nowMs) continue;
        // An incoming call is refused while one rings already, so the result tells both cases.
        const int64_t slot = e.slotMs;
        const bool placed = modemFree() && network_.callIn(e.phoneNumber, 9600, [this, i, slot](int64_t t) {
            refused(i, slot, t);
        });
        if (placed)
            ++e.calls;
        else
            ++e.skipped;
        plan(e, nowMs, placed);
    }
}

void SimCallInSchedule::plan(Entry& e, int64_t nowMs, bool placed) {
    const int64_t nextSlot = e.periodMs > 0 ? e.slotMs + e.periodMs : kNever;
    if (!placed && e.retryMs > 0 && nowMs + e.retryMs < nextSlot) {
        e.nextMs = nowMs + e.retryMs;
    } else if (e.periodMs > 0) {
        // On the real clock a long pause between services must not bring a burst of calls.
        e.slotMs = nextSlot;
        if (e.slotMs <= nowMs) e.slotMs += ((nowMs - e.slotMs) / e.periodMs + 1) * e.periodMs;
        e.nextMs = e.slotMs;
    } else {
        e.nextMs = kNever;
    }
}

// The call of slotMs rang but found the line taken: it is tried again as one
// that found the modem busy at once.
void SimCallInSchedule::refused(size_t index, int64_t slotMs, int64_t nowMs) {
    Entry& e = entries_[index];
    ++e.skipped;
    e.slotMs = slotMs;
    plan(e, nowMs, false);
}

SimNetworkLinePeer::SimNetworkLinePeer(EmulatedLine& line, SimModemNetwork& network,
                                       SimCallInSchedule* schedule)
    : line_(line), network_(network), schedule_(schedule) {
    line_.attach(this);
}

SimNetworkLinePeer::~SimNetworkLinePeer() {
    if (line_.peer() == this) line_.attach(network_.modem().attached() ? &network_.modem() : nullptr);
}

void SimNetworkLinePeer::onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    network_.modem().onHostBytes(nowMs, data, count);
}

void SimNetworkLinePeer::onControlLines(int64_t nowMs, bool rts, bool dtr) {
    network_.modem().onControlLines(nowMs, rts, dtr);
}

void SimNetworkLinePeer::onLineSettings(int64_t nowMs, const LineSettings& settings) {
    network_.modem().onLineSettings(nowMs, settings);
}

void SimNetworkLinePeer::onHostOpen(int64_t nowMs, bool open) {
    network_.modem().onHostOpen(nowMs, open);
}

int64_t SimNetworkLinePeer::nextEventMs() const {
    int64_t next = network_.modem().attached() ? network_.modem().nextEventMs() : SimTimed::kNever;
    if (schedule_) next = std::min(next, schedule_->nextEventMs());
    for (const SimSite& s : network_.sites()) next = std::min(next, s.logger->nextEventMs());
    return next;
}

void SimNetworkLinePeer::runUntil(int64_t nowMs) {
    SimModem& modem = network_.modem();
    if (modem.attached() && modem.nextEventMs() <= nowMs) modem.runUntil(nowMs);
    if (schedule_ && schedule_->nextEventMs() <= nowMs) schedule_->runUntil(nowMs);
    // The modem runs the logger of its call; the others record here.
    for (SimSite& s : network_.sites())
        if (s.logger->nextEventMs() <= nowMs) s.logger->runUntil(nowMs);
}

}  // namespace tavrel
