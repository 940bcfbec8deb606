// The data read: which blocks travel for a saved image and position, where the
// answers land, what the completion writes and keeps, the dial time, and the
// end of the direct-cable dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "datafiles/SiteDirectory.h"
#include "datafiles/Statistics.h"
#include "monitor/CallSchedule.h"
#include "monitor/DataReadFixture.h"
#include "sim/SimDirectLogger.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// Turns seconds into the six dial-time bytes as the logger keeps them in local time: second,
// minute, hour, day, month from 1, then the year as one byte.
std::vector<uint8_t> dialTimeBytes(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm l{};
    localtime_r(&t, &l);
    // Years up to and including 2000 count from 1900 and later ones from 2000, so the boundary
    // year itself gives 100 and the year after it gives 1.
    const int year = l.tm_year + 1900;
    return {
        static_cast<uint8_t>(l.tm_sec),     static_cast<uint8_t>(l.tm_min),
        static_cast<uint8_t>(l.tm_hour),    static_cast<uint8_t>(l.tm_mday),
        static_cast<uint8_t>(l.tm_mon + 1), static_cast<uint8_t>(year <= 2000 ? year - 1900 : year - 2000)};
}

// Data-read tests on top of the data-read fixture; the requests after the blocks are compared
// separately from the blocks themselves.
class DataReadTest : public DataReadFixture {
  protected:
    // Requests after the blocks: the dial time set once, then the ending.
    const std::vector<uint16_t> kAfterRead = {DC::GetDialTime, DC::SetDialTime, DC::GetDialTime, DC::Logout,
                                              DC::Bye};
    // Drops the block requests so that what comes after the read can be compared on its own.
    static std::vector<uint16_t> nonBlockRequests(const SimLogger& logger) {
        std::vector<uint16_t> out;
        for (uint16_t c : requestCodes(logger))
            if (c != DC::UploadDataBlock) out.push_back(c);
        return out;
    }
};

TEST_F(DataReadTest, RingBlocksFromTheSavedPositionToTheLoggersLandInTheirPlaces) {
    struct Case {
        // Position saved in the record, the logger's current position, and the ring blocks
        // expected between them.
        uint32_t saved, logger;
        std::vector<uint16_t> ring;
    };
    // A block is the position divided by 64: 1000 gives 15 and 3000 gives 46, so blocks 15 to 46
    // travel; from 57280 (block 895) to 128 (block 2) the read wraps from 895 back to 0.
    const Case cases[] = {
        {4096, 4096, {64}},                // nothing new: the current block alone
        {57280, 128, {895, 0, 1, 2}},      // wrapped since the last read
        {1000, 3000, blocks(15, 46)},      // plain
        {57000, 57290, blocks(890, 895)},  // up to the last ring block, no further
        {57290, 57290, {895}},             // both in the last ring block
        {0, 57299, blocks(0, 895)},        // the whole ring, once
    };
    // Serial numbers from 4700 upward give each case its own site, number and logger.
    uint16_t serial = 4700;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.saved) + " -> " + std::to_string(c.logger));
        const std::string phone = "555" + std::to_string(serial);
        const uint32_t slot = addSite(region, serial, phone);
        SimLogger& logger = addOpenLogger(phone, serial++);
        fillRing(logger, 1);
        logger.memory().setRingPosition(c.logger);
        // The record gets a starting image and the saved position, as a previous read would have
        // left them.
        primeStartingImage(slot, logger, c.saved);
        // New ring contents: what is read must land in its own block, the rest
        // must stay as the starting image had it.
        const LoggerImage start = imageOf(logger);
        // The logger is refilled with different contents after the starting image was taken.
        fillRing(logger, 2);

        readSite(slot);
        // Header blocks come first, then the ring blocks in the order given by the case.
        EXPECT_EQ(logger.counters().uploadedBlocks, concat(headerBlocks(), c.ring));
        EXPECT_EQ(nonBlockRequests(logger), kAfterRead);
        LoggerImage expected = start;
        // The expected image is the starting one with each ring block that was read copied in at
        // 64 times its block number.
        for (uint16_t b : c.ring) std::memcpy(expected.data() + 64 * b, logger.memory().data() + 64 * b, 64);
        EXPECT_TRUE(engine->image().bytes() == expected.bytes());
        EXPECT_EQ(rec(slot).ringPosition(), c.logger);
        EXPECT_TRUE(display.showed("Data successfully read"));
        EXPECT_FALSE(activeAlarm(slot, AlarmSource::Communication));
    }
}

