// A read of the whole logger memory through the real stack, dialled through the
// emulated modem, with and without a damaged line.

#include <gtest/gtest.h>

#include <filesystem>

#include "comm/readdata_support.h"
#include "platform/Clock.h"
#include "platform/XH.h"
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

// A damaged line repeats the same conditions all through a call; the journal
// keeps what was there before it and says how many repeats there were.
TEST(LinkJournal, ADamagedReadLeavesTheEntriesFromBeforeTheCall) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel-e2e-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    XH_SetDirectory(dir.string());
    for (uint32_t i = 1; i <= 12; ++i) XH_LogException(107, "%M%", 1, 6, i, "Before the call");

    BlockReadOptions o;
    o.corruptRate = 0.001;
    o.blocks = 200;
    o.seed = 8;
    {
        BlockReadHarness h(o);
        setAppClock(&h.clock());  // the modem's waits too
        const BlockReadResult r = h.run();
        EXPECT_TRUE(r.complete && r.imageEqual);
        EXPECT_GT(r.linkStats.naksSent + r.linkStats.outOfSequence, 5u) << "the line was damaged";
        std::string reply;
        h.engine().HangupModem("ATH", reply);
        setAppClock(nullptr);
    }
    const std::vector<JournalEntry> entries = readJournal(dir);
    std::vector<uint32_t> before;
    for (const JournalEntry& e : entries)
        if (e.text == "Before the call") before.push_back(e.reason);
    EXPECT_EQ(before, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    XH_SetDirectory("");
    std::filesystem::remove_all(dir);
}
