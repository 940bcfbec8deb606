/*
 * Emulates the direct-cable logger's memory-dump responder on an EmulatedLine. Host bytes collect
 * in rx_ and are scanned for five-byte request frames. Each frame is answered from the 64 KiB
 * image through answerFor, possibly altered by a fault that takeFault picks. Answers due later
 * wait in pending_, keyed by send time, until runUntil reaches them, and nextEventMs reports the
 * earliest. attach must come first, because onHostBytes ignores bytes while detached and detach
 * drops every pending answer.
 */
#include "sim/SimDirectLogger.h"

#include <algorithm>

namespace tavrel {

SimDirectLogger::SimDirectLogger(EmulatedLine& line) : line_(line) {}

SimDirectLogger::~SimDirectLogger() {
    // Detaching here keeps the line from staying attached to a destroyed peer.
    if (attached_) detach();
}

void SimDirectLogger::attach() {
    if (attached_) return;
    attached_ = true;
    rx_.clear();
    line_.attach(this);
    line_.setDsr(false);
    line_.setDcd(false);
    line_.setRing(false);
    line_.setCts(true);
}

void SimDirectLogger::detach() {
    if (!attached_) return;
    pending_.clear();
    rx_.clear();
    line_.setCts(false);
    // The line is released only if this logger is still its peer, so a peer attached since then
    // stays in place.
    if (line_.peer() == this) line_.attach(nullptr);
    attached_ = false;
}

void SimDirectLogger::failNext(DumpFault fault, int requests) {
    for (int i = 0; i < requests; ++i) nextFaults_.push_back(fault);
}

void SimDirectLogger::failBlock(unsigned block, DumpFault fault, int times) {
    blockFaults_[block] = {fault, times};
}

void SimDirectLogger::clearFaults() {
    nextFaults_.clear();
    blockFaults_.clear();
}

std::array<uint8_t, SimDirectLogger::kAnswerSize> SimDirectLogger::answerFor(uint16_t address) const {
    std::array<uint8_t, kAnswerSize> a{};
    uint16_t sum = 0;
    // Addresses wrap at 64 KiB: a request for 0xFFF0 reads 0xFFF0..0xFFFF, then 0x0000..0x002F.
    // The sum wraps modulo 65536.
    for (size_t i = 0; i < 64; ++i) {
        a[i] = image_[(address + i) & 0xFFFF];
        sum = static_cast<uint16_t>(sum + a[i]);
    }
    a[64] = static_cast<uint8_t>(sum >> 8);
    a[65] = static_cast<uint8_t>(sum & 0xFF);
    a[66] = static_cast<uint8_t>(address >> 8);
    a[67] = static_cast<uint8_t>(address & 0xFF);
    return a;
}

void SimDirectLogger::onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) {
    if (!attached_) return;
    rx_.insert(rx_.end(), data, data + count);
    size_t i = 0;
    // A frame is 02 01 hi lo 03, so 02 01 00 40 03 asks for address 0x0040. An incomplete frame at
    // the end stays in rx_ for the next call.
    while (rx_.size() - i >= 5) {
        if (rx_[i] == 0x02 && rx_[i + 1] == 0x01 && rx_[i + 4] == 0x03) {
            answer(nowMs, static_cast<uint16_t>(rx_[i + 2] << 8 | rx_[i + 3]));
            i += 5;
        } else {
            ++i;  // not a frame start: resynchronise on the next byte
            ++junkBytes_;
        }
    }
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(i));
}

DumpFault SimDirectLogger::takeFault(uint16_t address) {
    // One-shot faults take priority over block faults.
    if (!nextFaults_.empty()) {
        DumpFault f = nextFaults_.front();
        nextFaults_.pop_front();
        return f;
    }
    // Blocks are 64 bytes, so address 0x0080 falls in block 2.
    auto it = blockFaults_.find(address / 64u);
    if (it == blockFaults_.end()) return DumpFault::None;
    DumpFault f = it->second.fault;
    // A negative count never expires. A positive count drops the entry once it has been used that
    // many times.
    if (it->second.remaining > 0 && --it->second.remaining == 0) blockFaults_.erase(it);
    return f;
}

void SimDirectLogger::answer(int64_t now, uint16_t address) {
    DumpFault fault = takeFault(address);
    requests_.push_back({now, address, fault});
    auto a = answerFor(address);
    std::vector<uint8_t> bytes(a.begin(), a.end());
    int64_t at = now + responseDelayMs_;
    // The cut is clamped to the answer length. A split point past 68 leaves an empty second piece,
    // which schedule drops.
    size_t cut = std::min(splitAt_, bytes.size());
    switch (fault) {
        case DumpFault::None:
            schedule(at, std::move(bytes));
            break;
        case DumpFault::BadSum:
            // This adds one to the 16-bit sum across both bytes: a low byte of FF wraps to 00 and
            // carries into the high byte.
            bytes[65] = static_cast<uint8_t>(bytes[65] + 1);
            if (bytes[65] == 0) bytes[64] = static_cast<uint8_t>(bytes[64] + 1);
            schedule(at, std::move(bytes));
            break;
        case DumpFault::BadEcho: {
            // This echoes the next block's address, so 0x0040 comes back as 0x0080.
            uint16_t echo = static_cast<uint16_t>(address + 64);
            bytes[66] = static_cast<uint8_t>(echo >> 8);
            bytes[67] = static_cast<uint8_t>(echo & 0xFF);
            schedule(at, std::move(bytes));
            break;
        }
        case DumpFault::Split:
            schedule(at,
                     std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            schedule(at + splitGapMs_,
                     std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end()));
            break;
        case DumpFault::Truncated:
            bytes.resize(cut);
            schedule(at, std::move(bytes));
            break;
        case DumpFault::Silence:
            break;
        case DumpFault::ExtraBytes:
            bytes.insert(bytes.end(), extraCount_, 0x55);
            schedule(at, std::move(bytes));
            break;
    }
}

void SimDirectLogger::schedule(int64_t atMs, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    // Answers already due, for example with a zero response delay, go out at once instead of
    // waiting for runUntil.
    if (atMs <= line_.clock().nowMs()) {
        line_.sendToHost(bytes.data(), bytes.size());
        return;
    }
    pending_.emplace(atMs, std::move(bytes));
}

int64_t SimDirectLogger::nextEventMs() const {
    return pending_.empty() ? SimTimed::kNever : pending_.begin()->first;
}

void SimDirectLogger::runUntil(int64_t nowMs) {
    // The multimap keeps pending answers in time order, and equal times stay in insertion order.
    // This sends the two pieces of a split answer in sequence.
    while (!pending_.empty() && pending_.begin()->first <= nowMs) {
        auto bytes = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        line_.sendToHost(bytes.data(), bytes.size());
    }
}

}  // namespace tavrel