TEST_F(DataReadTest, WithoutAStartingImageTheWholeRingAndThenTheCurrentBlocksAgain) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    // Answers take a while, so that requests pile up at the logger.
    SimLogger& logger = addOpenLogger("5550001", 4711, 250);
    fillRing(logger, 3);
    logger.memory().setRingPosition(200);
    // The ring position alone is not enough to start from; with no image the whole ring is read.
    rec(slot).setRingPosition(4000);  // no use without its image

    dialAndServe(slot);
    SequencerDataAccess::StartDataRead(*seq);
    // The queue is full with the first twelve header blocks, and only with them.
    ASSERT_EQ(queuedCodes(), std::vector<uint32_t>(12, DC::UploadDataBlock));
    std::vector<uint16_t> queued;
    // Every job slot's payload holds the requested block number, high byte first; sorted, they are
    // header blocks 896 to 907.
    for (size_t i = 0; i < JobTableSize; ++i) {
        const JobSlot& js = engine->jobSlot(i);
        queued.push_back(static_cast<uint16_t>(js.payload[0] << 8 | js.payload[1]));
    }
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, blocks(896, 907));

    // Never more than twelve requests without their answer at the logger.
    size_t most = 0;
    ASSERT_TRUE(tickUntil(
        [&] {
            const SimLoggerCounters& k = logger.counters();
            // Requests sent minus answers given, with the answers capped at the request count so
            // the unsigned subtraction cannot wrap.
            const size_t outstanding =
                k.uploadedBlocks.size() - std::min<size_t>(k.answers, k.uploadedBlocks.size());
            most = std::max(most, outstanding);
            EXPECT_LE(outstanding, 12u);
            return seq->link.LinkState == LinkIdle;
        },
        8000));
    // The limit of twelve is reached, so requests are sent as fast as the window allows.
    EXPECT_EQ(most, 12u);
    // After the header and the whole ring, blocks 0 to 3 are read again: the logger stands at 200,
    // which is block 3.
    EXPECT_EQ(logger.counters().uploadedBlocks, concat(concat(headerBlocks(), blocks(0, 895)), blocks(0, 3)));
    EXPECT_TRUE(imageEqualsLogger(logger));
    EXPECT_EQ(rec(slot).ringPosition(), 200u);
}

TEST_F(DataReadTest, SecondReadAsksOnlyForTheNewBlocksAndMergesThem) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    // The default of new records: a name relative to the data directory.
    rec(slot).setWinFile("WinFile.txt");
    SimLogger& logger = addOpenLogger("5550001", 4711);
    // 100 intervals leave the logger at position 600, which the assert pins down.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(logger.appendInterval(SimLogger::patternValues(i)));
    const uint32_t first = logger.memory().ringPosition();
    ASSERT_EQ(first, 600u);

    readSite(slot);
    // 128 header blocks, the 896 ring blocks, and blocks 0 to 9 once more because 600 is in block
    // 9: 1034 in all.
    EXPECT_EQ(logger.counters().uploadedBlocks.size(), 128u + 896u + first / 64 + 1);
    EXPECT_TRUE(imageEqualsLogger(logger));
    EXPECT_EQ(rec(slot).ringPosition(), first);
    ASSERT_TRUE(fs::exists(dir / "WinFile.txt")) << "written where it is read back from";
    EXPECT_EQ(firstLine(dir / "WinFile.txt"), "Hexdump of ORVI-RC Data");

    for (int i = 100; i < 150; ++i) ASSERT_TRUE(logger.appendInterval(SimLogger::patternValues(i)));
    const uint32_t second = logger.memory().ringPosition();
    logger.clearCounters();
    // The engine's image is cleared, so the second read can start only from the hex dump written
    // by the first.
    engine->image().clear();
    readSite(slot);
    // The second read asks for the header and just the blocks from the first position's block to
    // the second's.
    EXPECT_EQ(logger.counters().uploadedBlocks, concat(headerBlocks(), blocks(first / 64, second / 64)));
    EXPECT_TRUE(imageEqualsLogger(logger));
    EXPECT_EQ(rec(slot).ringPosition(), second);
}

