// Importing a hex dump of a full logger image (fourteen periods, the ring
// wrapped): reading the file and writing its .tvd, .sta and .txt files, against
// reading the same file and writing the same bytes to the same paths with plain
// POSIX calls (with fsync) in the same run.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "datafiles/HexDump.h"
#include "datafiles/HexImport.h"
#include "datafiles/SiteDirectory.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/XH.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"

using namespace tavrel;
using namespace tavrel::bench;

namespace {

// An odd count, so median() returns the middle run.
constexpr int Runs = 11;
constexpr uint8_t AllKinds = 0x07;

// Reads in 64 KiB pieces until read returns zero or fails; only a failed open aborts, a failed
// read returns what came before it.
std::string plainRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

// Fourteen weeks of an emulated logger: every period block used, the ring wrapped.
LoggerImage fullImage() {
    // A fixed start time and weather seed make the image, and so the dump, the same in every run.
    SimClock clock(1'800'000'000);
    SimLogger logger(clock);
    SimWeather weather(7);
    FillLoggerHistory(logger, weather, 98, 7);
    LoggerImage image;
    // Only the first LoggerImageSize bytes of the emulated logger's memory form the image.
    std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
    return image;
}

}  // namespace

int main() {
    std::string t = (std::filesystem::temp_directory_path() / "tavrel_bench_import_XXXXXX").string();
    const std::string dir = ::mkdtemp(t.data());
    XH_SetDirectory(dir);
    const LoggerImage image = fullImage();
    const std::string dump = dir + "/dump.hex";
    // The dump is written once, before timing; every run imports the same file.
    plainWrite(dump, formatHexDump(image, false, appClock().wallSeconds()));

    auto expectedFiles = [&](int64_t now) {
        std::vector<std::pair<std::string, std::string>> files;
        const auto add = [&](unsigned block, const char* ext, std::string bytes) {
            const PeriodHeaderView h = image.header(block);
            files.emplace_back(joinPath(dataDirectoryPath(dir, h.siteName(), h.serialNumber(), now),
                                        periodFileName(h.siteName(), block, ext)),
                               std::move(bytes));
        };
        // Blocks whose site name starts with a zero byte get no .tvd or .sta; unlike bench_files,
        // no hex dump is expected here.
        for (unsigned k = 1; k <= PeriodCount; ++k)
            if (image.header(k).siteName()[0]) add(k, ".tvd", formatTvdFile(image, k, false));
        for (unsigned k = 1; k <= PeriodCount; ++k)
            if (image.header(k).siteName()[0]) add(k, ".sta", formatStaFile(image, k, false));
        for (const PeriodVisit& v : RingWalk(image, false))
            if (txtFileWanted(image, v)) add(v.block, ".txt", formatTxtFile(image, v, false));
        return files;
    };

    std::vector<double> ours, ratio;
    size_t fileCount = 0, byteCount = 0;
    for (int run = 0; run < Runs; ++run) {
        const double t0 = nowMs();
        // Reading the dump counts in the import's time, as plainRead counts in the plain side's.
        const ImportedDump imported = ReadImportFile(dump);
        if (!imported.image) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        const uint8_t r = WriteImportedFiles(*imported.image, imported.mxrLayout, AllKinds, dir);
        const double t1 = nowMs();
        // The imported image must equal the source byte for byte, so a wrong parse stops the
        // benchmark instead of being timed.
        if (r != 0 || imported.image->bytes() != image.bytes()) {
            std::fprintf(stderr, "writers failed: %u\n", unsigned(r));
            return 1;
        }

        // Built outside both timed spans, with the time the writers' directory paths depend on.
        const auto files = expectedFiles(appClock().wallSeconds());
        const double t2 = nowMs();
        const std::string bytes = plainRead(dump);
        for (const auto& [path, content] : files) plainWrite(path, content);
        const double t3 = nowMs();
        if (bytes.empty()) return 1;
        // Checked on the first run only: later runs write the same paths, so the count does not
        // change.
        if (run == 0) {
            // The plain writes must cover exactly the files the import made.
            size_t onDisk = 0;
            // Recursive, since the files sit in per-site data directories; .hex is left out so the
            // dump itself is not counted.
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
                onDisk += e.is_regular_file() && e.path().extension() != ".hex" ? 1 : 0;
            if (onDisk != files.size()) {
                std::fprintf(stderr, "import wrote %zu files, the plain writes %zu\n", onDisk, files.size());
                return 1;
            }
        }
        fileCount = files.size();
        byteCount = 0;
        for (const auto& f : files) byteCount += f.second.size();
        ours.push_back(t1 - t0);
        // Above 1 means the import took longer than reading and writing the same bytes plainly.
        ratio.push_back((t1 - t0) / (t3 - t2));
    }

    std::printf("import.hex.files: %zu\n", fileCount);
    std::printf("import.hex.bytes: %zu\n", byteCount);
    std::printf("import.hex.ms: %.2f\n", median(ours));
    std::printf("import.hex.ratio: %.2f\n", median(ratio));
    std::filesystem::remove_all(dir);
    return 0;
}
