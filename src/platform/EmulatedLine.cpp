#include "platform/EmulatedLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/PortMap.h"

namespace tavrel {

namespace {

int dirIndex(LineDirection d) {
    return d == LineDirection::ToPeer ? 1 : 0;
}

// Rounds of same-moment work a single runUntil may do before it gives up on a peer
// that keeps reporting work it does not do.
constexpr int kMaxRounds = 100000;

// The longest real-time sleep between services while waiting on the system clock.
constexpr int64_t kRealStepMs = 5;

int errnoFor(DevError e) {
    switch (e) {
        case DevError::Ok:
            return 0;
        case DevError::NotFound:
            return ENODEV;
        case DevError::AccessDenied:
            return EBUSY;
        case DevError::Invalid:
            return EINVAL;
        case DevError::Aborted:
            return ECANCELED;
        case DevError::Other:
            return EIO;
    }
    return EIO;
}

}  // namespace

// The host end: what V24 holds while the port is open.
class EmulatedHostDevice final : public SerialDevice {
  public:
    explicit EmulatedHostDevice(EmulatedLine* line) : line_(line), name_("emulated:" + line->name()) {}
    ~EmulatedHostDevice() override {
        if (line_) line_->hostClosed();
    }
    EmulatedHostDevice(const EmulatedHostDevice&) = delete;
    EmulatedHostDevice& operator=(const EmulatedHostDevice&) = delete;

    DevError configure(const LineSettings& s) override {
        if (!line_) return gone();
        if (s.baud == 0 || s.dataBits < 5 || s.dataBits > 8 || s.stopBits2x < 2 || s.stopBits2x > 4)
            return fail(DevError::Invalid);
        line_->hostConfigure(s);
        return DevError::Ok;
    }
    DevError read(uint8_t* buffer, size_t maxCount, size_t& got) override {
        got = 0;
        if (!line_) return gone();
        got = line_->hostRead(buffer, maxCount);
        return DevError::Ok;
    }
    DevError write(const uint8_t* buffer, size_t count) override {
        if (!line_) return gone();
        if (line_->writeFailure_ != DevError::Ok) return fail(line_->writeFailure_);
        line_->hostWrite(buffer, count);
        return DevError::Ok;
    }
    bool waitReadable(int timeoutMs) override { return line_ && line_->hostWait(timeoutMs); }
    DevError getModemLines(ModemLines& lines) override {
        lines = ModemLines{};
        if (!line_) return gone();
        line_->service();
        // Without modem lines the host sees none, whatever the far end drives.
        if (line_->wiring_ == LineWiring::ModemLines) lines = line_->modemLines();
        return DevError::Ok;
    }
    DevError setControlLines(int rts, int dtr) override {
        if (!line_) return gone();
        line_->hostSetControl(rts, dtr);
        return DevError::Ok;
    }
    std::string describe() const override { return name_; }
    int lastErrno() const override { return lastErrno_; }

    void lineGone() { line_ = nullptr; }

  private:
    DevError fail(DevError e) {
        lastErrno_ = errnoFor(e);
        return e;
    }
    // The line was destroyed under an open port: like a USB adapter pulled out.
    DevError gone() { return fail(DevError::NotFound); }