TEST_F(DataReadTest, StartingImageOfAnotherLoggerIsNotMerged) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addOpenLogger("5550001", 4711);
    fillRing(logger, 4);
    logger.memory().setRingPosition(2048);
    // The file holds another logger's image (another site shared the file name).
    LoggerImage foreign = imageOf(logger);
    // The header area up to PeriodHeaderBase is overwritten, so the image belongs to another site.
    std::fill(foreign.data(), foreign.data() + PeriodHeaderBase, 0xAB);
    foreign.data()[PeriodHeaderBase + 0xE8] = 0x03;
    foreign.data()[PeriodHeaderBase + 0xE9] = 0xE7;  // serial 999
    writeHexFile(rec(slot).winFile(), foreign);
    rec(slot).setRingPosition(1024);

    // An image with another serial is no start: the whole ring is read and then blocks 0 to 32,
    // because 2048 is block 32.
    readSite(slot);
    EXPECT_EQ(logger.counters().uploadedBlocks,
              concat(concat(headerBlocks(), blocks(0, 895)), blocks(0, 32)));
    EXPECT_TRUE(imageEqualsLogger(logger));
    // The record takes the logger's position, not the 1024 saved with the foreign image.
    EXPECT_EQ(rec(slot).ringPosition(), 2048u);
}

TEST_F(DataReadTest, PositionsOutsideTheRing) {
    // A saved position past the ring: the whole ring is read.
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addOpenLogger("5550001", 4711);
    logger.memory().setRingPosition(640);
    // 57300 is beyond the last position this ring accepts, so the saved position is ignored.
    primeStartingImage(slot, logger, 57300);
    readSite(slot);
    EXPECT_EQ(logger.counters().uploadedBlocks,
              concat(concat(headerBlocks(), blocks(0, 895)), blocks(0, 10)));
    EXPECT_EQ(rec(slot).ringPosition(), 640u);

    // The logger reporting a position past the ring: the read fails.
    const uint32_t other = addSite(region, 4712, "5550002");
    SimLogger& bad = addOpenLogger("5550002", 4712);
    // This time the logger itself reports 57300, which the read cannot use.
    bad.memory().setRingPosition(57300);
    primeStartingImage(other, bad, 1024);
    readSite(other);
    // Only the header is read; no ring block is requested.
    EXPECT_EQ(bad.counters().uploadedBlocks, headerBlocks());
    EXPECT_EQ(siteLog(other).back(), "Alarm raised: Connection Error(16) - Reading Data!!!");
    EXPECT_EQ(nonBlockRequests(bad), (std::vector<uint16_t>{DC::Logout, DC::Bye}));
    // The failed read keeps the saved position and raises the Communication alarm.
    EXPECT_EQ(rec(other).ringPosition(), 1024u);
    EXPECT_TRUE(activeAlarm(other, AlarmSource::Communication));
}

TEST_F(DataReadTest, RefusedBlockEndsTheConnectionAndKeepsRecordAndFiles) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addOpenLogger("5550001", 4711);
    logger.memory().setRingPosition(3000);
    rec(slot).setRingPosition(1000);
    // Every block request is refused with status 4.
    logger.setFault(DC::UploadDataBlock, CommandFault::withStatus(4));

    readSite(slot);
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error(16) - Reading Data!!!");
    EXPECT_TRUE(activeAlarm(slot, AlarmSource::Communication));
    EXPECT_EQ(rec(slot).failureClass(), FailConnection);
    EXPECT_EQ(rec(slot).ringPosition(), 1000u);
    EXPECT_EQ(logger.counters().count(DC::Logout), 1u);
    EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
    // No dial time is read after a failed read; the chain goes straight to Logout and Bye.
    EXPECT_EQ(logger.counters().count(DC::GetDialTime), 0u);
    // Neither the site's hex dump nor any data file is written for a failed read.
    EXPECT_FALSE(fs::exists(rec(slot).winFile()));
    EXPECT_TRUE(filesWithExtension(".tvd").empty());
    EXPECT_FALSE(display.showed("Data successfully read"));
}

