// A damaged answer among several in flight: the link gives it up and the engine
// asks for it again at once, but only while every request out is a memory read,
// which the logger answers alike when asked twice.

#include <gtest/gtest.h>

#include "comm/DeviceCommand.h"
#include "comm/KermitInternal.h"
#include "readdata_support.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Events = std::vector<Event>;

// The fixture adds nothing to EngineFixture; SetUp and TearDown are called by hand inside the loop
// below.
class LinkRecovery : public EngineFixture {};

}  // namespace

TEST_F(LinkRecovery, DamagedAnswerGivenUpOnlyWhileReadsAreOut) {
    struct Case {
        const char* name;
        uint16_t first;
        Bytes payload;
        size_t answerLength;
        bool givenUp;
    };
    // The two cases that start with reads expect the damaged answer to be given up. A write or a
    // login in flight must instead be NAKed, since those must not run twice.
    const Case cases[] = {
        {"two block reads", DeviceCommand::UploadDataBlock, {0x00, 0x07}, 64, true},
        {"a program block and a data block", DeviceCommand::UploadProgramBlock, {0x00, 0x01}, 64, true},
        {"a write first", DeviceCommand::SetSitename, Bytes(16, 0x41), 0, false},
        {"a login first", DeviceCommand::LoginUserID, Bytes(8, 0x31), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is rerun for each case and TearDown at its end, and the far end's sequence, raw
        // bytes and messages are cleared, so the link statistics count only this case.
        SetUp();
        far.nextSeq = 0;
        far.raw.clear();
        far.messages.clear();
        sink.take();
        openModem();
        std::vector<std::pair<uint32_t, AnswerStatus>> fetched;
        sink.onEvent = [&](uint32_t code, uint32_t job) {
            if (code >= 0x8000) fetched.push_back({job, rd->FetchAnswer(job, nullptr)});
        };
        const JobNumber j0 = post(c.first, c.payload);
        const JobNumber j1 = post(DeviceCommand::UploadDataBlock, {0x00, 0x08});
        ps = PollJobsToSend;
        tick();
        flushLink();
        ASSERT_EQ(far.takeRequests().size(), 2u);

        // The answer for the first job is framed with the far end's current sequence number, and
        // one bit of byte 10 is flipped so the frame's check fails. The sequence still advances,
        // as if the frame had been sent intact.
        Bytes bad =
            linkFrame(far.nextSeq, 4,
                      answerTelegram(c.first, static_cast<uint16_t>(j0), 0, Bytes(c.answerLength, 0x11)));
        bad[10] ^= 0x01;
        far.nextSeq = static_cast<uint8_t>(far.nextSeq + 1);
        line.sendToHost(bad.data(), bad.size());
        // The second job's answer follows the damaged frame intact.
        answer(DeviceCommand::UploadDataBlock, static_cast<uint16_t>(j1), 0, Bytes(64, 0x22));
        ticks(3);
        flushLink();

        const KermitStats st = KermitGetStats(0);
        auto again = far.takeRequests();
        if (c.givenUp) {
            // When the answer is given up, skipped counts the frame and no NAK is sent. The engine
            // sends the first job again. The second job's answer waits until the first is
            // answered, and then both arrive in order.
            EXPECT_EQ(st.skipped, 1u);
            EXPECT_EQ(st.naksSent, 0u);
            ASSERT_EQ(again.size(), 1u) << "asked for again at once";
            EXPECT_EQ(again[0].job, j0);
            EXPECT_TRUE(fetched.empty()) << "the later answer waits for the earlier one";
            answer(c.first, static_cast<uint16_t>(j0), 0, Bytes(c.answerLength, 0x11));
            ticks(2);
            EXPECT_EQ(fetched,
                      (std::vector<std::pair<uint32_t, AnswerStatus>>{{j0, AnswerOk}, {j1, AnswerOk}}));
        } else {
            // When something other than reads is out, the link NAKs instead and nothing is
            // requested again, so neither answer is delivered.
            EXPECT_EQ(st.skipped, 0u);
            EXPECT_GE(st.naksSent, 1u);
            EXPECT_TRUE(again.empty()) << "nothing that could run twice goes out again";
            EXPECT_TRUE(fetched.empty());
        }
        TearDown();
    }
}
