// The data files of one full logger image (all fourteen periods filled, the ring
// wrapped): .tvd, .sta, .txt, the hex dump and the statistics, against writing the
// same bytes to the same files with plain POSIX calls (with fsync) in the same run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "datafiles/HexDump.h"
#include "datafiles/LoggerImage.h"
#include "datafiles/SiteDirectory.h"
#include "datafiles/StaWriter.h"
#include "datafiles/Statistics.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"

using namespace tavrel;
using namespace tavrel::bench;

namespace {

// Eleven runs give an odd count, so median() returns the true middle value (the sixth after
// sorting).
constexpr int Runs = 11;
constexpr unsigned RecordSize = 6;          // Konfig 0x19, Konfig2 0x83: A1, A2, V1, T1, P1, status
// 14 x 700 records of 6 bytes put 58,800 record bytes into the ring.
constexpr uint32_t RecordsPerPeriod = 700;  // 14 x 700 records overfill the ring: the oldest is cut
constexpr uint8_t CurrentIndex = 4;         // block 5 is current

// Builds the test image byte by byte; the header fields are filled at offsets relative to a period
// block's header.
class Image {
  public:
    LoggerImage image;
    // The address is masked to 16 bits, so an offset past the end wraps to the start of the image
    // instead of writing outside it.
    void set8(size_t at, unsigned v) { image.data()[at & 0xFFFF] = static_cast<uint8_t>(v); }
    // Big-endian, high byte first: set16(at, 1234) stores 0x04 at at and 0xD2 at at + 1.
    void set16(size_t at, unsigned v) {
        set8(at, v >> 8);
        set8(at + 1, v);
    }
    // Block 0 is the header that holds the current index and ring pointer (filled at the end of
    // fullImage); blocks 1 to 14 are the periods.
    size_t block(unsigned k) const { return PeriodHeaderBase + PeriodHeaderSize * k; }
};

// A logger of a windy coastal site: a diurnal wind course with noise, now and then a gust
// above 25.5 m/s (ninth bit), twelve vane sectors, winter temperatures and pressures.
LoggerImage fullImage() {
    Image b;
    uint32_t rng = 12345;
    // A fixed-seed linear congruential generator, so each call of fullImage yields the same bytes;
    // bits 16 and up, modulo n, give a value in [0, n).
    auto rnd = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 16) % n;
    };
    // Oldest first: the walk from block 5 goes 5, 4, ..., 1, 14, ..., 6.
    uint32_t position = 10000;
    // k starts at 6, one past the current block, and k % PeriodCount + 1 steps 6, 7, ..., 14, 1,
    // ..., 5, so the current block 5 is filled last and holds the newest records.
    unsigned k = CurrentIndex + 2;
    for (unsigned i = 0; i < PeriodCount; ++i, k = k % PeriodCount + 1) {
        const size_t h = b.block(k);
        const char name[8] = {'S', 'T', 'A', 'T', 'I', 'O', 'N', '1'};
        for (unsigned c = 0; c < 8; ++c) b.set8(h + hdr::SiteName + c, static_cast<uint8_t>(name[c]));
        b.set16(h + hdr::Serial, 1234);
        b.set8(h + hdr::Konfig, 0x19);
        b.set8(h + hdr::Konfig2, 0x83);
        b.set8(h + hdr::Interval, 10);
        b.set8(h + 0x100 + hdr::AnemometerTypes, 0x05);
        // i = 6 gives day 31, so start day 31 % 28 + 1 = 4 and start month 1 + 31 / 28 = 2.
        const unsigned day = 1 + i * 5;  // 700 records of 10 minutes: about five days each
        b.set8(h + hdr::StartDay, day % 28 + 1);
        b.set8(h + hdr::StartMonth, 1 + day / 28);
        b.set8(h + hdr::StartYear, 24);
        b.set8(h + hdr::StartHour, 0);
        b.set8(h + hdr::StartMinute, 0);
        b.set16(h + hdr::NAverage, RecordsPerPeriod);
        // Set before the record loop moves position, so each header points at its own first
        // record.
        b.set16(h + hdr::RingPointer, position);
        b.set16(h + hdr::Windrun, 742);
        b.set16(h + hdr::Offset, 636);
        b.set16(h + 0x100 + hdr::Windrun, 745);
        b.set16(h + 0x100 + hdr::Offset, 630);
        b.set8(h + hdr::Wsl1Four, 4);
        b.set8(h + hdr::Wsl2Four, 8);
        b.set8(h + hdr::Battery, 100 + rnd(20));
        // Both 0x100 halves of the header get the same shape of statistics, each with its own
        // random draws.
        for (unsigned half = 0; half < 2; ++half) {
            const size_t hh = h + 0x100 * half;
            for (unsigned c = 0; c < 28; ++c)
                b.set16(hh + hdr::SpeedClasses + 2 * c, c < 18 ? 900 / (c + 1) : 0);
            for (unsigned j = 0; j < 12; ++j) {
                b.set8(hh + hdr::SectorMean + j, 40 + rnd(30));
                b.set8(hh + hdr::SectorMax + j, 120 + rnd(100));
                b.set16(hh + hdr::CalmWsl1 + 2 * j, 120 >> (j / 2));
                b.set16(hh + hdr::CalmWsl2 + 2 * j, 210 >> (j / 2));
            }
            for (unsigned hour = 0; hour < 24; ++hour) {
                b.set8(hh + hdr::HourlyMean + hour, 40 + rnd(40));
                b.set8(hh + hdr::HourlyStdDev + hour, 5 + rnd(10));
            }
            b.set8(hh + hdr::StoredMean, 55);
            b.set8(hh + hdr::LastValue, 60);
        }
        // 700 / 12 is 58 by integer division, so the twelve counts add up to 696, not 700.
        for (unsigned j = 0; j < 12; ++j) b.set16(h + hdr::DirectionCounts + 2 * j, RecordsPerPeriod / 12);

        for (uint32_t n = 0; n < RecordsPerPeriod; ++n) {
            // n % 144 places the record within a day of 144 ten-minute records; the sine peaks at
            // hour 15 (base 110) and is lowest at hour 3 (base 30).
            const double hourOfDay = (n % 144) / 6.0;
            const int base = static_cast<int>(70 + 40 * std::sin((hourOfDay - 9) * 3.14159 / 12));
            // Noise of -30 to +29, clamped so a1 never goes below zero.
            unsigned a1 = static_cast<unsigned>(std::max(0, base + static_cast<int>(rnd(60)) - 30));
            // About one record in 500 becomes a gust of 260 to 319; only its low byte fits the
            // record, e.g. 300 is stored as 44, and the ninth bit goes into status below.
            if (rnd(500) == 0) a1 = 260 + rnd(60);
            // Capped at 250, so a2 never needs a ninth bit.
            const unsigned a2 = std::min(250u, a1 * 9 / 10 + rnd(10));
            uint8_t status = 0;
            if (a1 >= 256) status |= statusBit::NinthA1;
            if (rnd(200) == 0) status |= statusBit::Sector;
            // One sync mark per period, in the middle of its 700 records.
            if (n == 350) status |= statusBit::Sync;
            const uint8_t rec[RecordSize] = {
                static_cast<uint8_t>(a1),
                static_cast<uint8_t>(a2),
                static_cast<uint8_t>(rnd(12)),
                static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(rnd(25)) - 10)),
                static_cast<uint8_t>(150 + rnd(25)),
                status};
            // Each byte is placed modulo IntervalRingSize, so a record that meets the end of the
            // ring continues at its start.
            for (unsigned c = 0; c < RecordSize; ++c) b.set8((position + c) % IntervalRingSize, rec[c]);
            position = (position + RecordSize) % IntervalRingSize;
        }
    }
    // After all fourteen periods, position is where the next record would go; block 0 keeps it
    // with the current index.
    b.set8(b.block(0) + hdr::PeriodIndex, CurrentIndex);
    b.set16(b.block(0) + hdr::RingPointer, position);
    b.set16(b.block(0) + hdr::RingPointerHigh, 0);
    // Block 0 takes the site name from block 1, the same name every block carries.
    for (unsigned c = 0; c < 8; ++c)
        b.set8(b.block(0) + hdr::SiteName + c, b.image.byteAt(b.block(1) + hdr::SiteName + c));
    b.set16(b.block(0) + hdr::Serial, 1234);
    return b.image;
}

}  // namespace

