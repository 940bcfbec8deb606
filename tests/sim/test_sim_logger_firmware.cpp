// The emulated logger's program memory: the banks' names and versions, the
// two forms of "Get Active Bank", and the record of program-block requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkTestHost.h"
#include "sim/SimLogger.h"

using namespace tavrel;
using linktest::Answer;
using Bytes = std::vector<uint8_t>;

namespace {

// Packet types passed to linktest::packet. In ask, types 2 and kLast carry message data and kLast
// ends the message. Every data packet is answered with a kAck packet that carries the same
// sequence number.
constexpr unsigned kLast = 4, kAck = 6;

// The logger writes its output into wire. make replaces the logger, first taking the old one off
// the clock so the clock keeps no pointer to a destroyed object, and restarts the host sequence at
// 0.
struct FirmwareLogger : ::testing::Test {
    SimClock clock{1'800'000'000};
    std::unique_ptr<SimLogger> logger;
    Bytes wire;
    unsigned hostSeq = 0;
    uint16_t job = 0;

    explicit FirmwareLogger(SimLoggerConfig config = {}) { make(config); }
    // The destructor body runs before the unique_ptr member is destroyed, so the logger leaves the
    // clock while it still exists.
    ~FirmwareLogger() override { clock.removeTimed(logger.get()); }
    void make(const SimLoggerConfig& config) {
        if (logger) clock.removeTimed(logger.get());
        logger = std::make_unique<SimLogger>(clock, config);
        logger->output = [this](const uint8_t* p, size_t n) { wire.insert(wire.end(), p, p + n); };
        clock.addTimed(logger.get());
        hostSeq = 0;
    }
    void feed(const Bytes& b) { logger->onBytes(clock.nowMs(), b.data(), b.size()); }
    // Sends one request as a single kLast packet. hostSeq wraps within 0..15 (after 15 comes 0),
    // and job rises with every call. If no kLast packet comes back, the answer keeps status 0xFF
    // and empty data.
    Answer ask(uint16_t code, const Bytes& payload = {}) {
        feed(linktest::packet(hostSeq, kLast, linktest::request(code, job++, payload)));
        hostSeq = (hostSeq + 1) & 15u;
        Answer answer{0, 0, 0, 0xFF, {}};
        Bytes message;
        // Data fragments are acknowledged one by one and joined in order. Only the kLast packet
        // decodes the whole joined message. The closing clear drops whatever else is left on the
        // wire.
        for (auto& p : linktest::parse(wire)) {
            if (p.type != 2 && p.type != kLast) continue;
            wire.clear();
            feed(linktest::packet(p.seq, kAck));
            message.insert(message.end(), p.data.begin(), p.data.end());
            if (p.type == kLast) answer = linktest::decodeAnswer(message);
        }
        wire.clear();
        return answer;
    }
    // The 0x8007 answer is 20 bytes: the name takes up to the first 16 and ends at the first zero
    // byte. The test below reads the 4-byte version from offsets 16..19.
    std::string versionName(uint8_t selector) {
        const Answer a = ask(0x8007, {selector});
        EXPECT_EQ(a.data.size(), 20u);
        std::string name;
        for (size_t i = 0; i < 16 && i < a.data.size() && a.data[i]; ++i) name.push_back(char(a.data[i]));
        return name;
    }
};

TEST_F(FirmwareLogger, EveryBankHasItsNameAndVersionAtBasePlus512) {
    SimLoggerConfig config;
    config.secondBankName = "ORVI-RC OLD";
    config.secondBankVersion = {1, 20, 3, 4};
    make(config);
    EXPECT_EQ(versionName(0x82), "ORVI-RC BOOT");
    EXPECT_EQ(versionName(0x80), "ORVI-RC SIM");
    EXPECT_EQ(versionName(0x81), "ORVI-RC OLD");
    const Bytes version = ask(0x8007, {0x81}).data;
    EXPECT_EQ(Bytes(version.begin() + 16, version.end()), (Bytes{1, 20, 3, 4}));
    // Both application banks sound: bank 1 runs and is selected, nothing corrupted.
    EXPECT_EQ(ask(0x8003).data, Bytes{0x80});
    EXPECT_EQ(ask(0x8006, {0x81}).data, (Bytes{0, 0}));
    EXPECT_EQ(logger->bankChecksum(1), 0);
}

TEST_F(FirmwareLogger, GetActiveBankTakesNoDataOrTwoBytes) {
    struct Case {
        Bytes payload;
        uint8_t status;
    };
    // Empty and two-byte payloads are accepted with status 0. One or three bytes give status 1.
    // Under the default configuration the accepted answer is 0xA0.
    for (const Case& c : {Case{{}, 0}, Case{{1, 0x20}, 0}, Case{{1}, 1}, Case{{1, 2, 3}, 1}}) {
        const Answer a = ask(0x8003, c.payload);
        EXPECT_EQ(a.status, c.status) << c.payload.size();
        // Answered at its fixed length, with the status byte or zero.
        EXPECT_EQ(a.data.size(), 1u);
        if (c.status == 0) {
            EXPECT_EQ(a.data, Bytes{0xA0});
        }
    }
}

// The CALL's second word is patched at offsets 102..103 and the GOTO's at 202..203. After
// installing into bank 1, byte 102 goes from 0x12 to 0x52 while byte 202 stays 0x00, and the whole
// bank equals relocatedImage.
TEST_F(FirmwareLogger, SecondBankHoldsTheRelocatedImageAndRequestsAreRecorded) {
    Bytes image = SimLogger::makeFirmwareImage("RELOC", {1, 0, 0, 0});
    image[100] = 0x12, image[101] = 0xEC;  // CALL
    image[102] = 0x12, image[103] = 0xF0;  // second word 0xF012
    image[200] = 0x00, image[201] = 0xEF;  // GOTO
    image[202] = 0x00, image[203] = 0xF0;  // to the shared code: stays
    logger->installFirmware(1, image);
    const Bytes bank = logger->bankContents(1);
    EXPECT_EQ(bank[102], 0x52);
    EXPECT_EQ(bank[202], 0x00);
    EXPECT_EQ(bank, SimLogger::relocatedImage(image));
    EXPECT_EQ(logger->bankChecksum(1), 0);

    // The first two payload bytes form the block address recorded in the counters: 0x88, 0x40
    // gives 0x8840. The write carries the 64 bank bytes from offset 64. The reads log 0x0800 and
    // 0x77C0 the same way.
    Bytes write{0x88, 0x40};
    write.insert(write.end(), bank.begin() + 64, bank.begin() + 128);
    EXPECT_EQ(ask(0x8000, write).status, 0);
    EXPECT_EQ(ask(0x8001, {0x08, 0x00}).status, 0);
    EXPECT_EQ(ask(0x8001, {0x77, 0xC0}).status, 0);
    EXPECT_EQ(logger->counters().programWrites, (std::vector<uint16_t>{0x8840}));
    EXPECT_EQ(logger->counters().programReads, (std::vector<uint16_t>{0x0800, 0x77C0}));
}

}  // namespace
