// Link efficiency: a read of all 1,024 blocks over the emulated line at 9,600
// bit/s with 200 ms one-way latency, in simulated time, against the logger's
// strict link. Efficiency is payload bytes delivered over what the line could
// carry in that time (960 bytes/s); a failed read counts 0. Each figure is the
// median over a few seeds.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/XH.h"
#include "support/BlockReadHarness.h"

using namespace tavrel;
using namespace tavrel::bench;
using namespace tavrel::test;

namespace {

struct Run {
    double efficiency;
    double seconds;
};

Run runOnce(double corrupt, double drop, uint32_t seed) {
    BlockReadOptions o;
    o.corruptRate = corrupt;
    o.dropRate = drop;
    o.seed = seed;
    BlockReadHarness h(o);
    BlockReadResult r = h.run();
    const bool good = r.complete && r.imageEqual && r.readSeconds > 0;
    const double eff = good ? r.payloadBytes / (r.readSeconds * 960.0) : 0;
    const auto& ls = h.logger().link().stats();
    std::fprintf(stderr,
                 "  seed %u: complete=%d equal=%d failed=%d seconds=%.1f goBackN=%u resets=%u "
                 "loggerResets=%llu loggerTimeouts=%llu\n",
                 seed, r.complete, r.imageEqual, r.failed, good ? r.readSeconds : 0.0, r.linkStats.goBackN,
                 r.linkStats.resets, (unsigned long long)ls.resets, (unsigned long long)ls.timeouts);
    return {eff, good ? r.readSeconds : 0.0};
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("tavrel-bench-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    XH_SetDirectory(dir.string());
    struct Case {
        const char* name;
        double corrupt;
        double drop;
    } cases[] = {{"clean", 0.0, 0.0},
                 {"corrupt_0.01pct", 0.0001, 0.0},
                 {"corrupt_0.1pct", 0.001, 0.0},
                 {"corrupt_1pct", 0.01, 0.0},
                 {"drop_0.1pct", 0.0, 0.001}};
    const uint32_t seeds[] = {7, 8, 9};
    for (const auto& c : cases) {
        std::fprintf(stderr, "%s:\n", c.name);
        std::vector<double> eff, secs;
        for (uint32_t seed : seeds) {
            Run r = runOnce(c.corrupt, c.drop, seed);
            eff.push_back(r.efficiency);
            secs.push_back(r.seconds);
            if (c.corrupt == 0 && c.drop == 0) break;  // the clean read does not depend on the seed
        }
        std::printf("link.efficiency.%s: %.3f\n", c.name, median(eff));
        std::printf("link.read_seconds.%s: %.1f\n", c.name, median(secs));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
