// Answers that must never reach a handler as the answer of a job: a code the
// job did not ask, and a message that never ends. Both through the emulated
// line, with the far end speaking the link protocol from the wire format.

#include <gtest/gtest.h>

#include <algorithm>

#include "comm/DeviceCommand.h"
#include "comm/KermitInternal.h"
#include "readdata_support.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Events = std::vector<Event>;

size_t countOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

class AnswerMatching : public EngineFixture {
  protected:
    // A handler that fetches whatever it is told about.
    std::vector<std::pair<uint32_t, AnswerStatus>> fetched;
    void fetchEverything() {
        sink.onEvent = [this](uint32_t code, uint32_t job) {
            if (code >= 0x8000) fetched.push_back({code, rd->FetchAnswer(job, nullptr)});
        };
    }
    void sendRaw(const Bytes& wire) { line.sendToHost(wire.data(), wire.size()); }
};

}  // namespace

// A damaged or stale "Get Active Bank" answer (job 0, status 0, one byte) while
// job 0 is "Get Serial Number": its handler would go on to "Boot".
TEST_F(AnswerMatching, ReproducerNeverReachesTheJobsHandler) {
    openModem();
    fetchEverything();
    const JobNumber job = post(DeviceCommand::GetSerialNumber);
    ASSERT_EQ(job, 0u);
    ps = PollJobsToSend;
    tick();
    flushLink();
    ASSERT_EQ(far.takeRequests().size(), 1u);

    const Bytes reproducer = {0x21, 0x21, 0x2A, 0x24, 0x00, 0x00, 0x80, 0x03, 0x00, 0x00, 0x00, 0x00, 0xAD};
    sendRaw(reproducer);
    far.nextSeq = 1;
    ticks(3);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(rd->jobSlot(0).busy());
    EXPECT_EQ(countOf(journal(), "Answer to another command!!!"), 1u);

    // The job's own answer still gets through.
    answer(DeviceCommand::GetSerialNumber, 0, 0, {0x30, 0x39});
    ticks(3);
    EXPECT_EQ(sink.take(), (Events{{DeviceCommand::GetSerialNumber, 0}}));
    EXPECT_EQ(fetched, (std::vector<std::pair<uint32_t, AnswerStatus>>{{DeviceCommand::GetSerialNumber, 0}}));
}

