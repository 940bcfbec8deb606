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
    double corrupt;
    double drop;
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

// On a faulty line the receiver resets its channel on the packets that follow a
// lost or damaged one, and the telegram retries may run out: then the read must
// be reported failed, never complete with wrong data (two flips that cancel in
// the check byte aside, which these seeds do not produce).
INSTANTIATE_TEST_SUITE_P(Line, LinkEndToEnd,
                         ::testing::Values(LineCase{0, 0, true}, LineCase{0.001, 0, true},
                                           LineCase{0, 0.001, false}, LineCase{0.001, 0.0005, false},
                                           LineCase{0.01, 0.005, false}));
