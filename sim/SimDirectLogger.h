#pragma once
// The line-level half of an emulated logger on a direct serial cable: CTS
// without DSR while the cable is plugged in, and the memory-dump responder.
// A request is 02 01 <address hi> <address lo> 03; the answer is the 64 bytes
// at that address, their 16-bit sum and the echoed address, big-endian.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/EmulatedLine.h"

namespace tavrel {

enum class DumpFault {
    None,
    BadSum,      // the sum is off by one
    BadEcho,     // the echoed address is that of the next block
    Split,       // the answer comes in two pieces, splitGapMs apart
    Truncated,   // only the first piece of the answer, never the rest
    Silence,     // no answer
    ExtraBytes,  // the answer followed by extraCount filler bytes
};

class SimDirectLogger final : public LinePeer {
  public:
    static constexpr size_t kImageSize = 65536;
    static constexpr size_t kAnswerSize = 68;
    using Image = std::array<uint8_t, kImageSize>;

    struct Request {
        int64_t atMs;
        uint16_t address;
        DumpFault fault;
    };

    explicit SimDirectLogger(EmulatedLine& line);
    ~SimDirectLogger() override;
    SimDirectLogger(const SimDirectLogger&) = delete;
    SimDirectLogger& operator=(const SimDirectLogger&) = delete;

    // Plugs the cable in (CTS on, DSR off) or pulls it (CTS off).
    void attach();
    void detach();
    bool attached() const { return attached_; }

    Image& image() { return image_; }
    const Image& image() const { return image_; }

    // Faults for the next requests, one per request, in order.
    void failNext(DumpFault fault, int requests = 1);
    // A fault for every request of a block (times < 0: always; else that many requests).
    void failBlock(unsigned block, DumpFault fault, int times = -1);
    void clearFaults();

    void setResponseDelayMs(int ms) { responseDelayMs_ = ms; }
    void setSplit(size_t firstPieceBytes, int gapMs) { splitAt_ = firstPieceBytes, splitGapMs_ = gapMs; }
    void setExtraCount(size_t bytes) { extraCount_ = bytes; }

    const std::vector<Request>& requests() const { return requests_; }
    // Bytes that belonged to no request frame.
    uint64_t junkBytes() const { return junkBytes_; }

    // The correct answer to a request for address (for tests that build their own).
    std::array<uint8_t, kAnswerSize> answerFor(uint16_t address) const;

    // ---- LinePeer ----------------------------------------------------------------
    void onHostBytes(int64_t nowMs, const uint8_t* data, size_t count) override;
    int64_t nextEventMs() const override;
    void runUntil(int64_t nowMs) override;

  private:
    struct BlockFault {
        DumpFault fault;
        int remaining;
    };
    void answer(int64_t now, uint16_t address);
    DumpFault takeFault(uint16_t address);
    void schedule(int64_t atMs, std::vector<uint8_t> bytes);

    EmulatedLine& line_;
    bool attached_ = false;
    Image image_{};
    std::vector<uint8_t> rx_;
    std::deque<DumpFault> nextFaults_;
    std::map<unsigned, BlockFault> blockFaults_;
    int responseDelayMs_ = 0;
    size_t splitAt_ = 34;
    int splitGapMs_ = 100;
    size_t extraCount_ = 5;
    std::multimap<int64_t, std::vector<uint8_t>> pending_;
    std::vector<Request> requests_;
    uint64_t junkBytes_ = 0;
};

}  // namespace tavrel
