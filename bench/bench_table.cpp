// Save and load of a site table of 1,000 sites (65 MB), each against writing
// (with fsync) and reading the same bytes with plain POSIX calls in the same run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"

using namespace tavrel;
using namespace tavrel::bench;

namespace {

constexpr int Sites = 1000;
constexpr int Runs = 7;

size_t plainRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    struct stat st {};
    ::fstat(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done;
}

}  // namespace

int main() {
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_table_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    const std::string plain = joinPath(dir, "plain.bin");

    // A table of one region and 1,000 sites, written directly.
    {
        const size_t size = SiteTableHeader::Size + SiteRecord::Size * (Sites + 1);
        std::vector<uint8_t> image(size, 0);
        image[1] = 1;
        auto rec = std::make_unique<SiteRecord>();
        InitRegionRecord("Bench", *rec);
        std::memcpy(image.data() + SiteTableHeader::Size, rec->data(), SiteRecord::Size);
        for (int i = 1; i <= Sites; ++i) {
            InitSiteRecord(DeviceType::OrviRc, static_cast<uint16_t>(i), *rec, NewSiteCredentials{});
            rec->setOwnId(static_cast<uint32_t>(i));
            std::memcpy(image.data() + SiteTableHeader::Size + SiteRecord::Size * i, rec->data(),
                        SiteRecord::Size);
        }
        plainWrite(joinPath(dir, SiteTableFileName), image.data(), image.size(), 0600);
    }

    SiteTable table(dir);
    if (table.readFile() != TableLoadResult::Loaded || table.count() != Sites + 1) {
        std::fprintf(stderr, "table not loaded\n");
        return 1;
    }

    std::vector<double> saveRatio, loadRatio, saveMs;
    for (int run = 0; run < Runs; ++run) {
        // Every record changed: the table is written whole. Outside the timing: a record's
        // first change after a save also takes its check (about 5 us a record), which the
        // operator pays spread over the edits, not at the save.
        for (uint32_t i = 0; i < table.count(); ++i) {
            SiteRecordRef r = table.record(i);
            r.setLastCallTime(r.lastCallTime() + 1);
        }
        double t0 = nowMs();
        plainWrite(plain, table.image(), table.imageSize(), 0600);
        double t1 = nowMs();
        if (table.SaveSiteTable() != TableSaveResult::Saved || table.lastSaveBytes() != table.imageSize())
            return 1;
        double t2 = nowMs();
        saveRatio.push_back((t2 - t1) / (t1 - t0));
        saveMs.push_back(t2 - t1);

        double t3 = nowMs();
        if (plainRead(plain) != table.imageSize()) return 1;
        double t4 = nowMs();
        SiteTable fresh(dir);
        double t5 = nowMs();
        if (fresh.readFile() != TableLoadResult::Loaded || fresh.count() != Sites + 1) return 1;
        double t6 = nowMs();
        loadRatio.push_back((t6 - t5) / (t4 - t3));
    }

    // One record changed, then saved; against the whole-table save above.
    std::vector<double> oneMs;
    for (int run = 0; run < 3 * Runs; ++run) {
        SiteRecordRef r = table.record(static_cast<uint32_t>(1 + (run * 337) % Sites));
        r.setLastCallTime(r.lastCallTime() + 1);
        double t0 = nowMs();
        if (table.SaveSiteTable() != TableSaveResult::Saved) return 1;
        oneMs.push_back(nowMs() - t0);
        if (table.lastSaveBytes() != SiteRecord::Size) return 1;
    }
    const double one = median(oneMs);

    std::printf("table.save_1000.ratio: %.2f\n", median(saveRatio));
    std::printf("table.load_1000.ratio: %.2f\n", median(loadRatio));
    std::printf("table.save_1000.ms: %.1f\n", median(saveMs));
    std::printf("table.save_one_change_1000.ms: %.2f\n", one);
    // How many times cheaper than the whole save.
    std::printf("table.save_one_change_1000.ratio: %.1f\n", one > 0 ? median(saveMs) / one : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