    EmulatedLine* line_;
    std::string name_;
    int lastErrno_ = 0;
};

EmulatedLine::EmulatedLine(Clock& clock, std::string name)
    : clock_(clock), simClock_(dynamic_cast<SimClock*>(&clock)), name_(std::move(name)) {
    for (int d = 0; d < 2; ++d) rng_[d].seed(faults_[d].seed);
    eventMs_ = clock_.nowMs();
    if (simClock_) simClock_->addTimed(this);
}

EmulatedLine::~EmulatedLine() {
    if (simClock_) simClock_->removeTimed(this);
    if (host_) host_->lineGone();
    forgetEmulatedLine(this);
}

std::unique_ptr<SerialDevice> EmulatedLine::openHost(DevError& error, LineWiring wiring) {
    if (hostOpen_) {
        error = DevError::AccessDenied;
        return nullptr;
    }
    service();
    error = DevError::Ok;
    hostOpen_ = true;
    wiring_ = wiring;
    hostRx_.clear();
    auto device = std::make_unique<EmulatedHostDevice>(this);
    host_ = device.get();
    if (peer_) peer_->onHostOpen(currentMs(), true);
    return device;
}

void EmulatedLine::hostClosed() {
    service();
    host_ = nullptr;
    hostOpen_ = false;
    hostRx_.clear();
    // Bytes already written still drain to the far end; the output lines drop.
    hostSetControl(0, 0);
    wiring_ = LineWiring::ModemLines;
    if (peer_) peer_->onHostOpen(currentMs(), false);
}

void EmulatedLine::attach(LinePeer* peer) {
    peer_ = peer;
}

void EmulatedLine::sendToHost(const uint8_t* data, size_t count) {
    if (count > 0) enqueue(LineDirection::ToHost, data, count);
}

void EmulatedLine::sendToHost(const std::string& text) {
    sendToHost(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void EmulatedLine::setCts(bool on) {
    lines_.cts = on;
}
void EmulatedLine::setDsr(bool on) {
    lines_.dsr = on;
}
void EmulatedLine::setDcd(bool on) {
    lines_.dcd = on;
}
void EmulatedLine::setRing(bool on) {
    lines_.ring = on;
}

void EmulatedLine::setFaults(LineDirection dir, const LineFaults& faults) {
    int d = dirIndex(dir);
    faults_[d] = faults;
    rng_[d].seed(faults.seed);
}

double EmulatedLine::byteTimeMs() const {
    if (!pacing_ || settings_.baud == 0) return 0.0;
    double bits =
        1.0 + settings_.dataBits + (settings_.parity != 'N' ? 1.0 : 0.0) + settings_.stopBits2x / 2.0;
    return bits * 1000.0 / settings_.baud;
}

int64_t EmulatedLine::currentMs() {
    return running_ ? eventMs_ : clock_.nowMs();
}

double EmulatedLine::nextUnit(LineDirection dir) {
    // Own conversion rather than a distribution: the same seed gives the same faults everywhere.
    return static_cast<double>(rng_[dirIndex(dir)]() >> 8) / 16777216.0;
}

void EmulatedLine::enqueue(LineDirection dir, const uint8_t* data, size_t count) {
    int d = dirIndex(dir);
    const LineFaults& f = faults_[d];
    std::deque<Pending>& queue = dir == LineDirection::ToHost ? toHost_ : toPeer_;
    int64_t now = currentMs();
    double byteTime = byteTimeMs();
    // One transmitter per direction: bytes start once the ones before them are out.
    double t = std::max(lineFreeAt_[d], static_cast<double>(now));
    size_t splitAt = f.splitGapMs > 0 && count >= 2 ? count / 2 : count;

    auto emit = [&](uint8_t b) {
        t += byteTime;
        // A byte can be read in the first whole millisecond after its stop bit.
        int64_t at = static_cast<int64_t>(std::ceil(t - 1e-9)) + latencyMs_;
        if (!queue.empty() && at < queue.back().atMs) at = queue.back().atMs;  // never overtakes
        if (queue.empty() || queue.back().atMs != at) queue.push_back({at, {}});
        queue.back().bytes.push_back(b);
    };

    for (size_t i = 0; i < count; ++i) {
        if (i == splitAt) t += f.splitGapMs;  // the transmitter pauses between the halves
        uint8_t b = data[i];
        if (f.dropRate > 0 && nextUnit(dir) < f.dropRate) {
            t += byteTime;  // lost on the way, but it took its time on the wire
            continue;
        }
        if (f.corruptRate > 0 && nextUnit(dir) < f.corruptRate)
            b = static_cast<uint8_t>(b ^ (1u << (rng_[d]() % 8)));
        emit(b);
        if (f.duplicateRate > 0 && nextUnit(dir) < f.duplicateRate) emit(b);
    }
    lineFreeAt_[d] = t;
}

void EmulatedLine::hostWrite(const uint8_t* data, size_t count) {
    service();
    if (count > 0) enqueue(LineDirection::ToPeer, data, count);
}

size_t EmulatedLine::hostRead(uint8_t* buffer, size_t maxCount) {
    service();
    size_t n = std::min(maxCount, hostRx_.size());
    std::copy_n(hostRx_.begin(), n, buffer);
    hostRx_.erase(hostRx_.begin(), hostRx_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

bool EmulatedLine::hostWait(int timeoutMs) {
    service();
    if (!hostRx_.empty()) return true;
    if (timeoutMs <= 0) return false;
    int64_t deadline = clock_.nowMs() + timeoutMs;
    if (simClock_) {
        // Simulated time: jump from event to event (other devices' included) until bytes are in.
        while (hostRx_.empty()) {
            int64_t now = simClock_->nowMs();
            if (now >= deadline) break;
            int64_t next = simClock_->nextEventMs();
            if (next > deadline) {
                simClock_->advanceTo(deadline);
            } else if (next > now) {
                simClock_->advanceTo(next);
            } else {
                simClock_->runDue();
                if (hostRx_.empty() && simClock_->nextEventMs() <= now) simClock_->advanceTo(now + 1);
            }
        }
        return !hostRx_.empty();
    }
    // Real time: sleep in small steps, bringing the line up to date after each.
    while (true) {
        int64_t now = clock_.nowMs();
        if (now >= deadline) return false;
        int64_t step = std::min(deadline - now, kRealStepMs);
        int64_t next = nextEventMs();
        if (next > now) step = std::min(step, next - now);
        clock_.sleepMs(std::max<int64_t>(step, 1));
        service();
        if (!hostRx_.empty()) return true;
    }
}

void EmulatedLine::hostConfigure(const LineSettings& s) {
    service();
    settings_ = s;
    if (peer_) peer_->onLineSettings(currentMs(), s);
    hostSetControl(s.rtsOn ? 1 : 0, s.dtrOn ? 1 : 0);
}

void EmulatedLine::hostSetControl(int rts, int dtr) {
    // A pty takes the request and changes nothing; a 3-wire cable carries nothing.
    if (wiring_ == LineWiring::NoModemLines) return;
    bool newRts = rts < 0 ? rts_ : rts != 0;
    bool newDtr = dtr < 0 ? dtr_ : dtr != 0;
    if (newRts == rts_ && newDtr == dtr_) return;
    rts_ = newRts;
    dtr_ = newDtr;
    if (peer_) peer_->onControlLines(currentMs(), rts_, dtr_);
}

int64_t EmulatedLine::nextEventMs() const {
    int64_t next = kNever;
    if (!toHost_.empty()) next = std::min(next, toHost_.front().atMs);
    if (!toPeer_.empty()) next = std::min(next, toPeer_.front().atMs);
    if (peer_) next = std::min(next, peer_->nextEventMs());
    return next;
}

void EmulatedLine::runUntil(int64_t nowMs) {
    if (running_) return;
    running_ = true;
    // Everything in time order, so an answer never leaves before its question arrived.
    for (int round = 0; round < kMaxRounds; ++round) {
        int64_t t = nextEventMs();
        if (t > nowMs) break;
        eventMs_ = std::max(t, eventMs_);
        t = eventMs_;
        while (!toHost_.empty() && toHost_.front().atMs <= t) {
            Pending p = std::move(toHost_.front());
            toHost_.pop_front();
            // A closed port receives nothing: the bytes are lost.
            if (hostOpen_) {
                hostRx_.insert(hostRx_.end(), p.bytes.begin(), p.bytes.end());
                bytesToHost_ += p.bytes.size();
            }
        }
        while (!toPeer_.empty() && toPeer_.front().atMs <= t) {
            Pending p = std::move(toPeer_.front());
            toPeer_.pop_front();
            if (peer_) {
                bytesToPeer_ += p.bytes.size();
                peer_->onHostBytes(t, p.bytes.data(), p.bytes.size());
            }
        }
        if (peer_ && peer_->nextEventMs() <= t) peer_->runUntil(t);
    }
    eventMs_ = std::max(eventMs_, nowMs);
    running_ = false;
}

void EmulatedLine::service() {
    runUntil(clock_.nowMs());
}

}  // namespace tavrel