int main() {
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_files_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    // The writers are pointed at the temporary directory before any of them runs.
    const LoggerImage image = fullImage();
    Clock& clock = appClock();
    auto stats = std::make_unique<SiteStatistics>();

    // What the writers put on disk, file by file, for the plain writes of the same bytes.
    auto expectedFiles = [&](int64_t now) {
        std::vector<std::pair<std::string, std::string>> files;
        const auto add = [&](unsigned block, const char* ext, std::string bytes) {
            const PeriodHeaderView h = image.header(block);
            files.emplace_back(joinPath(dataDirectoryPath(dir, h.siteName(), h.serialNumber(), now),
                                        periodFileName(h.siteName(), block, ext)),
                               std::move(bytes));
        };
        // Every block 1 to 14 gets a .tvd and a .sta here, since fullImage fills all of them; .txt
        // files come only for ring-walk visits that txtFileWanted accepts.
        for (unsigned k = 1; k <= PeriodCount; ++k) add(k, ".tvd", formatTvdFile(image, k, false));
        for (unsigned k = 1; k <= PeriodCount; ++k) add(k, ".sta", formatStaFile(image, k, false));
        for (const PeriodVisit& v : RingWalk(image, false))
            if (txtFileWanted(image, v)) add(v.block, ".txt", formatTxtFile(image, v, false));
        // The hex dump goes into the current period's site directory under its default name.
        const PeriodHeaderView c = image.header(image.currentPeriodBlock());
        files.emplace_back(
            joinPath(dataDirectoryPath(dir, c.siteName(), c.serialNumber(), now), HexDumpDefaultName),
            formatHexDump(image, false, now));
        return files;
    };

    std::vector<double> ours, ratio;
    size_t fileCount = 0, byteCount = 0;
    for (int run = 0; run < Runs; ++run) {
        const double t0 = nowMs();
        // The writers' results are OR-ed, so any nonzero code from any writer stops the benchmark.
        uint8_t r = WriteTvdFiles(image, 0, dir, clock);
        r |= WriteStaFiles(image, 0, dir, clock);
        r |= WriteTxtFiles(image, 0, dir, clock);
        r |= WriteHexDump(image, std::nullopt, 0, dir);
        // The statistics are built inside the timed span; the plain writes have no counterpart for
        // them.
        r |= BuildStatistics(image, *stats);
        const double t1 = nowMs();
        if (r != 0) {
            std::fprintf(stderr, "writers failed: %u\n", unsigned(r));
            return 1;
        }

        // Built outside both timed spans, so the formatting cost is charged to neither side.
        const auto files = expectedFiles(clock.wallSeconds());
        const double t2 = nowMs();
        for (const auto& [path, bytes] : files) plainWrite(path, bytes);
        const double t3 = nowMs();
        // The file and byte counts are the same in every run; the last run's values are printed.
        fileCount = files.size();
        byteCount = 0;
        for (const auto& f : files) byteCount += f.second.size();
        ours.push_back(t1 - t0);
        // Each ratio pairs the writers with the plain writes of the same run; above 1 means the
        // writers took longer.
        ratio.push_back((t1 - t0) / (t3 - t2));
    }

    std::printf("files.full_image.files: %zu\n", fileCount);
    std::printf("files.full_image.bytes: %zu\n", byteCount);
    std::printf("files.full_image.ms: %.2f\n", median(ours));
    std::printf("files.full_image.ratio: %.2f\n", median(ratio));
    // Removes the temporary tree with everything the runs wrote.
    std::filesystem::remove_all(dir);
    return 0;
}
