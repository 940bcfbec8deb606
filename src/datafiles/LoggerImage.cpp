/*
 * Decodes a 64 KiB logger image. Header bytes become times, names and anemometer constants, and
 * the two configuration bytes become a record layout. RingWalk follows the ring pointers from the
 * current period back through all fourteen and classes each period against the write position.
 * PeriodRecordCursor then steps through one visit's records with its block's RecordLayout, and
 * IntervalRecordView reads channel values from each. The accessors at the end return block 0's
 * fields through out-parameters with numeric status codes.
 */
#include "datafiles/LoggerImage.h"

#include <algorithm>
#include <bit>
#include <ctime>

namespace tavrel {

int imageYear(uint8_t yearByte) {
    // Byte 50 is the only value where this and loggerClockYear differ: 2050 here, 1950 there.
    return yearByte > 50 ? 1900 + yearByte : 2000 + yearByte;
}

int loggerClockYear(uint8_t yearByte) {
    return yearByte < 50 ? 2000 + yearByte : 1900 + yearByte;
}

int64_t localTimeToSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;  // let the zone rules decide, as in effect at that date
    static_assert(sizeof(std::time_t) >= 8, "times past 2038 need a 64-bit time_t");
    return static_cast<int64_t>(std::mktime(&t));
}

std::string cleanSiteName(const uint8_t* raw8) {
    std::string name(8, '_');
    for (size_t i = 0; i < 8; ++i) {
        // The top bit is dropped before the test, so 0xC1 reads as 'A'. Zero and other bytes keep
        // the '_' fill, and the result always has 8 characters.
        const char c = static_cast<char>(raw8[i] & 0x7F);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name[i] = c;
    }
    return name;
}

// --- PeriodHeaderView --------------------------------------------------------------

double PeriodHeaderView::batteryVolts() const {
    const uint8_t raw = batteryRaw();
    // Raw 0 gives 0 V instead of a division by zero. Otherwise the value falls as raw grows: raw
    // 105 gives 31365 / 10500, about 2.99.
    return raw == 0 ? 0.0 : 31365.0 / (raw * 100.0);
}

std::string PeriodHeaderView::siteName() const {
    uint8_t raw[8];
    for (size_t i = 0; i < 8; ++i) raw[i] = byte(hdr::SiteName + i);
    return cleanSiteName(raw);
}

int64_t PeriodHeaderView::startTime() const {
    return localTimeToSeconds(startYear(), startMonth(), startDay(), startHour(), startMinute(), 0);
}

unsigned PeriodHeaderView::recordSize(bool mxrLayout) const {
    // Konfig 0x19 (A1, A2, V1) with Konfig2 0x83 gives 3 + 3 = 6 bytes, or 3 under MXR, the same
    // as RecordLayout's size_.
    unsigned size = static_cast<unsigned>(std::popcount(konfig()));
    if (!mxrLayout) size += static_cast<unsigned>(std::popcount(konfig2()));
    return size;
}

unsigned PeriodHeaderView::intervalMinutes() const {
    const uint8_t raw = intervalRaw();
    return raw >= 1 && raw <= 60 ? raw : 10u;
}

namespace {
// A1 and A2 at +0xF0 of their halves, A3 and A4 at +0xF4.
size_t channelWordOffset(unsigned channel) {
    // Channel 0 gives 0xF0, 1 gives 0x1F0, 2 gives 0xF4 and 3 gives 0x1F4. offset() adds 2 to
    // reach hdr::Offset and hdr::OffsetHigh.
    return (channel & 1) * PeriodHeaderHalfSize + (channel >= 2 ? hdr::WindrunHigh : hdr::Windrun);
}
}  // namespace

uint16_t PeriodHeaderView::windrun(unsigned channel) const {
    return channel > 3 ? 0 : word(channelWordOffset(channel));
}

uint16_t PeriodHeaderView::offset(unsigned channel) const {
    return channel > 3 ? 0 : word(channelWordOffset(channel) + 2);
}

// --- RecordLayout ---------------------------------------------------------------

