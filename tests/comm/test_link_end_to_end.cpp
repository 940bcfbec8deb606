// A read of the whole logger memory through the real stack, dialled through the
// emulated modem, with and without a damaged line.

#include <gtest/gtest.h>

#include <filesystem>

#include "comm/XH.h"
#include "support/BlockReadHarness.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {
struct LineCase {
    const char* name;
    double corrupt;
    double drop;
    uint32_t seed;
    bool mustComplete;
};
class LinkEndToEnd : public ::testing::TestWithParam<LineCase> {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("tavrel-e2e-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        XH_SetDirectory(dir_.string());
    }
    void TearDown() override {
        XH_SetDirectory("");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};
}  // namespace

TEST_P(LinkEndToEnd, ReadsEveryBlockWithTwelveOutstanding) {
    BlockReadOptions o;
    o.corruptRate = GetParam().corrupt;
    o.dropRate = GetParam().drop;
    o.seed = GetParam().seed;
    BlockReadHarness h(o);
    BlockReadResult r = h.run();
    ASSERT_TRUE(r.connected);
    // Either the image is complete and equal, or the read is reported failed.
    EXPECT_TRUE(r.complete != r.failed);
    EXPECT_FALSE(r.complete && !r.imageEqual);
    if (GetParam().mustComplete) {
        EXPECT_TRUE(r.complete && r.imageEqual);
        EXPECT_EQ(r.maxOutstanding, 12u);
        EXPECT_GE(h.logger().counters().count(0x803D), 1024u);
    }
}

// Against the logger's strict link, damage on the link's bytes both ways. The
// read ends with the image equal to the logger's memory or reported failed,
// never complete with a wrong block (the XOR check's blind spot included, which
// these rates hit within a read). At these seeds each of them completes.
INSTANTIATE_TEST_SUITE_P(Line, LinkEndToEnd,
                         ::testing::Values(LineCase{"Clean", 0, 0, 7, true},
                                           LineCase{"Corrupt0_01pct", 0.0001, 0, 7, true},
                                           LineCase{"Corrupt0_1pct", 0.001, 0, 7, true},
                                           LineCase{"Corrupt0_1pctOtherSeed", 0.001, 0, 8, true},
                                           LineCase{"Corrupt1pct", 0.01, 0, 7, true},
                                           LineCase{"Drop0_1pct", 0, 0.001, 7, true},
                                           LineCase{"CorruptAndDrop", 0.001, 0.0005, 9, false},
                                           LineCase{"HeavyCorruptAndDrop", 0.01, 0.005, 9, false}),
                         [](const auto& info) { return std::string(info.param.name); });