TEST_F(AnswerMatching, MismatchedCodesAreDroppedAndJournaledOncePerKind) {
    struct Case {
        const char* name;
        uint16_t asked;
        Bytes payload;
        uint16_t answered;
        size_t answerLength;
    };
    const Case cases[] = {
        {"Get Serial Number answered as Get Active Bank", 0x8008, {}, 0x8003, 1},
        {"Get Serial Number answered as Get Dial Time", 0x8008, {}, 0x802D, 6},
        {"Download Program Block answered as Get Firmware Checksum", 0x8000, Bytes(66, 0), 0x8006, 2},
        {"Upload Data Block answered as Upload Program Block", 0x803D, {0x03, 0x80}, 0x8001, 64},
        {"Logout answered as Bye", 0x8010, {}, 0x8005, 0},
        {"Set Active Bank answered as Boot", 0x8002, {1}, 0x8004, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetched.clear();
        rd->ClosePort();
        far.nextSeq = 0;  // the port opens again, and with it the link's numbering
        far.messages.clear();
        openModem();
        fetchEverything();
        const JobNumber job = post(c.asked, c.payload);
        ps = PollJobsToSend;
        tick();
        flushLink();
        ASSERT_EQ(far.takeRequests().size(), 1u);
        // Twice: one journal entry for the kind.
        answer(c.answered, static_cast<uint16_t>(job), 0, Bytes(c.answerLength, 0x5A));
        answer(c.answered, static_cast<uint16_t>(job), 0, Bytes(c.answerLength, 0x5A));
        ticks(3);
        EXPECT_TRUE(sink.events.empty());
        EXPECT_TRUE(fetched.empty());
        EXPECT_EQ(countOf(journal(), "Answer to another command!!!"), 1u);
        const DeviceCommandInfo* info = FindDeviceCommand(c.asked);
        ASSERT_NE(info, nullptr);
        answer(c.asked, static_cast<uint16_t>(job), 0, Bytes(info->answerLength, 0x11));
        ticks(3);
        EXPECT_EQ(sink.take(), (Events{{c.asked, job}}));
    }
}

// Pieces that never end in a last piece: the link keeps at most a telegram's
// worth with margin, drops the rest and says so once; the next message is fine.
TEST_F(AnswerMatching, EndlessMessageIsCappedAndDropped) {
    openModem();
    fetchEverything();
    const JobNumber job = post(DeviceCommand::GetSerialNumber);
    ps = PollJobsToSend;
    tick();
    flushLink();
    ASSERT_EQ(far.takeRequests().size(), 1u);

    uint32_t largestQueue = 0;
    for (int i = 0; i < 40; ++i) {
        // Looks like an answer to job 0 at the front, so a join would be taken for one.
        Bytes piece = i == 0 ? answerTelegram(0x8008, 0, 0, {0x30, 0x39}) : Bytes(100, 0x41);
        piece.resize(100, 0x41);
        sendRaw(linkFrame(far.nextSeq, 2, piece));
        far.nextSeq = static_cast<uint8_t>((far.nextSeq + 1) % 16);
        tick();
        largestQueue = std::max(largestQueue, KermitInspect(0).rb);
    }
    sendRaw(linkFrame(far.nextSeq, 4, Bytes(10, 0x41)));
    far.nextSeq = static_cast<uint8_t>((far.nextSeq + 1) % 16);
    ticks(3);
    EXPECT_LE(largestQueue, LinkMessageMax);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(countOf(journal(), "Message too long!!!"), 1u);
    EXPECT_EQ(KermitInspect(0).rxQueued, 0u);

    answer(DeviceCommand::GetSerialNumber, static_cast<uint16_t>(job), 0, {0x30, 0x39});
    ticks(3);
    EXPECT_EQ(sink.take(), (Events{{DeviceCommand::GetSerialNumber, job}}));
}

// Two errors in one packet can cancel in the exclusive-or check. Once the line
// shows damage on answer after answer, a memory block is reported only when
// two readings agree; a clean line reads it once.
TEST_F(AnswerMatching, BlockReadingsMustAgreeOnADamagedLine) {
    openModem();
    fetchEverything();
    std::vector<Bytes> data;
    sink.onEvent = [&](uint32_t code, uint32_t job) {
        if (code < 0x8000) return;
        uint8_t out[66] = {};
        fetched.push_back({code, rd->FetchAnswer(job, out)});
        data.emplace_back(out, out + 64);
    };
    auto damagedFrame = [&] {
        Bytes bad = linkFrame(far.nextSeq, 4, answerTelegram(0x803D, 0, 0, Bytes(64, 0)));
        bad[10] ^= 0x01;  // NAKed; the next packet keeps its number
        sendRaw(bad);
    };
    auto readBlock = [&](const Bytes& first, bool damage) {
        const JobNumber job = post(DeviceCommand::UploadDataBlock, {0x00, 0x07});
        ps = PollJobsToSend;
        tick();
        flushLink();
        EXPECT_EQ(far.takeRequests().size(), 1u);
        if (damage) damagedFrame();
        answer(DeviceCommand::UploadDataBlock, static_cast<uint16_t>(job), 0, first);
        ticks(2);
        flushLink();
        return job;
    };

    // Clean: one reading is enough.
    readBlock(Bytes(64, 0x11), false);
    EXPECT_EQ(fetched.size(), 1u);
    // Damage around answer after answer: from the second on, readings must agree.
    readBlock(Bytes(64, 0x22), true);
    ASSERT_EQ(fetched.size(), 2u);
    fetched.clear();
    data.clear();
    const JobNumber job = readBlock(Bytes(64, 0x33), true);
    EXPECT_TRUE(fetched.empty());
    auto again = far.takeRequests();
    ASSERT_EQ(again.size(), 1u) << "the same request goes out again";
    EXPECT_EQ(again[0].job, job);
    EXPECT_EQ(again[0].payload, (Bytes{0x00, 0x07}));
    // A second reading that differs is not taken either; two that agree are.
    answer(DeviceCommand::UploadDataBlock, static_cast<uint16_t>(job), 0, Bytes(64, 0x34));
    ticks(2);
    flushLink();
    EXPECT_TRUE(fetched.empty());
    EXPECT_EQ(far.takeRequests().size(), 1u);
    answer(DeviceCommand::UploadDataBlock, static_cast<uint16_t>(job), 0, Bytes(64, 0x34));
    ticks(2);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].second, AnswerOk);
    EXPECT_EQ(data[0], Bytes(64, 0x34));
}