RecordLayout::RecordLayout(uint8_t konfigByte, uint8_t konfig2Byte, bool mxrLayout)
    : konfig_(konfigByte), konfig2_(konfig2Byte), mxr_(mxrLayout) {
    offsets_.fill(-1);
    struct Slot {
        Channel channel;
        uint8_t mask;
    };
    static constexpr Slot kKonfigOrder[] = {
        {Channel::A1, konfigBit::A1},   {Channel::A2, konfigBit::A2}, {Channel::A1s, konfigBit::A1s},
        {Channel::A2s, konfigBit::A2s}, {Channel::A3, konfigBit::A3}, {Channel::A3s, konfigBit::A3s},
        {Channel::V1, konfigBit::V1},   {Channel::V2, konfigBit::V2},
    };
    int8_t next = 0;
    // Konfig channels take consecutive offsets in Channel order, so Konfig 0x19 puts A1 at 0, A2
    // at 1 and V1 at 2. Absent ones keep -1.
    for (const Slot& s : kKonfigOrder) {
        if (konfigByte & s.mask) offsets_[static_cast<unsigned>(s.channel)] = next++;
    }
    size_ = static_cast<unsigned>(next);
    // Under MXR, T1, P1 and Status stay absent even when Konfig2 has their bits.
    if (mxrLayout) return;
    if (konfig2Byte & konfig2Bit::T1) offsets_[static_cast<unsigned>(Channel::T1)] = next++;
    if (konfig2Byte & konfig2Bit::P1) offsets_[static_cast<unsigned>(Channel::P1)] = next++;
    // Bits 2..6 carry no channel but still take a byte each; the status byte comes last.
    size_ += static_cast<unsigned>(std::popcount(konfig2Byte));
    // Konfig2 0x83 puts T1 at 3 and P1 at 4, with size 6 and Status at 5. Konfig2 0x84 gives size
    // 5 with Status at 4, and byte 3 belongs to no channel.
    if (konfig2Byte & konfig2Bit::Status)
        offsets_[static_cast<unsigned>(Channel::Status)] = int8_t(size_ - 1);
}

// --- IntervalRecordView ---------------------------------------------------------

IntervalRecordView::IntervalRecordView(const LoggerImage& image, uint32_t start, const RecordLayout& layout,
                                       RingStep step)
    : image_(&image), layout_(layout), start_(start % IntervalRingSize), step_(step) {}

uint8_t IntervalRecordView::byte(unsigned i) const {
    // Reading on past the ring end stays within the 44 spare bytes before the headers.
    return step_ == RingStep::Modulo ? image_->ringByte(start_ + i) : image_->byteAt(start_ + (i & 0x0F));
}

uint8_t IntervalRecordView::raw(Channel c) const {
    const int off = layout_.offset(c);
    return off < 0 ? 0 : byte(static_cast<unsigned>(off));
}

unsigned IntervalRecordView::speed(Channel c) const {
    uint8_t ninth = 0;
    switch (c) {
        case Channel::A1:
            ninth = statusBit::NinthA1;
            break;
        case Channel::A2:
            ninth = statusBit::NinthA2;
            break;
        case Channel::A3:
            ninth = statusBit::NinthA3;
            break;
        default:
            return raw(c);
    }
    unsigned v = raw(c);
    // The ninth bit is added only when both the channel and a status byte exist. For example, raw
    // 44 with NinthA1 set gives 300 tenths.
    if (layout_.has(c) && layout_.hasStatusByte() && (raw(Channel::Status) & ninth)) v += 256;
    return v;
}

uint8_t IntervalRecordView::direction(Channel c) const {
    // Without a status byte, V1's upper bits carry the flags, so only its low four bits are the
    // sector.
    if (c == Channel::V1) return raw(c) & (layout_.hasStatusByte() ? 0x3F : 0x0F);
    if (c == Channel::V2) return raw(c) & 0x3F;
    return 0;
}

