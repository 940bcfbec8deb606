/*
 * Builds logger images for tests and keeps track of which records in them are still whole.
 * PeriodBuilder is a small handle (owner pointer plus block number): its setters add the block's
 * header offset and write through ImageBuilder::set8 or set16. records() passes each generated
 * record to layRecord, which copies the bytes into the ring and tags every byte with the record
 * that wrote it. A later set8 into the ring clears that tag, so intact() lists the records that no
 * later write has touched. intact() stamps each of them from the start and interval that start()
 * and interval() stored in timing_.
 */
#include "datafiles/ImageBuilder.h"

#include <ctime>
#include <random>

namespace tavrel::test {

PeriodBuilder& PeriodBuilder::byte(size_t offset, uint8_t value) {
    // Block k's header lies PeriodHeaderSize bytes after block k-1's header.
    owner_->set8(PeriodHeaderBase + PeriodHeaderSize * block_ + offset, value);
    return *this;
}

PeriodBuilder& PeriodBuilder::word(size_t offset, uint16_t value) {
    // The write goes through set16, so the word is stored big-endian.
    owner_->set16(PeriodHeaderBase + PeriodHeaderSize * block_ + offset, value);
    return *this;
}

PeriodBuilder& PeriodBuilder::name(const std::string& raw) {
    // Always writes all 8 bytes: a longer string is cut to 8 and a shorter one is padded with
    // zeros.
    for (size_t i = 0; i < 8; ++i) byte(hdr::SiteName + i, i < raw.size() ? static_cast<uint8_t>(raw[i]) : 0);
    return *this;
}

PeriodBuilder& PeriodBuilder::start(uint8_t day, uint8_t month, uint8_t yearByte, uint8_t hour,
                                    uint8_t minute) {
    // Timing is kept only for blocks that timing_ has room for, but the header bytes below are
    // written in every case.
    if (block_ < PeriodHeaderCount) {
        ImageBuilder::Timing& t = owner_->timing_[block_];
        t.day = day;
        t.month = month;
        // Two-digit year pivot: above 50 means the 1900s. So 24 gives 2024, 50 gives 2050 and 51
        // gives 1951; the stored byte itself stays as given.
        t.year = yearByte > 50 ? 1900 + yearByte : 2000 + yearByte;
        t.hour = hour;
        t.minute = minute;
    }
    return byte(hdr::StartDay, day)
        .byte(hdr::StartMonth, month)
        .byte(hdr::StartYear, yearByte)
        .byte(hdr::StartHour, hour)
        .byte(hdr::StartMinute, minute);
}

PeriodBuilder& PeriodBuilder::konfig(uint8_t k, uint8_t k2) {
    return byte(hdr::Konfig, k).byte(hdr::Konfig2, k2);
}

PeriodBuilder& PeriodBuilder::interval(uint8_t minutes) {
    // Kept so that intact() can stamp records; an interval of 0 stamps every record with the start
    // time.
    if (block_ < PeriodHeaderCount) owner_->timing_[block_].interval = minutes;
    return byte(hdr::Interval, minutes);
}

uint32_t PeriodBuilder::records(uint32_t first, uint32_t count, const RecordGenerator& gen) {
    // The header is written first; both words are cut to 16 bits.
    ringPointer(static_cast<uint16_t>(first));
    nAverage(static_cast<uint16_t>(count));
    uint32_t pos = first;
    for (uint32_t n = 0; n < count; ++n) {
        const Bytes bytes = gen(n);
        owner_->layRecord(block_, n, pos, bytes);
        // Each record starts right after the one before and wraps modulo the ring size. Example:
        // 1,000 records of 6 bytes from 53,568 end at 59,568 - 57,300 = 2,268.
        pos = (pos + static_cast<uint32_t>(bytes.size())) % IntervalRingSize;
    }
    return pos;
}

PeriodBuilder& PeriodBuilder::claim(uint32_t first, uint16_t count) {
    // Only header words are written, so the ring bytes and their record tags are left unchanged.
    return ringPointer(static_cast<uint16_t>(first)).nAverage(count);
}

uint32_t PeriodBuilder::end() const {
    // Reads the header back from the image, so the result reflects later byte() or claim() calls.
    // The 64-bit product cannot overflow before the modulo. Example: pointer 6,000 plus 2,000
    // records of 6 bytes gives 18,000.
    const PeriodHeaderView h = owner_->image().header(block_);
    return static_cast<uint32_t>((uint64_t(h.ringPointer()) + uint64_t(h.nAverage()) * h.recordSize(false)) %
                                 IntervalRingSize);
}

ImageBuilder& ImageBuilder::set8(size_t offset, uint8_t value) {
    // The offset is masked to 16 bits, so 0x10005 writes at 0x0005.
    image_.data()[offset & 0xFFFF] = value;
    // A raw write into the ring clears the byte's tag, so the record that held the byte is no
    // longer intact.
    if ((offset & 0xFFFF) < IntervalRingSize) disown(static_cast<uint32_t>(offset & 0xFFFF));
    return *this;
}

void ImageBuilder::disown(uint32_t position) {
    if (!owner_.empty()) owner_[position] = 0;
}

void ImageBuilder::layRecord(unsigned block, uint32_t n, uint32_t position, const Bytes& bytes) {
    // Tags are allocated on the first record laid, one per ring byte, all 0 (no record).
    if (owner_.empty()) owner_.assign(IntervalRingSize, 0);
    laid_.push_back({block, n, position % IntervalRingSize, static_cast<uint32_t>(bytes.size())});
    // A tag is the index in laid_ plus 1, so that 0 can mean no record.
    const uint32_t id = static_cast<uint32_t>(laid_.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>((position + i) % IntervalRingSize);
        // Writes image_ directly rather than through set8, so the new tags are not cleared again.
        // A later record laid over the same bytes takes them over.
        image_.data()[at] = bytes[i];
        owner_[at] = id;
    }
}

std::vector<RecordStamp> ImageBuilder::intact(unsigned block) const {
    std::vector<RecordStamp> out;
    if (block >= PeriodHeaderCount) return out;
    const Timing& t = timing_[block];
    std::tm start{};
    start.tm_year = t.year - 1900;
    start.tm_mon = t.month - 1;
    start.tm_mday = t.day;
    start.tm_hour = t.hour;
    start.tm_min = t.minute;
    // -1 lets mktime decide whether daylight saving applies; the start is read as local time, so
    // the stamps depend on TZ.
    start.tm_isdst = -1;
    const int64_t startTime = static_cast<int64_t>(std::mktime(&start));
    for (size_t i = 0; i < laid_.size(); ++i) {
        const Laid& r = laid_[i];
        if (r.block != block || r.size == 0) continue;
        bool whole = true;
        for (uint32_t k = 0; k < r.size && whole; ++k)
            whole = owner_[(r.position + k) % IntervalRingSize] == i + 1;
        // The stamp is the end of the record's interval. With 10 minutes, record 0 is start + 600
        // s and record 5 is start + 3,600 s. The output keeps the order in which the records were
        // laid.
        if (whole) out.push_back({r.n, r.position, startTime + int64_t(r.n + 1) * 60 * t.interval});
    }
    return out;
}

ImageBuilder& ImageBuilder::set16(size_t offset, uint16_t value) {
    set8(offset, static_cast<uint8_t>(value >> 8));
    return set8(offset + 1, static_cast<uint8_t>(value));
}

ImageBuilder& ImageBuilder::ringBytes(uint32_t position, const Bytes& bytes) {
    // Goes through set8, so any records these bytes overwrite stop counting as intact.
    for (size_t i = 0; i < bytes.size(); ++i) set8((position + i) % IntervalRingSize, bytes[i]);
    return *this;
}

ImageBuilder& ImageBuilder::running(uint8_t currentPeriodIndex, uint32_t writePosition) {
    set8(PeriodHeaderBase + hdr::PeriodIndex, currentPeriodIndex);
    set16(PeriodHeaderBase + hdr::RingPointer, static_cast<uint16_t>(writePosition));
    // A 32-bit position is split into two big-endian words; 2,268 gives a low word of 2,268 and a
    // high word of 0.
    return set16(PeriodHeaderBase + hdr::RingPointerHigh, static_cast<uint16_t>(writePosition >> 16));
}

ImageBuilder ImageBuilder::random(uint32_t seed) {
    ImageBuilder b;
    std::mt19937 gen(seed);
    // Each byte is the low 8 bits of one mt19937 output, so a seed always gives the same image. No
    // record is tagged, so intact() finds none.
    for (auto& byte : b.image_.bytes()) byte = static_cast<uint8_t>(gen());
    return b;
}

namespace {

// A1, A2, V1, T1, P1, status: records of 6 bytes; A1 and A2 tell the records apart, V1 the block.
RecordGenerator numberedRecords(unsigned block) {
    return [block](uint32_t n) {
        return Bytes{
            static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(block), 20, 163, 0};
    };
}

}  // namespace

ImageBuilder ImageBuilder::ringWrapScenario() {
    ImageBuilder b;
    const auto gen = numberedRecords;
    for (unsigned k = 1; k <= 3; ++k)
        b.period(k).name("WRAPSITE").serial(4711).konfig(0x19, 0x83).interval(10);
    // 4,464 is 31 days × 144 ten-minute records. Block 1 fills 0 to 26,784, and block 2 fills
    // 26,784 to 53,568.
    b.period(1).start(1, 1, 24, 0, 0).records(0, 4464, gen(1));
    b.period(2).start(1, 2, 24, 0, 0).records(26784, 4464, gen(2));
    // Runs past the ring end to 2,268 and overwrites block 1's first 2,268 / 6 = 378 records.
    const uint32_t w = b.period(3).start(1, 3, 24, 0, 0).records(53568, 1000, gen(3));
    b.period(0).name("WRAPSITE").serial(4711).konfig(0x19, 0x83);
    // Index 2 makes block 3 the current block; the write position is the end of block 3.
    return b.running(2, w);
}

ImageBuilder ImageBuilder::longPeriodScenario(uint32_t olderRecords, uint32_t currentRecords) {
    ImageBuilder b;
    const auto gen = numberedRecords;
    for (unsigned k = 0; k <= 2; ++k)
        b.period(k).name("LONGSITE").serial(4712).konfig(0x19, 0x83).interval(1);
    b.period(1).start(1, 3, 24, 0, 0);
    const uint32_t end = b.period(1).records(6000, olderRecords, gen(1));
    // The current period begins when the older one's last interval ends.
    const uint32_t m = olderRecords;
    // m minutes after 1 March 00:00: 2,000 gives day 2 at 09:20. The month stays 3, so this holds
    // only for m below 44,640.
    b.period(2).start(static_cast<uint8_t>(1 + m / 1440), 3, 24, static_cast<uint8_t>(m / 60 % 24),
                      static_cast<uint8_t>(m % 60));
    // The ring holds 57,300 / 6 = 9,550 records. 2,000 older plus 7,550 current records end back
    // at 6,000; one more current record overwrites the oldest.
    return b.running(1, b.period(2).records(end, currentRecords, gen(2)));
}

}  // namespace tavrel::test