TEST_F(DataReadTest, PositionStaysWhenAFileCannotBeWrittenSoTheNextReadFetchesTheDataAgain) {
    // The site's hex dump cannot be replaced (a directory stands in its place):
    // without it the next read could not start from this one's image.
    {
        const uint32_t slot = addSite(region, 4800, "5554800");
        SimLogger& logger = addOpenLogger("5554800", 4800);
        fillRing(logger, 5);
        logger.memory().setRingPosition(3000);
        rec(slot).setRingPosition(1000);
        // A directory at the hex dump's path makes writing it fail.
        fs::create_directories(fs::path(rec(slot).winFile()) / "x");

        readSite(slot);
        // Said where the read went wrong, in the status field and the site log.
        const std::string told = "Can not write " + fs::path(rec(slot).winFile()).filename().string() + ": " +
                                 std::strerror(EISDIR) + "!!!";
        EXPECT_FALSE(display.showed("Data successfully read"));
        EXPECT_TRUE(display.showed(told));
        const std::vector<std::string> log = siteLog(slot);
        // The failure is written to the site log exactly once.
        EXPECT_EQ(std::count(log.begin(), log.end(), told), 1);
        EXPECT_EQ(nonBlockRequests(logger), kAfterRead) << "the read itself went well";
        // Without the hex dump the position stays at 1000, so the next read starts from there
        // again.
        EXPECT_EQ(rec(slot).ringPosition(), 1000u);

        fs::remove_all(rec(slot).winFile());
        readSite(slot);
        // With the directory gone the hex dump is written and the position moves on to 3000.
        EXPECT_EQ(rec(slot).ringPosition(), 3000u) << "written this time";
        EXPECT_TRUE(fs::is_regular_file(rec(slot).winFile()));
    }
    // The data files cannot be written (a file stands where the site directory goes).
    {
        const uint32_t slot = addSite(region, 4801, "5554801");
        SimLogger& logger = addOpenLogger("5554801", 4801);
        fillRing(logger, 6);
        logger.memory().setRingPosition(3000);
        primeStartingImage(slot, logger, 1000);
        // A plain file put where the site directory goes makes creating that directory fail.
        const fs::path siteDir = dir / siteDirectoryName(imageOf(logger).siteName(), rec(slot).serial());
        std::ofstream(siteDir) << "not a directory";

        readSite(slot);
        EXPECT_EQ(rec(slot).ringPosition(), 1000u);
        EXPECT_EQ(nonBlockRequests(logger), kAfterRead);
        // The site directory every data file needed, named once.
        const std::string told = "Can not write " + siteDir.filename().string() + ": ";
        EXPECT_FALSE(display.showed("Data successfully read"));
        const std::vector<std::string> log = siteLog(slot);
        // Some log line begins with the expected text and carries the error text for EEXIST.
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind(told, 0) == 0 && line.find(std::strerror(EEXIST)) != std::string::npos;
        })) << ::testing::PrintToString(log);

        fs::remove(siteDir);
        logger.clearCounters();
        readSite(slot);
        // Blocks 15 to 46 come again, as the kept position of 1000 asks for.
        EXPECT_EQ(logger.counters().uploadedBlocks, concat(headerBlocks(), blocks(15, 46)))
            << "the blocks since the kept position, once more";
        EXPECT_EQ(rec(slot).ringPosition(), 3000u);
        EXPECT_TRUE(imageEqualsLogger(logger));
        EXPECT_FALSE(filesWithExtension(".tvd").empty());
    }
}

TEST_F(DataReadTest, FileTypeChoosesTheDataFilesAndTheSitesHexDumpIsAlwaysWritten) {
    struct Case {
        // File type of the record and which of the four data files have to be found under the site
        // directory.
        uint8_t fileType;
        bool tvd, sta, txt, mxr;
    };
    // Type 0 writes none of them, 15 all four, and 4 just the .txt file.
    const Case cases[] = {
        {0, false, false, false, false},
        {15, true, true, true, true},
        {4, false, false, true, false},
    };
    uint16_t serial = 4900;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fileType));
        const std::string phone = "555" + std::to_string(serial);
        const uint32_t slot = addSite(region, serial, phone);
        SimLogger& logger = addOpenLogger(phone, serial++);
        for (int i = 0; i < 30; ++i) logger.appendInterval(SimLogger::patternValues(i));
        rec(slot).setFileType(c.fileType);
        const fs::path siteDir = dir / siteDirectoryName(imageOf(logger).siteName(), rec(slot).serial());

        readSite(slot);
        // Looks for a file with the extension anywhere below the site directory; a missing
        // directory counts as no file.
        auto under = [&](const std::string& ext) {
            if (!fs::exists(siteDir)) return false;
            for (const auto& e : fs::recursive_directory_iterator(siteDir))
                if (e.path().extension() == ext) return true;
            return false;
        };
        EXPECT_EQ(under(".tvd"), c.tvd);
        EXPECT_EQ(under(".sta"), c.sta);
        EXPECT_EQ(under(".txt"), c.txt);
        EXPECT_EQ(under(".hex"), c.mxr);
        // When the .hex file is wanted, one of that default name has to be there and carry the
        // ORVI-RC header line.
        if (c.mxr) {
            bool found = false;
            for (const auto& e : fs::recursive_directory_iterator(siteDir))
                if (e.path().filename() == HexDumpDefaultName) {
                    found = true;
                    EXPECT_EQ(firstLine(e.path()), "Hexdump of ORVI-RC Data");
                }
            EXPECT_TRUE(found);
        }
        // Whatever the file type, the site's hex dump is written and reads back as the engine's
        // image.
        ASSERT_TRUE(fs::exists(rec(slot).winFile()));
        EXPECT_EQ(firstLine(rec(slot).winFile()), "Hexdump of ORVI-RC Data");
        LoggerImage back;
        ASSERT_EQ(ReadHexDump(rec(slot).winFile(), back, nullptr), HexReadOk);
        EXPECT_TRUE(back.bytes() == engine->image().bytes());
    }
}