RecordFlags IntervalRecordView::flags() const {
    RecordFlags f;
    if (layout_.hasStatusByte()) {
        const uint8_t s = raw(Channel::Status);
        f.sync = s & statusBit::Sync;
        f.sector = s & statusBit::Sector;
        f.lowBat = s & statusBit::LowBat;
        f.sector2 = s & statusBit::Sector2;
    } else if (layout_.has(Channel::V1)) {
        const uint8_t v = raw(Channel::V1);
        f.sync = v & statusBit::Sync;
        f.sector = v & statusBit::Sector;
        f.lowBat = v & statusBit::LowBat;
    }
    return f;
}

// --- RingWalk -------------------------------------------------------------------

namespace {

// Records lost at a period's beginning, from its count; a month of 10-minute records
// counts as its full 4,464 or 4,320, whatever nAverage says.
uint32_t lostBeforeSurvivors(uint16_t nAverage, uint32_t survivors) {
    uint32_t total = nAverage;
    // Nearly-full 10-minute month counts round up, so nAverage 4462 with 4,000 survivors loses 464
    // records. Survivors at or above the total lose none.
    if (nAverage >= 4460 && nAverage <= 4463) total = 4464;
    if (nAverage >= 4316 && nAverage <= 4319) total = 4320;
    return survivors >= total ? 0 : total - survivors;
}

// Bytes from the write position up to a period's end, the whole ring when they meet.
uint32_t bytesUpTo(uint16_t end, uint16_t w) {
    // With end 100 and w 57,200 this gives 100 + 57,300 - 57,200 = 200. An end equal to w gives
    // 57,300.
    return w < end ? uint32_t(end - w) : uint32_t(end) + IntervalRingSize - w;
}

}  // namespace

RingWalk::RingWalk(const LoggerImage& image, bool mxrLayout) : writePosition_(image.ringWritePosition()) {
    const uint16_t w = writePosition_;
    // count_ stays 0, so the walk is empty, though the write position is kept.
    if (!image.hasCurrentPeriod() || w >= IntervalRingSize) return;

    bool wrapped = false, overwritten = false, locked = false, broken = false;
    unsigned wrapCount = 0;
    uint16_t newer = 0;  // ring pointer of the previously visited (newer) period
    unsigned block = image.currentPeriodBlock();
    for (unsigned j = 0; j < PeriodCount; ++j, block = LoggerImage::previousBlock(block)) {
        const PeriodHeaderView h = image.header(block);
        PeriodVisit& v = visits_[j];
        v.block = block;
        v.recordSize = h.recordSize(mxrLayout);
        const uint16_t p = h.ringPointer();
        // Past a pointer outside the ring the chain of periods cannot be followed.
        if (broken || p >= IntervalRingSize) {
            broken = true;
            v.state = PeriodState::Invalid;
            continue;
        }
        // A start past the write position (current period) or past the newer period's start means
        // the walk crossed the ring end. wrapCount counts these crossings.
        if (p > w) {
            wrapped = true;
            if (j == 0) ++wrapCount;
        }
        if (j > 0 && p > newer) {
            wrapped = true;
            ++wrapCount;
        }
        // Once wrapped, a start before w or a second crossing means the beginning was overwritten.
        // The flag never resets, so all older periods count as overwritten too. For the current
        // period, wrapped needs p > w, so there only fillsRing sets it.
        if (wrapped && (p < w || (j > 0 && wrapCount > 1 && p > newer))) overwritten = true;

        const unsigned size = v.recordSize;
        const uint16_t n = h.nAverage();
        // A period whose records take the whole ring wrote over its own beginning, so its
        // ring pointer no longer says where they lie: they end where the newer period
        // begins (the current one at the write position), and nothing older survives.
        const bool fillsRing = size != 0 && uint32_t(n) * size >= IntervalRingSize;
        if (fillsRing) overwritten = true;
        // locked marks that an earlier period already kept the survivors, so any later overwritten
        // one gets no records.
        if (overwritten && locked) {
            v.state = PeriodState::Lost;
        } else if (fillsRing) {
            locked = true;
            v.firstPosition = w;
            // For the current period, bytesUpTo(w, w) is the whole ring, for example 57,300 / 6 =
            // 9,550 records.
            v.recordCount = bytesUpTo(j == 0 ? w : newer, w) / size;
            v.lostCount = lostBeforeSurvivors(n, v.recordCount);
            v.state = v.lostCount == 0 ? PeriodState::Complete : PeriodState::Partial;
        } else if (overwritten) {
            locked = true;
            v.state = PeriodState::Partial;
            v.firstPosition = w;
            if (size != 0) {
                // d is the forward distance from the start to w, the bytes written over. With size
                // 6, p 57,000 and w 300, d is 600 and 100 records are lost, rounding up a partly
                // lost record. With size 0 both counts stay 0.
                const uint32_t d = p < w ? uint32_t(w - p) : IntervalRingSize - p + w;
                v.recordCount = bytesUpTo(newer, w) / size;
                v.lostCount = (d + size - 1) / size;
                if ((n >= 4460 && n <= 4463) || (n >= 4316 && n <= 4319))
                    v.lostCount = lostBeforeSurvivors(n, v.recordCount);
            }
        } else {
            v.state = PeriodState::Complete;
            v.firstPosition = p;
            v.recordCount = size == 0 ? 0 : n;  // no channels, no records
        }
        newer = p;
    }
    count_ = PeriodCount;
}

