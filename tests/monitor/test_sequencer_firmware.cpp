// The firmware branch after the data read: the image into the bank that does
// not run, its checksum, the switch, the reboot; and every way it can fail.

#include <gtest/gtest.h>

#include <algorithm>

#include "comm/Iic.h"
#include "monitor/DataReadFixture.h"
#include "support/PlantedFiles.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

using Image = std::vector<uint8_t>;

void putCrc(Image& image) {
    uint16_t crc = 0;
    Crc16Update(image.data(), image.size() - 2, crc);
    image[image.size() - 2] = static_cast<uint8_t>(crc >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(crc);
}

// A valid image with a CALL inside block 3 and a GOTO whose second word opens
// block 2, so that bank 1 gets a different program than bank 0.
Image newFirmware() {
    Image image = SimLogger::makeFirmwareImage("ORVI-RC NEW", {2, 1, 0, 0});
    const uint8_t call[4] = {0x12, 0xEC, 0x12, 0xF0};  // words 0xEC12, 0xF012, low byte first
    std::copy(call, call + 4, image.begin() + 200);
    image[126] = 0x00, image[127] = 0xEF;  // GOTO, last word of block 1
    image[128] = 0x34, image[129] = 0xF1;  // its second word, first of block 2
    putCrc(image);
    return image;
}

// What bank 1 must hold: the second words carry bit 6, and the CRC covers that.
Image relocated(Image image) {
    image[202] |= 0x40;
    image[128] |= 0x40;
    putCrc(image);
    return image;
}

class FirmwareTest : public DataReadFixture {
  protected:
    uint32_t slot = 0;
    SimLogger* logger = nullptr;
    Image firmware = newFirmware();

    void SetUp() override {
        DataReadFixture::SetUp();
        slot = addSite(region, 4711, "5550001");
        logger = &addOpenLogger("5550001", 4711);
        // A short read: nothing new in the ring.
        primeStartingImage(slot, *logger, 0);
        writeImage(firmware);
        rec(slot).setImageFile(path("new.img"));
        rec(slot).setFirmwareUpdate(1);
    }
    void writeImage(const Image& image) {
        std::ofstream(path("new.img"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Image bank(uint8_t b) const {
        const auto begin = logger->programMemory().begin() + SimLogger::bankBase(b);
        return Image(begin, begin + FirmwareImageSize);
    }
    // Requests after the last "Get Dial Time".
    std::vector<uint16_t> branchRequests() const {
        std::vector<uint16_t> codes = requestCodes(*logger);
        const auto last = std::find(codes.rbegin(), codes.rend(), DC::GetDialTime);
        return std::vector<uint16_t>(last.base(), codes.end());
    }
    static std::vector<uint16_t> downloads(size_t n) {
        return std::vector<uint16_t>(n, DC::DownloadProgramBlock);
    }
    static std::vector<uint16_t> joined(std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    bool hasLine(const std::string& text) {
        const std::vector<std::string> log = siteLog(slot);
        return std::find(log.begin(), log.end(), text) != log.end();
    }
};

TEST_F(FirmwareTest, ImageGoesIntoTheBankThatDoesNotRunAndTheLoggerRebootsIntoIt) {
    struct Case {
        uint8_t running;
        uint8_t target;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE("running bank " + std::to_string(c.running));
        logger->clearCounters();
        if (c.running == 1) {
            logger->installFirmware(1, SimLogger::makeFirmwareImage("ORVI-RC OLD", {1, 0, 0, 0}));
            logger->state().runningBank = 1;
            logger->state().selectedBank = 1;
            rec(slot).setFirmwareUpdate(1);
        }
        const Image untouched = bank(c.running);

        readSite(slot, 12000);
        EXPECT_EQ(branchRequests(),
                  joined({{DC::GetActiveBank},
                          downloads(480),
                          {DC::GetFirmwareChecksum, DC::SetActiveBank, DC::GetActiveBank, DC::Boot}}));
        EXPECT_EQ(lastPayload(*logger, DC::GetFirmwareChecksum),
                  Bytes{static_cast<uint8_t>(0x80 + c.target)});
        EXPECT_EQ(lastPayload(*logger, DC::SetActiveBank), Bytes{c.target});
        EXPECT_TRUE(bank(c.target) == (c.target == 1 ? relocated(firmware) : firmware));
        EXPECT_TRUE(bank(c.running) == untouched);
        EXPECT_EQ(logger->bankChecksum(c.target), 0);

        EXPECT_EQ(rec(slot).firmwareUpdate(), 0);
        SiteTable saved(dir.string());
        ASSERT_EQ(saved.readFile(), TableLoadResult::Loaded);
        EXPECT_EQ(saved.record(slot).firmwareUpdate(), 0);
        EXPECT_TRUE(hasLine("Starting firmware update: ORVI-RC NEW!!!"));
        EXPECT_TRUE(hasLine("Configuration updated: Firmware!!!"));
        EXPECT_TRUE(hasLine("Configuration updated: Bank!!!"));
        EXPECT_EQ(logger->counters().count(DC::Logout), 0u);
        EXPECT_EQ(logger->counters().count(DC::Bye), 0u);
        EXPECT_FALSE(network.modem().callUp());
        ASSERT_FALSE(display.texts().empty());
        EXPECT_TRUE(display.showed("Downloading Firmware"));
        EXPECT_EQ(display.texts().back().rfind("Reboot Site --> Hangup Modem --> ", 0), 0u)
            << display.texts().back();

        // "Boot" is never sent again, and the logger starts the new bank.
        ticks(50);
        EXPECT_TRUE(queuedCodes().empty());
        EXPECT_EQ(logger->counters().count(DC::Boot), 1u);
        EXPECT_EQ(logger->counters().reboots, 1u);
        EXPECT_EQ(logger->state().runningBank, c.target);
    }
}

TEST_F(FirmwareTest, FileThatCannotBeOpenedOrIsNoImageSendsNothing) {
    Image shortFile = firmware;
    shortFile.resize(30000);
    Image badCrc = firmware;
    badCrc[1000] ^= 0x01;
    // Good CRC, no firmware named: nothing for the bank to run.
    const Image zeros(FirmwareImageSize, 0);
    struct Case {
        const char* what;
        const Image* content;  // nullptr: no file
        const char* line;
    };
    const Case cases[] = {
        {"missing", nullptr, "Alarm raised: System Error(19) - Opening Firmware File!!!"},
        {"short", &shortFile, "Alarm raised: System Error(19) - Invalid File!!!"},
        {"bad CRC", &badCrc, "Alarm raised: System Error(19) - Invalid File!!!"},
        {"zeros", &zeros, "Alarm raised: System Error(19) - Invalid File!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clearCounters();
        fs::remove(path("new.img"));
        if (c.content) writeImage(*c.content);
        const Image before = bank(1);

        readSite(slot);
        EXPECT_EQ(siteLog(slot).back(), c.line);
        EXPECT_TRUE(display.showed(c.line));
        EXPECT_EQ(branchRequests(), (std::vector<uint16_t>{DC::GetActiveBank, DC::Logout, DC::Bye}));
        EXPECT_TRUE(activeAlarm(slot, AlarmSource::Communication));
        EXPECT_EQ(rec(slot).failureClass(), FailSystem);
        EXPECT_EQ(rec(slot).firmwareUpdate(), 1) << "tried again at the next connection";
        EXPECT_TRUE(bank(1) == before);
        EXPECT_FALSE(network.modem().callUp());
    }
}

// Someone else's thing at the image path: only a regular file (also behind a link,
// the operator's own choice) is an image. A FIFO does not hang the call, and the zero
// device, whose bytes pass the CRC, is never sent.
TEST_F(FirmwareTest, ImagePathThatIsNoRegularFileFailsAtOnceAsNotOpened) {
    const std::string kept = path("kept.img");
    fs::rename(path("new.img"), kept);
    for (const PlantedKind& k : PlantedKinds) {
        SCOPED_TRACE(k.name);
        logger->clearCounters();
        rec(slot).setFirmwareUpdate(1);
        fs::remove_all(path("new.img"));
        ASSERT_TRUE(plant(k.kind, path("new.img"), kept));

        EXPECT_TRUE(returnsPromptly(path("new.img"), [&] { readSite(slot, 12000); })) << "blocked";
        const bool image = readsAsTheFile(k.kind);
        if (image) {
            EXPECT_EQ(branchRequests().back(), DC::Boot);
            EXPECT_EQ(rec(slot).firmwareUpdate(), 0);
        } else {
            EXPECT_EQ(siteLog(slot).back(), "Alarm raised: System Error(19) - Opening Firmware File!!!");
            EXPECT_EQ(branchRequests(), (std::vector<uint16_t>{DC::GetActiveBank, DC::Logout, DC::Bye}));
            EXPECT_EQ(rec(slot).firmwareUpdate(), 1);
        }
    }
}

TEST_F(FirmwareTest, RefusedStepEndsTheBranchBeforeAnyBankSwitch) {
    struct Case {
        uint16_t code;
        const char* line;
        std::vector<uint16_t> requests;
    };
    const Case cases[] = {
        // Without a real bank status the running bank could be overwritten.
        {DC::GetActiveBank, "Alarm raised: Connection Error(16) - Get Bank!!!", {DC::GetActiveBank}},
        {DC::DownloadProgramBlock,
         "Alarm raised: Connection Error(16) - Downloading Firmware!!!",
         {DC::GetActiveBank, DC::DownloadProgramBlock}},
        // Access denied carries no checksum to switch on.
        {DC::GetFirmwareChecksum, "Alarm raised: Connection Error(16) - Get Firmware Checksum!!!",
         joined({{DC::GetActiveBank}, downloads(480), {DC::GetFirmwareChecksum}})},
        {DC::SetActiveBank, "Alarm raised: Connection Error(16) - Set Bank!!!",
         joined({{DC::GetActiveBank}, downloads(480), {DC::GetFirmwareChecksum, DC::SetActiveBank}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        logger->clearCounters();
        logger->clearFaults();
        logger->setFault(c.code, CommandFault::withStatus(4));

        readSite(slot, 12000);
        EXPECT_EQ(siteLog(slot).back(), c.line);
        EXPECT_EQ(branchRequests(), joined({c.requests, {DC::Logout, DC::Bye}}));
        EXPECT_EQ(logger->state().selectedBank, 0);
        EXPECT_TRUE(activeAlarm(slot, AlarmSource::Communication));
        EXPECT_EQ(rec(slot).firmwareUpdate(), 1);
    }
}

TEST_F(FirmwareTest, ChecksumOrBankThatDoesNotComeRightIsAVerifyError) {
    struct Case {
        const char* what;
        uint16_t code;
        CommandFault fault;
        const char* line;
        size_t sets;
    };
    const Case cases[] = {
        // One block never reaches the bank: its checksum is not 0.
        {"block lost", DC::DownloadProgramBlock, CommandFault::ignoredWrite().times(1),
         "Alarm raised: Verify Error(18) - Verifying Firmware by CRC!!!", 0},
        {"bank never switches", DC::SetActiveBank, CommandFault::ignoredWrite(),
         "Alarm raised: Verify Error(18) - Get Active Bank!!!", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger->clearCounters();
        logger->clearFaults();
        logger->setFault(c.code, c.fault);

        readSite(slot, 12000);
        EXPECT_EQ(siteLog(slot).back(), c.line);
        EXPECT_EQ(logger->counters().count(DC::SetActiveBank), c.sets);
        EXPECT_EQ(logger->counters().count(DC::GetActiveBank), 1 + c.sets);
        EXPECT_EQ(logger->counters().count(DC::Boot), 0u);
        EXPECT_EQ(logger->state().selectedBank, 0);
        EXPECT_EQ(logger->counters().count(DC::Logout), 1u);
        EXPECT_EQ(logger->counters().count(DC::Bye), 1u);
        EXPECT_EQ(rec(slot).failureClass(), FailVerify);
        EXPECT_EQ(rec(slot).firmwareUpdate(), 1);
    }
}

TEST_F(FirmwareTest, ImageChangedOnDiskDuringTheTransferDoesNotReachTheLogger) {
    // Replace the file as soon as the first block is on its way.
    dialAndServe(slot);
    SequencerDataAccess::StartDataRead(*seq);
    ASSERT_TRUE(tickUntil([&] { return logger->counters().count(DC::DownloadProgramBlock) > 0; }, 3000));
    Image other = SimLogger::makeFirmwareImage("ORVI-RC OTHER", {3, 0, 0, 0});
    writeImage(other);
    ASSERT_TRUE(runToEnd(12000));
    EXPECT_TRUE(bank(1) == relocated(firmware));
    EXPECT_EQ(logger->counters().count(DC::Boot), 1u);
}

}  // namespace
}  // namespace tavrel::test