TEST_F(DataReadTest, CompletionUpdatesAndSavesTheRecord) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addOpenLogger("5550001", 4711);
    for (int i = 0; i < 40; ++i) logger.appendInterval(SimLogger::patternValues(i));
    {
        SiteRecordRef r = rec(slot);
        // A raised Heartbeat alarm of level 4, state 4 and three dial attempts must all be undone
        // by a successful read.
        r.setAlarm(AlarmAction::Raise, 4, AlarmSource::Heartbeat, clock);
        r.setState(4);
        r.setDialAttempts(3);
    }
    // The builder works on the record's block as it stands.
    std::vector<uint8_t> expected(rec(slot).statisticsBytes().begin(), rec(slot).statisticsBytes().end());
    readSite(slot);

    ConstSiteRecordRef r = rec(slot);
    EXPECT_FALSE(activeAlarm(slot, AlarmSource::Heartbeat));
    // The level now comes from the remaining entries, which leave only the unread-data bit.
    EXPECT_EQ(r.state(), UnreadDataBit) << "level from the entries, unread data";
    EXPECT_EQ(r.dialAttempts(), 0);
    EXPECT_EQ(r.ringPosition(), logger.memory().ringPosition());
    uint32_t next = 0;
    // The expected next call is worked out by the same function from the same settings and clock.
    NextCallTime(slot, next, settings, clock);
    EXPECT_EQ(r.nextCallTime(), next);
    EXPECT_GT(r.nextCallTime(), clock.wallSeconds());

    // The same builder applied to the old block and the logger's image must give exactly what the
    // record holds.
    BuildStatistics(imageOf(logger), std::span<uint8_t, SiteStatisticsSize>(expected.data(), expected.size()),
                    false);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.statisticsBytes().begin()));

    // Reading the table back from the data directory shows the record was saved, not just changed
    // in memory.
    SiteTable saved(dir.string());
    ASSERT_EQ(saved.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(saved.record(slot).ringPosition(), logger.memory().ringPosition());
    EXPECT_EQ(saved.record(slot).nextCallTime(), next);
    EXPECT_TRUE(display.showed("Reading HEB"));
    EXPECT_TRUE(display.showed("Reading Data"));
}