const PeriodVisit* RingWalk::find(unsigned block) const {
    for (const PeriodVisit& v : *this) {
        if (v.block == block) return &v;
    }
    return nullptr;
}

// --- PeriodRecordCursor ---------------------------------------------------------

PeriodRecordCursor::PeriodRecordCursor(const LoggerImage& image, const PeriodVisit& visit, bool mxrLayout,
                                       RingStep step, bool extendOnSync)
    : image_(&image),
      layout_(RecordLayout::of(image.header(visit.block), mxrLayout)),
      step_(step),
      extend_(extendOnSync && visit.state == PeriodState::Complete),
      limit_(layout_.maxRecords()),
      nextPosition_(visit.firstPosition % IntervalRingSize) {
    // A visit that is not found keeps target_ 0, so next() is false at once.
    if (visit.found()) target_ = std::min(visit.recordCount, limit_);
}

bool PeriodRecordCursor::next() {
    if (row_ >= target_) return false;
    position_ = nextPosition_;
    ++row_;
    const uint32_t after = position_ + layout_.size();
    // Modulo carries the overhang into the next start. RestartAtZero lets the current record read
    // on past the end and starts the next one at 0.
    if (step_ == RingStep::Modulo)
        nextPosition_ = after % IntervalRingSize;
    else
        nextPosition_ = after >= IntervalRingSize ? 0 : after;
    // record() reads the record just reached, so its own Sync flag already extends target_.
    if (extend_ && target_ < limit_ && record().flags().sync) ++target_;
    return true;
}

// --- Engine-level accessors -----------------------------------------------------

uint16_t SwapBytes16(uint16_t word) {
    return static_cast<uint16_t>(word << 8 | word >> 8);
}

void ReadSiteIdentity(const LoggerImage& image, char* name9, uint16_t* serial) {
    if (name9) {
        const std::string name = image.siteName();
        // cleanSiteName always gives 8 characters, which fill name9[0..7] before the zero.
        std::copy(name.begin(), name.end(), name9);
        name9[8] = '\0';
    }
    if (serial) *serial = image.serialNumber();
}

uint8_t ReadChannelWords(const LoggerImage& image, unsigned channel, uint16_t* first, uint16_t* second) {
    if (channel > 3) return 1;
    const PeriodHeaderView h = image.running();
    if (first) *first = h.windrun(channel);
    if (second) *second = h.offset(channel);
    return first && second ? 0 : 1;
}

uint8_t ReadRingPointers(const LoggerImage& image, uint32_t* position) {
    if (!position) return 1;
    *position = image.ringPosition32();
    return image.ringPositionValid() ? 0 : 2;
}

}  // namespace tavrel
