/*
 * Writes the tab-separated listing of interval records for each period that holds them.
 * WriteTxtFiles runs RingWalk, keeps the visits that txtFileWanted accepts and passes each
 * formatTxtFile text to a PeriodFileSink. formatTxtFile writes the statistics header and a title
 * row built from the cursor's record layout. It then writes one row per record the
 * PeriodRecordCursor yields, timed from the header's start and step. One mxr choice reaches the
 * walk, the cursor, the titles and the step alike.
 */
#include "datafiles/TxtWriter.h"

#include <ctime>

#include "platform/Clock.h"

namespace tavrel {

namespace {

// anemometerType value for which a speed column is titled D instead of A.
constexpr uint8_t DigitalAnemometer = 2;

void appendColumns(std::string& out, const PeriodHeaderView& h, const RecordLayout& layout, bool mxrLayout) {
    // Titles appear only for channels present in the layout, in the same order appendRow writes
    // values, so titles and values line up; the MXR layout always gets the A titles.
    auto speedTitle = [&](unsigned channel, const char* digital, const char* analog) {
        out += !mxrLayout && h.anemometerType(channel) == DigitalAnemometer ? digital : analog;
    };
    out += "\r\nPos.\tTime\tDate";
    if (layout.has(Channel::A1)) speedTitle(0, "\tD1-", "\tA1-");
    if (layout.has(Channel::A2)) speedTitle(1, "\tD2-", "\tA2-");
    if (layout.has(Channel::A1s)) out += "\tA1s";
    if (layout.has(Channel::A2s)) out += "\tA2s";
    if (layout.has(Channel::A3)) speedTitle(2, "\tD3-", "\tA3-");
    if (layout.has(Channel::V1)) out += "\tVa";
    if (layout.has(Channel::V2)) out += "\tVa2";
    if (layout.has(Channel::T1)) out += "\tT1";
    if (layout.has(Channel::P1)) out += "\tP1";
    out += "\tMessage";
}

// "%H:%M\t%m,%d,%y" of the local time.
void appendRowTime(std::string& out, int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // If the time cannot be converted, the row still gets a placeholder of the same width, so the
    // columns stay aligned.
    if (!localtime_r(&t, &local)) {
        out += "00:00\t00,00,00";
        return;
    }
    appendTwoDigits(out, static_cast<uint32_t>(local.tm_hour));
    out += ':';
    appendTwoDigits(out, static_cast<uint32_t>(local.tm_min));
    out += '\t';
    appendTwoDigits(out, static_cast<uint32_t>(local.tm_mon + 1));
    out += ',';
    appendTwoDigits(out, static_cast<uint32_t>(local.tm_mday));
    out += ',';
    // tm_year counts from 1900 and may be negative; adding 100 keeps the remainder non-negative,
    // so 2024 (124) gives 24 and 1899 (-1) gives 99.
    appendTwoDigits(out, static_cast<uint32_t>((local.tm_year % 100 + 100) % 100));
}

void appendValue(std::string& out, uint32_t value) {
    out += '\t';
    appendDecimal(out, value);
}

void appendRow(std::string& out, uint32_t n, int64_t seconds, const IntervalRecordView& r) {
    const RecordLayout& layout = r.layout();
    out += "\r\n";
    appendDecimal(out, n);
    out += '\t';
    appendRowTime(out, seconds);
    // Speeds take their ninth bit only from a real status byte (never from MXR records,
    // nor from whatever channel happens to be last when the record has none).
    if (layout.has(Channel::A1)) appendValue(out, r.speed(Channel::A1));
    if (layout.has(Channel::A2)) appendValue(out, r.speed(Channel::A2));
    if (layout.has(Channel::A1s)) appendValue(out, r.raw(Channel::A1s));
    if (layout.has(Channel::A2s)) appendValue(out, r.raw(Channel::A2s));
    if (layout.has(Channel::A3)) appendValue(out, r.speed(Channel::A3));
    const RecordFlags flags = r.flags();
    if (layout.has(Channel::V1)) {
        appendValue(out, r.direction(Channel::V1));
        // Without a status byte, the flags follow the V1 direction and appear only when V1 is
        // present; with one, they go at the row's end and may include Sector2.
        if (!layout.hasStatusByte()) {
            if (flags.sync) out += "\tSync";
            if (flags.sector) out += "\tSector";
            if (flags.lowBat) out += "\tLow Bat";
        }
    }
    if (layout.has(Channel::V2)) appendValue(out, r.direction(Channel::V2));
    if (layout.has(Channel::T1)) {
        out += '\t';
        const int t = r.temperature();
        // The magnitude is printed unsigned after a separate minus sign, so -5 becomes "-5".
        if (t < 0) out += '-';
        appendDecimal(out, static_cast<uint32_t>(t < 0 ? -t : t));
    }
    if (layout.has(Channel::P1)) appendValue(out, r.pressure());
    if (layout.hasStatusByte()) {
        if (flags.sync) out += "\tSync";
        if (flags.sector) out += "\tSector";
        if (flags.sector2) out += "\tSector2";
        if (flags.lowBat) out += "\tLow Bat";
    }
}

}  // namespace

bool txtFileWanted(const LoggerImage& image, const PeriodVisit& visit) {
    const PeriodHeaderView h = image.header(visit.block);
    // A visit needs records, at least one channel set in either configuration byte, and a header
    // that is not empty.
    return visit.hasRecords() && (h.konfig() != 0 || h.konfig2() != 0) && !h.isEmpty();
}

std::string formatTxtFile(const LoggerImage& image, const PeriodVisit& visit, bool mxrLayout) {
    const PeriodHeaderView h = image.header(visit.block);
    PeriodRecordCursor cursor(image, visit, mxrLayout, RingStep::RestartAtZero, true);
    std::string out;
    out.reserve(1024 + size_t(visit.recordCount) * 40);
    appendStatisticsHeader(out, h, mxrLayout, 2);
    appendFormat(out, "Konfig:\t%u\r\n", unsigned(h.konfig()));
    appendColumns(out, h, cursor.layout(), mxrLayout);

    // Row n stands at start + (lost + n) x step; 64-bit, so year bytes 38..50 do not overflow.
    const int64_t step = h.stepSeconds(mxrLayout);
    // Example: with a step of 600 s and 3 lost records, row 2 lands at start + 3000 s.
    const int64_t first = h.startTime() + int64_t(visit.lostCount) * step;
    while (cursor.next()) appendRow(out, cursor.row(), first + int64_t(cursor.row()) * step, cursor.record());
    return out;
}

uint8_t WriteTxtFiles(const LoggerImage& image, uint8_t mxrFlag, const std::string& baseDirectory,
                      Clock& clock, FileWriteFailure* failure) {
    const bool mxr = mxrFlag != 0;
    PeriodFileSink sink(baseDirectory, clock, failure);
    // Files follow the walk's order rather than block number, unlike the .tvd files.
    for (const PeriodVisit& visit : RingWalk(image, mxr)) {
        if (!txtFileWanted(image, visit)) continue;
        sink.write(image.header(visit.block), ".txt", formatTxtFile(image, visit, mxr));
    }
    return sink.finish();
}

}  // namespace tavrel