TEST_F(DataReadTest, DialTimeIsBroughtInLine) {
    struct Case {
        // Each case says whether the logger's dial time is already right, which fault Set Dial
        // Time meets, how many sets are expected and the log line expected last.
        const char* what;
        bool alreadyRight;
        CommandFault setFault;
        bool faulty;
        size_t sets;
        const char* lastLog;  // nullptr: no line of its own at the end
    };
    // A refused write is sent once; a write that is ignored is sent three times and then raised as
    // a verify error.
    const Case cases[] = {
        {"in line", true, {}, false, 0, nullptr},
        {"set once", false, {}, false, 1, "Configuration updated: Dial Time!!!"},
        {"refused", false, CommandFault::refusedWrite(), true, 1, "Configuration updated: Dial Time!!!"},
        {"never taken", false, CommandFault::ignoredWrite(), true, 3,
         "Alarm raised: Verify Error(18) - Get Dial Time!!!"},
    };
    // Serial numbers from 5000 upward give each case its own site and logger.
    uint16_t serial = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string phone = "555" + std::to_string(serial);
        const uint32_t slot = addSite(region, serial, phone);
        SimLogger& logger = addOpenLogger(phone, serial++);
        primeStartingImage(slot, logger, 0);
        uint32_t next = 0;
        NextCallTime(slot, next, settings, clock);
        // The logger already holds the dial time the site will get, so no set is needed.
        if (c.alreadyRight) {
            const std::vector<uint8_t> b = dialTimeBytes(next);
            std::copy(b.begin(), b.end(), logger.state().dialTime.begin());
        }
        if (c.faulty) logger.setFault(DC::SetDialTime, c.setFault);

        readSite(slot);
        // The record's next call time is what the dial time is compared with.
        ASSERT_EQ(rec(slot).nextCallTime(), next);
        EXPECT_EQ(logger.counters().count(DC::SetDialTime), c.sets);
        if (c.sets > 0) {
            EXPECT_EQ(lastPayload(logger, DC::SetDialTime), dialTimeBytes(next));
        }
        const std::vector<std::string> log = siteLog(slot);
        const size_t updates = std::count(log.begin(), log.end(), "Configuration updated: Dial Time!!!");
        // One update line is logged per set sent, also for the refused and ignored writes.
        EXPECT_EQ(updates, c.sets);
        if (c.lastLog) {
            EXPECT_EQ(log.back(), c.lastLog);
        }
        // Each outcome ends with one Logout and one Bye.
        EXPECT_EQ(logger.counters().count(DC::Logout), 1u);
        EXPECT_EQ(logger.counters().count(DC::Bye), 1u);
        // Only where no fault stood in the way does the logger end up holding the new dial time.
        if (!c.faulty) {
            const std::vector<uint8_t> set(logger.state().dialTime.begin(), logger.state().dialTime.end());
            EXPECT_EQ(set, dialTimeBytes(next));
        }
    }
}

TEST_F(DataReadTest, WholeChainReadsTheDataAfterTheConfiguration) {
    const uint32_t slot = addSite(region, 4711, "5550001");
    SimLogger& logger = addLogger("5550001", 4711);
    for (int i = 0; i < 30; ++i) logger.appendInterval(SimLogger::patternValues(i));
    select(slot);
    CmConnectSite(*seq);
    // The whole chain, configuration included, must end within 8000 ticks.
    ASSERT_TRUE(runToEnd(8000));

    const std::vector<uint16_t>& uploaded = logger.counters().uploadedBlocks;
    ASSERT_GE(uploaded.size(), 128u);
    // The first 128 uploaded blocks are the header blocks.
    EXPECT_EQ(std::vector<uint16_t>(uploaded.begin(), uploaded.begin() + 128), headerBlocks());
    EXPECT_TRUE(imageEqualsLogger(logger));
    EXPECT_EQ(rec(slot).ringPosition(), logger.memory().ringPosition());
    EXPECT_TRUE(display.showed("Data successfully read"));
    const std::vector<uint16_t> codes = requestCodes(logger);
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<uint16_t>(codes.end() - 2, codes.end()),
              (std::vector<uint16_t>{DC::Logout, DC::Bye}));
    EXPECT_FALSE(activeAlarm(slot, AlarmSource::Communication));
}

TEST_F(DataReadTest, TwoFirstTimeLoggersGetHexFilesOfTheirOwn) {
    SimLogger& first = addLogger("5550001", 501);
    SimLogger& second = addLogger("5550002", 502);
    fillRing(first, 7);
    first.memory().setRingPosition(5000);
    fillRing(second, 8);
    second.memory().setRingPosition(9000);
    for (SimLogger* logger : {&first, &second}) {
        // Each logger calls in from its own number and is served to the end before the next.
        ASSERT_TRUE(network.callIn(logger == &first ? "5550001" : "5550002"));
        ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }, 200));
        ASSERT_TRUE(runToEnd(8000));
        ticks(5);
        EXPECT_TRUE(imageEqualsLogger(*logger));
        // Each first read covers the whole ring: the other logger's image is no start.
        EXPECT_EQ(logger->counters().uploadedBlocks.size(),
                  128u + 896u + logger->memory().ringPosition() / 64 + 1);
    }
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(table->FindSiteBySerial(501, a));
    ASSERT_TRUE(table->FindSiteBySerial(502, b));
    // Each new record's files are named after its serial number.
    EXPECT_EQ(rec(a).winFile(), "RC_501.hex");
    EXPECT_EQ(rec(b).winFile(), "RC_502.hex");
    EXPECT_EQ(rec(a).logFile(), "RC_501.log");
    EXPECT_EQ(rec(a).ringPosition(), 5000u);
    EXPECT_EQ(rec(b).ringPosition(), 9000u);
    EXPECT_TRUE(fs::exists(dir / "RC_501.hex"));
    EXPECT_TRUE(fs::exists(dir / "RC_502.hex"));
}

