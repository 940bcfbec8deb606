#pragma once
// Builds synthetic logger images for the data-file tests: period headers, interval
// records laid into the ring (wrapping at 57,300), and ready-made scenarios.
//
//   ImageBuilder b;
//   b.running(1, 0);                                    // period index 1: block 2 is current
//   auto end = b.period(1).name("STATION1").serial(77).konfig(0x19, 0x80)
//                 .start(15, 3, 24, 0, 0).records(0, 3, [](uint32_t n) { return Bytes{..}; });
//   b.period(2).name("STATION1").konfig(0x19, 0x80).records(end, 1, gen);
//   b.running(1, b.period(2).end());                     // write position after block 2
//   const LoggerImage& image = b.image();
//
// Setters write big-endian words at the offsets of the layout; every setter returns
// the builder so that calls chain.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/LoggerImage.h"

namespace tavrel::test {

using Bytes = std::vector<uint8_t>;
// Bytes of record n of a period (the builder checks nothing: give as many as the layout needs).
using RecordGenerator = std::function<Bytes(uint32_t n)>;

// A record laid by PeriodBuilder::records that the ring still holds whole: its number in
// its period, where it starts, and its time (the end of its interval: start + (n + 1) x
// interval), as the builder itself knows them.
struct RecordStamp {
    uint32_t n = 0;
    uint32_t position = 0;
    int64_t time = 0;
};

class ImageBuilder;

// Record counts of the two periods of ImageBuilder::longPeriodScenario, and what they show.
struct LongPeriodCase {
    uint32_t older, current;
    const char* what;
};
inline constexpr LongPeriodCase LongPeriodCases[] = {
    {2000, 1000, "both fit"},
    {2000, 7550, "together exactly the ring"},
    {2000, 7551, "the older loses one record"},
    {2000, 9549, "the older keeps one record"},
    {2000, 9550, "the current exactly the ring"},
    {2000, 9551, "the current one past the ring"},
    {2000, 9650, "the current 100 past the ring"},
    {2000, 19223, "the current twice around the ring"},
    {9550, 10, "the older exactly the ring"},
    {12000, 0, "the older longer than the ring, nothing since"},
    {12000, 500, "the older longer than the ring"},
};

// Fields of one period header block.
class PeriodBuilder {
  public:
    PeriodBuilder(ImageBuilder& owner, unsigned block) : owner_(&owner), block_(block) {}

    // Raw bytes and words at block-relative offsets.
    PeriodBuilder& byte(size_t offset, uint8_t value);
    PeriodBuilder& word(size_t offset, uint16_t value);
    // Up to 8 bytes at +0xE0; the rest zero.
    PeriodBuilder& name(const std::string& raw);
    PeriodBuilder& serial(uint16_t s) { return word(hdr::Serial, s); }
    // Start as stored: day, month 1..12, two-digit year byte, hour, minute.
    PeriodBuilder& start(uint8_t day, uint8_t month, uint8_t yearByte, uint8_t hour, uint8_t minute);
    PeriodBuilder& konfig(uint8_t k, uint8_t k2);
    PeriodBuilder& nAverage(uint16_t n) { return word(hdr::NAverage, n); }
    PeriodBuilder& ringPointer(uint16_t p) { return word(hdr::RingPointer, p); }
    PeriodBuilder& interval(uint8_t minutes);
    // Lays count records from position first, each straight after the one before and
    // around the ring as often as count asks (the ring pointer and nAverage are set too),
    // and returns the position after the last one. Later records overwrite earlier ones.
    uint32_t records(uint32_t first, uint32_t count, const RecordGenerator& gen);
    // Sets only the ring pointer and nAverage; the ring bytes stay as they are.
    PeriodBuilder& claim(uint32_t first, uint16_t count);
    // Position after the period's records: ring pointer + nAverage x record size (Konfig2 counted).
    uint32_t end() const;

  private:
    ImageBuilder* owner_;
    unsigned block_;
};

class ImageBuilder {
  public:
    ImageBuilder() = default;

    LoggerImage& image() { return image_; }
    const LoggerImage& image() const { return image_; }

    ImageBuilder& set8(size_t offset, uint8_t value);
    ImageBuilder& set16(size_t offset, uint16_t value);
    // Ring bytes at a position, wrapping modulo 57,300.
    ImageBuilder& ringBytes(uint32_t position, const Bytes& bytes);

    PeriodBuilder period(unsigned block) { return PeriodBuilder(*this, block); }
    // Block 0: the current period index and the write position (low word +0xF8, high +0x1F8).
    ImageBuilder& running(uint8_t currentPeriodIndex, uint32_t writePosition);

    // Every byte from a seeded generator.
    static ImageBuilder random(uint32_t seed);

    // The records of the block's records() call that no later write has touched, oldest
    // first, stamped from the start and interval given to the block's start() and
    // interval() (whenever they were called).
    std::vector<RecordStamp> intact(unsigned block) const;

    // A wrapped ring with records of 6 bytes (Konfig 0x19, Konfig2 0x83): period index 2,
    // write position 2,268; block 1 from 0 with 4,464 records, block 2 from 26,784 with
    // 4,464, block 3 from 53,568 with 1,000 (crossing the ring end); blocks 4..14 empty.
    // Walked: blocks 3 and 2 complete, block 1 with 4,086 survivors and 378 lost, older lost.
    static ImageBuilder ringWrapScenario();

    // Two periods of 1-minute records of 6 bytes (Konfig 0x19, Konfig2 0x83; A1 and A2 the
    // record's number, low and high byte, V1 the block) that together may hold more than the
    // ring: block 1 from 1 March 2024 00:00 with olderRecords from position 6,000, then block
    // 2, the current period (index 1), straight after it in the ring and in time with
    // currentRecords. intact() tells what survived.
    static ImageBuilder longPeriodScenario(uint32_t olderRecords, uint32_t currentRecords);

  private:
    friend class PeriodBuilder;
    struct Laid {
        unsigned block;
        uint32_t n, position, size;
    };
    struct Timing {
        int day = 0, month = 0, year = 0, hour = 0, minute = 0;
        unsigned interval = 0;
    };
    // Ring bytes with the record that wrote them last (index into laid_ + 1; 0 none).
    void layRecord(unsigned block, uint32_t n, uint32_t position, const Bytes& bytes);
    void disown(uint32_t position);

    LoggerImage image_;
    std::vector<uint32_t> owner_;
    std::vector<Laid> laid_;
    std::array<Timing, PeriodHeaderCount> timing_{};
};

}  // namespace tavrel::test
