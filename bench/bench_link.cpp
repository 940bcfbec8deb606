// Link efficiency: a read of all 1,024 blocks over the emulated line at 9,600
// bit/s with 200 ms one-way latency, in simulated time. Efficiency is payload
// bytes delivered over what the line could carry in that time (960 bytes/s).

#include <cstdio>
#include <filesystem>

#include "comm/XH.h"
#include "support/BlockReadHarness.h"

using namespace tavrel;
using namespace tavrel::test;

static BlockReadResult runOnce(double corrupt) {
    BlockReadOptions o;
    o.corruptRate = corrupt;
    BlockReadHarness h(o);
    return h.run();
}

int main() {
    auto dir = std::filesystem::temp_directory_path() / "tavrel-bench-link";
    std::filesystem::create_directories(dir);
    XH_SetDirectory(dir.string());
    struct Case {
        const char* name;
        double rate;
    } cases[] = {{"clean", 0.0}, {"corrupt_0.1pct", 0.001}, {"corrupt_1pct", 0.01}};
    for (const auto& c : cases) {
        BlockReadResult r = runOnce(c.rate);
        double eff = (r.complete && r.imageEqual && r.readSeconds > 0) ? r.payloadBytes / (r.readSeconds * 960.0) : 0;
        std::printf("link.efficiency.%s: %.3f\n", c.name, eff);
        if (c.rate == 0.0) std::printf("link.read_seconds.clean: %.1f\n", r.readSeconds);
        std::fprintf(stderr, "%s: complete=%d equal=%d failed=%d seconds=%.1f resends=%llu resets=%llu held=%llu\n",
                     c.name, r.complete, r.imageEqual, r.failed, r.readSeconds,
                     (unsigned long long)r.linkStats.goBackN, (unsigned long long)r.linkStats.resets,
                     (unsigned long long)r.linkStats.controlHeldByWindow);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