// ---- the direct-cable dump -------------------------------------------------------

class CableDumpTest : public DataReadFixture {
  protected:
    // The emulated cable logger is attached to the fixture's line.
    SimDirectLogger cable{line};
    uint32_t slot = 0;
    // Serial number shared by the site record and the cable logger's image.
    static constexpr uint16_t kSerial = 777;

    void SetUp() override {
        DataReadFixture::SetUp();
        // The site has no phone number and the OrviPc type, like a logger met only on the cable.
        slot = addSite(region, kSerial, "", DeviceType::OrviPc);
        // An image as a cable logger keeps it: records without Konfig2 channels.
        SimLoggerConfig cfg;
        cfg.serialNumber = kSerial;
        cfg.mxrRecords = true;
        // The cable's image is built by an emulated logger with MXR records and 60 intervals, then
        // copied into the cable logger.
        SimLogger source(clock, cfg);
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(source.appendInterval(SimLogger::patternValues(i)));
        std::memcpy(cable.image().data(), source.memory().data(), LoggerImageSize);
        // Position and dial attempts are set so that the tests can show a dump leaves them as they
        // are.
        rec(slot).setRingPosition(1234);
        rec(slot).setDialAttempts(2);
        // The modem leaves the line; the line watch sees its lines go.
        network.modem().detach();
        // Three ticks let the line watch see the modem's lines go; the display is then reset so
        // only the dump's texts remain.
        ticks(3);
        display.reset();
    }
    // Copy of the cable logger's image as a LoggerImage, for helpers that take one.
    LoggerImage cableImage() const {
        LoggerImage image;
        std::memcpy(image.data(), cable.image().data(), LoggerImageSize);
        return image;
    }
    // The cable plugged in; the line watch starts the dump.
    void dump(int maxTicks = 2000) {
        // The mode must turn to direct dump within 20 ticks; then the dump is given maxTicks to
        // run.
        cable.attach();
        ASSERT_TRUE(tickUntil([&] { return seq->state.ConnectionMode == ModeDirectDump; }, 20));
        ticks(maxTicks);
    }
};

TEST_F(CableDumpTest, CompletionWritesTheFilesInTheCableLayoutAndUpdatesTheRecord) {
    rec(slot).setAlarm(AlarmAction::Raise, 4, AlarmSource::Heartbeat, clock);
    // Statistics block before the dump, for the builder below.
    std::vector<uint8_t> expected(rec(slot).statisticsBytes().begin(), rec(slot).statisticsBytes().end());
    cable.attach();
    ASSERT_TRUE(tickUntil([&] { return display.showed("Data successfully read"); }, 2000));
    const int64_t finished = clock.wallSeconds();
    // The engine's image after the dump matches the cable logger's image byte for byte.
    EXPECT_TRUE(std::memcmp(engine->image().data(), cable.image().data(), LoggerImageSize) == 0);

    const std::vector<fs::path> mxr = filesNamed(HexDumpDefaultName);
    // Exactly one hex dump of the default name exists, with the MXR header line.
    ASSERT_EQ(mxr.size(), 1u);
    EXPECT_EQ(firstLine(mxr[0]), "Hexdump of MXR Data");
    EXPECT_FALSE(filesWithExtension(".tvd").empty());
    EXPECT_FALSE(filesWithExtension(".sta").empty());
    EXPECT_FALSE(filesWithExtension(".txt").empty());
    // The site's own hex dump is not written by a dump.
    EXPECT_FALSE(fs::exists(rec(slot).winFile())) << "a dump writes no starting image";

    ConstSiteRecordRef r = rec(slot);
    // The call time is within one second of the moment the success text appeared.
    EXPECT_NEAR(r.lastCallTime(), finished, 1);
    uint32_t next = 0;
    NextCallTime(slot, next, settings, clock);
    EXPECT_EQ(r.nextCallTime(), next);
    EXPECT_FALSE(activeAlarm(slot, AlarmSource::Heartbeat));
    EXPECT_EQ(r.state(), UnreadDataBit);
    // Position and dial attempts keep the values set in SetUp.
    EXPECT_EQ(r.ringPosition(), 1234u) << "no ring position from a dump";
    EXPECT_EQ(r.dialAttempts(), 2);
    // The cable layout passes true to the builder, where the modem read passes false.
    BuildStatistics(cableImage(), std::span<uint8_t, SiteStatisticsSize>(expected.data(), expected.size()),
                    true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.statisticsBytes().begin()));
    SiteTable saved(dir.string());
    ASSERT_EQ(saved.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(saved.record(slot).nextCallTime(), next);
}

