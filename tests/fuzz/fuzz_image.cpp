// Any 64 KiB image through the ring walks, the data-file writers, the hex dump
// writer and the statistics builder: every path written lies inside the data
// directory, at most a site and a date directory deep, and the statistics come
// out the same for the same image.
//
// Input: one flag byte (bit 0: MXR layout), then the image (cut or padded with zeros).

#include <array>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "comm/ReadData.h"
#include "datafiles/HexDump.h"
#include "platform/Clock.h"

using namespace tavrel;
using namespace tavrel::fuzz;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t mxr = flags & 1;
    static ReadData engine;
    LoggerImage& image = engine.image();
    image.clear();
    std::string_view bytes = in.rest();
    std::memcpy(image.data(), bytes.data(), std::min(bytes.size(), image.bytes().size()));

    static SimClock clock(1'800'000'000);
    setAppClock(&clock);
    const fs::path root = workDirectory() / "image";
    const fs::path base = root / "data";
    fs::remove_all(root);
    fs::create_directories(base);

    const uint8_t tvd = engine.WriteTvdFiles(mxr, base.string());
    const uint8_t sta = engine.WriteStaFiles(mxr, base.string());
    const uint8_t txt = engine.WriteTxtFiles(mxr, base.string());
    const uint8_t hex = engine.WriteHexDump(std::nullopt, mxr, base.string());
    FUZZ_CHECK(hex <= HexWriteFailed, "hex dump result");
    (void)tvd, (void)sta, (void)txt;

    const std::string inside = base.string() + "/";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string p = it->path().string();
        if (it->path() == base) continue;
        FUZZ_CHECK(p.compare(0, inside.size(), inside) == 0, "every path inside the data directory");
        FUZZ_CHECK(!it->is_symlink(), "no links made");
        const fs::path rel = it->path().lexically_relative(base);
        size_t depth = 0;
        for (const auto& part : rel) {
            FUZZ_CHECK(part != ".." && part != ".", "no dot components");
            ++depth;
        }
        FUZZ_CHECK(depth <= 3, "site directory, date directory, file");
        if (depth < 3) FUZZ_CHECK(it->is_directory(), "directories above the files");
    }

    static std::array<uint8_t, 63142> first, second;
    first.fill(0xA5);
    second.fill(0xA5);
    const uint8_t r1 = engine.BuildStatistics(first, mxr != 0);
    const uint8_t r2 = engine.BuildStatistics(second, mxr != 0);
    FUZZ_CHECK(r1 == r2 && first == second, "the same image gives the same statistics");
    setAppClock(nullptr);
    return 0;
}