TEST_F(CableDumpTest, AConnectStartedDumpEndsTheLinkSoTheKeepAliveLeavesTheCableAlone) {
    cable.attach();
    select(slot);
    // A Connect Site on the cable site brings the link up while the cable dump runs.
    CmConnectSite(*seq);
    ASSERT_EQ(seq->link.LinkState, LinkUp);
    ASSERT_TRUE(tickUntil([&] { return display.showed("Data successfully read"); }, 2000));
    // Once the dump has ended the link is no longer up and the mode has left direct dump.
    EXPECT_NE(seq->link.LinkState, LinkUp);
    EXPECT_NE(seq->state.ConnectionMode, ModeDirectDump);
    // Past the keep-alive's 120 s: no escape or hang-up string goes down the cable.
    const uint64_t junk = cable.junkBytes();
    ticks(KeepAliveReload + 20);
    // The cable received no extra bytes past the keep-alive's time, and the link went idle.
    EXPECT_EQ(cable.junkBytes(), junk);
    EXPECT_EQ(seq->link.LinkState, LinkIdle);
}

TEST_F(CableDumpTest, FilesThatCannotBeWrittenAreToldInsteadOfASuccess) {
    const fs::path siteDir = dir / siteDirectoryName(cableImage().siteName(), kSerial);
    // A plain file where the site directory goes makes writing the data files fail.
    std::ofstream(siteDir) << "not a directory";
    const std::string told = "Can not write " + siteDir.filename().string() + ": ";
    cable.attach();
    ASSERT_TRUE(tickUntil([&] { return display.status.rfind(told, 0) == 0; }, 2000)) << display.status;
    // The status carries the error text for EEXIST and is the last line of the site log.
    EXPECT_NE(display.status.find(std::strerror(EEXIST)), std::string::npos) << display.status;
    EXPECT_FALSE(display.showed("Data successfully read"));
    EXPECT_EQ(siteLog(slot).back(), display.status);
}

TEST_F(CableDumpTest, FailureRaisesTheCommunicationAlarmOnTheIdentifiedSite) {
    // Block 0 is never answered, so the dump fails after the site was identified.
    cable.failBlock(0, DumpFault::Silence);
    dump(600);
    EXPECT_EQ(display.status, "Connection failed. Can not read data!!!");
    // The cable failure line carries no class number; it activates the Communication alarm at
    // level 4.
    EXPECT_EQ(siteLog(slot).back(), "Alarm raised: Connection Error!!!");
    EXPECT_TRUE(activeAlarm(slot, AlarmSource::Communication));
    EXPECT_EQ(rec(slot).failureClass(), FailConnection);
    EXPECT_EQ(rec(slot).alarmLevel(), 4);
    EXPECT_NE(seq->link.LinkState, LinkUp) << "no call on the cable for the keep-alive to hang up";
    // A failed dump writes no hex dump, and the failure class is also in the saved table.
    EXPECT_TRUE(filesNamed(HexDumpDefaultName).empty());
    SiteTable saved(dir.string());
    ASSERT_EQ(saved.readFile(), TableLoadResult::Loaded);
    EXPECT_EQ(saved.record(slot).failureClass(), FailConnection);
}

TEST_F(CableDumpTest, FailureBeforeIdentificationTouchesNoRecord) {
    // The site served before is no target for this dump's failure.
    seq->state.ServedRecord = IdentityOf(*table, slot);
    // Block 896 is never answered.
    cable.failBlock(896, DumpFault::Silence);
    const size_t lines = siteLog(slot).size();
    dump(600);
    EXPECT_EQ(display.status, "Connection failed. Can not read data!!!");
    // The site's log, Communication alarm and failure class are all left untouched.
    EXPECT_EQ(siteLog(slot).size(), lines);
    EXPECT_FALSE(activeAlarm(slot, AlarmSource::Communication));
    EXPECT_EQ(rec(slot).failureClass(), 0);
}

}  // namespace
}  // namespace tavrel::test
