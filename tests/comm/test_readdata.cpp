// The engine's object, port modes, settings, job queue and command table.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "comm/DeviceCommand.h"
#include "comm/Iic.h"
#include "comm/KermitInternal.h"
#include "readdata_support.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

// ---- command table --------------------------------------------------------

TEST(DeviceCommandTable, SixtyFourCodesFiftySevenListed) {
    // Each code goes into a set, so a duplicate would leave fewer than 64 entries, while listed
    // adds up the rows flagged for the user-facing list.
    std::set<uint32_t> codes;
    size_t listed = 0;
    for (size_t i = 0; i < DeviceCommandCount; ++i) {
        const DeviceCommandInfo& row = DeviceCommandTable[i];
        if (i > 0) {
            // Each code must be greater than the one before it, so the table is strictly ascending
            // and holds no repeated code.
            EXPECT_LT(DeviceCommandTable[i - 1].code, row.code) << "table must stay sorted";
        }
        codes.insert(row.code);
        listed += row.listed;
        // The lookup must return the address of this very row, not another row that has the same
        // code.
        EXPECT_EQ(FindDeviceCommand(row.code), &row);
        // A row's fixed lengths must fit both the answer buffer and the largest payload a job can
        // carry.
        EXPECT_LE(row.answerLength, AnswerDataSize);
        EXPECT_LE(row.requestLength, JobPayloadMax);
    }
    // 64 distinct codes in all, and the listed flags must add up to exactly the number of rows in
    // the list.
    EXPECT_EQ(codes.size(), 64u);
    EXPECT_EQ(listed, DeviceCommandListRows);

    // Every listed row names a table entry of the same name; the unlisted seven carry identifiers.
    for (const OptionRow& row : DeviceCommandList) {
        // Each list entry's value is a command code, so the lookup must succeed and the table name
        // must match the list text character for character.
        const DeviceCommandInfo* info = FindDeviceCommand(row.value);
        ASSERT_NE(info, nullptr) << row.text;
        EXPECT_TRUE(info->listed);
        EXPECT_STREQ(info->name, row.text);
    }
    // These seven codes are in the table but flagged unlisted, which is the difference between 64
    // and the listed count.
    for (uint32_t code : {0x8009u, 0x800Au, 0x8040u, 0x8041u, 0x8053u, 0x8054u, 0x8055u}) {
        const DeviceCommandInfo* info = FindDeviceCommand(code);
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(info->listed);
    }
    // An unlisted row still gives its name when looked up by code.
    EXPECT_STREQ(DeviceCommandName(0x8041), "GetAlarmMask");
}

TEST(DeviceCommandTable, ListOrderAndLookups) {
    size_t i = 99;
    // FindTextIndex returns 1 on a hit and writes the position into i; the sentinel 99 would
    // remain if it did not. The next three entries are checked relative to that position, which
    // pins the list order.
    ASSERT_EQ(FindTextIndex("Get Windvane Type", DeviceCommandListRows, DeviceCommandList, i), 1);
    EXPECT_STREQ(DeviceCommandList[i + 1].text, "Set Anemometer Type");
    EXPECT_STREQ(DeviceCommandList[i + 2].text, "Get Anemometer Type");
    EXPECT_STREQ(DeviceCommandList[i + 3].text, "Set Average Time");
    EXPECT_STREQ(DeviceCommandList[0].text, "ReadData");
    EXPECT_STREQ(DeviceCommandList[DeviceCommandListRows - 1].text, "Get Pressure");
    // FindValueIndex searches by code instead of text, and 0x8008 lands on the serial number
    // entry.
    ASSERT_EQ(FindValueIndex(0x8008, DeviceCommandListRows, DeviceCommandList, i), 1);
    EXPECT_STREQ(DeviceCommandList[i].text, "Get Serial Number");

    // A code in a gap of the table (0x8015) or past its end (0x8058) gives nullptr, and its name
    // comes back as an empty string rather than null.
    EXPECT_EQ(FindDeviceCommand(0x8015), nullptr);
    EXPECT_EQ(FindDeviceCommand(0x8058), nullptr);
    EXPECT_STREQ(DeviceCommandName(0x8015), "");

    struct Case {
        uint32_t code;
        uint8_t answer;
        AnswerCopy copy;
    };
    // Each case pairs a code with its fixed answer length and copy mode. The Text rows, the block
    // notice at code 0 and 0x8000 with no copy all carry length 0.
    for (const Case& c : {Case{0x8001, 64, AnswerCopy::Bytes}, Case{0x8005, 0, AnswerCopy::Text},
                          Case{0x8010, 0, AnswerCopy::Text}, Case{0x8007, 20, AnswerCopy::Bytes},
                          Case{0x8027, 32, AnswerCopy::Bytes}, Case{0x803F, 4, AnswerCopy::Bytes},
                          Case{0x8043, 16, AnswerCopy::Bytes}, Case{0x0000, 0, AnswerCopy::BlockNotice},
                          Case{0x8000, 0, AnswerCopy::None}}) {
        const DeviceCommandInfo* info = FindDeviceCommand(c.code);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->answerLength, c.answer) << std::hex << c.code;
        EXPECT_EQ(info->copy, c.copy) << std::hex << c.code;
    }
}

// ---- answer status --------------------------------------------------------

TEST(AnswerStatusTable, DeviceStatusAndLength) {
    struct Case {
        uint32_t received;
        uint32_t expected;
        uint8_t device;
        AnswerStatus result;
    };
    // Traced from the cases: device status 0 gives 0 only when received equals 7 plus expected (9
    // for 2, 7 for 0), otherwise 5. Statuses 1 to 4 come back unchanged, 3 and 4 even at lengths 7
    // and 100. Any other device status gives 6 at the right length and 5 at a wrong one.
    const Case cases[] = {
        {9, 2, 0, 0},   // 7 + expected bytes
        {8, 2, 0, 5},   // one byte short
        {10, 2, 0, 5},  // one byte too many
        {9, 2, 1, 1},   {9, 2, 2, 2}, {9, 2, 4, 4},
        {7, 2, 3, 3},  // device refusals keep their status whatever the length
        {100, 2, 4, 4}, {9, 2, 5, 6}, {9, 2, 9, 6},
        {9, 2, 255, 6}, {7, 2, 9, 5},  // other device error with a wrong length
        {7, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The command code stays 0x8008 throughout, so only the lengths and the device status
        // vary.
        EXPECT_EQ(ReadData::AnswerStatus(c.received, c.expected, 0x8008, c.device), c.result)
            << c.received << "/" << c.expected << " device " << int(c.device);
    }
}

// ---- job table without a port ---------------------------------------------

class JobTable : public ::testing::Test {
  protected:
    RecordingSink sink;
    // The engine is built on the recording sink with no port opened, so these tests use the job
    // table alone.
    ReadData rd{&sink};
    // Timers are initialised before each test because sending a job starts an answer timer.
    void SetUp() override { KermitTimerInit(); }
    // The post must succeed. The returned number is the one the engine assigned, and 0xDEAD would
    // be left in place if it assigned none.
    JobNumber post(uint32_t code, const Bytes& payload = {}) {
        JobNumber job = 0xDEAD;
        EXPECT_EQ(rd.PostJob(code, static_cast<uint32_t>(payload.size()), job, payload.data()), 1);
        return job;
    }
    // Each round posts a job and fetches it at once, which frees its slot. The numbering therefore
    // advances without filling the table.
    void advanceTo(JobNumber n) {
        while (rd.jobCounter() != n) rd.FetchAnswer(post(0x8008), nullptr);
    }
    // A job must be ready to send, and the slot index it returns replaces the sentinel 99.
    size_t send() {
        size_t i = 99;
        EXPECT_EQ(rd.NextJobToSend(i), 1);
        return i;
    }
};

TEST_F(JobTable, TwelveSlotsThenRefused) {
    // Numbers start at 0 and go up by one per post until all twelve slots are taken.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(post(0x8008), static_cast<JobNumber>(i));
    JobNumber job = 0xDEAD;
    // The thirteenth post returns 0, leaves job untouched and does not advance the counter beyond
    // 12.
    EXPECT_EQ(rd.PostJob(0x8008, 0, job, nullptr), 0);
    EXPECT_EQ(job, 0xDEADu);
    EXPECT_EQ(rd.jobCounter(), 12u);
    EXPECT_EQ(rd.JobQueueEmpty(), 0);
    // A fetched slot is free again and is the one taken next.
    EXPECT_EQ(rd.FetchAnswer(5, nullptr), AnswerTimeout);
    EXPECT_EQ(post(0x8029), 12u);
    EXPECT_EQ(rd.jobSlot(5).jobNumber, 12u);
}

TEST_F(JobTable, PostedSlotAndPayload) {
    // Only the three given bytes are read; the rest of the request is zero.
    const uint8_t three[3] = {0xA1, 0xA2, 0xA3};
    JobNumber job = 0;
    ASSERT_EQ(rd.PostJob(0x8030, 3, job, three), 1);
    const JobSlot& s = rd.jobSlot(0);
    // Until it is sent, the job's command carries JobWaitingBit. It starts with status
    // AnswerTimeout, three tries and no timer.
    EXPECT_EQ(s.command(), 0x8030u | JobWaitingBit);
    EXPECT_EQ(s.status, AnswerTimeout);
    EXPECT_EQ(s.triesLeft, 3);
    EXPECT_EQ(s.payloadLength, 3u);
    EXPECT_EQ(s.timer, JobNoTimer);

    uint8_t out[66];
    std::memset(out, 0xEE, sizeof out);
    bool valid = true;
    // Even without an answer, the fetch writes all 66 bytes: the three request bytes and then
    // zeros, replacing the 0xEE fill. It also clears valid and frees the slot.
    EXPECT_EQ(rd.FetchAnswer(job, out, &valid), AnswerTimeout);
    EXPECT_FALSE(valid);
    Bytes expected(66, 0);
    expected[0] = 0xA1, expected[1] = 0xA2, expected[2] = 0xA3;
    EXPECT_EQ(Bytes(out, out + 66), expected);
    EXPECT_EQ(rd.JobQueueEmpty(), 1);

    // More than a request can carry is refused, as is a code that marks free slots.
    Bytes big(67, 1);
    // 67 bytes is one more than a request holds, 0xFFFF is the free-slot marker, and a length of 5
    // with a null pointer is refused too. None of these takes a slot.
    EXPECT_EQ(rd.PostJob(0x8000, 67, job, big.data()), 0);
    EXPECT_EQ(rd.PostJob(0xFFFF, 0, job, nullptr), 0);
    EXPECT_EQ(rd.PostJob(0x8000, 5, job, nullptr), 0);
    EXPECT_EQ(rd.JobQueueEmpty(), 1);
    Bytes full(66, 7);
    // Exactly 66 bytes, the full request size, is accepted.
    EXPECT_EQ(rd.PostJob(0x8000, 66, job, full.data()), 1);
}

TEST_F(JobTable, NumbersWrapAfterFFFE) {
    // Reaching 0xFFFE takes 65534 post-and-fetch rounds.
    advanceTo(0xFFFE);
    EXPECT_EQ(post(0x8008), 0xFFFEu);
    // After 0xFFFE the next number is 0, so 0xFFFF, the free-slot marker, is never assigned.
    EXPECT_EQ(post(0x8008), 0u);
    EXPECT_EQ(post(0x8008), 1u);
}

TEST_F(JobTable, FetchUnknownNumberGivesSeven) {
    post(0x8008);
    uint8_t out[66];
    std::memset(out, 0x5A, sizeof out);
    // Only job 0 exists, so job 3 gives AnswerNoJob, the 0x5A fill stays as it was and job 0 stays
    // queued.
    EXPECT_EQ(rd.FetchAnswer(3, out, nullptr), AnswerNoJob);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(rd.FetchAnswer(0xFFFF, nullptr), AnswerNoJob);  // the free-slot marker matches nothing
    EXPECT_EQ(rd.JobQueueEmpty(), 0);
}

TEST_F(JobTable, SentInPostingOrderAcrossTheWrap) {
    advanceTo(0xFFFD);
    // The numbers are 0xFFFD, 0xFFFE, 0 and 1. Sending follows posting order rather than numeric
    // order, so 0 and 1 go out after 0xFFFE.
    const JobNumber order[] = {post(0x8008), post(0x8029), post(0x8007), post(0x8021)};
    ASSERT_EQ(order[2], 0u);
    std::vector<JobNumber> sent;
    for (int i = 0; i < 4; ++i) sent.push_back(rd.jobSlot(send()).jobNumber);
    EXPECT_EQ(sent, std::vector<JobNumber>(std::begin(order), std::end(order)));
    size_t i = 0;
    // With all four sent, nothing is left to send and the call returns 0.
    EXPECT_EQ(rd.NextJobToSend(i), 0);

    // Job 0 was posted after 0xFFFE, so it is not in order while 0xFFFE is out.
    EXPECT_EQ(rd.JobsInOrder(0), 0);
    // 0xFFFD is the earliest sent job still out, so its answer is in order.
    EXPECT_EQ(rd.JobsInOrder(0xFFFD), 1);
    rd.FetchAnswer(0xFFFD, nullptr);
    rd.FetchAnswer(0xFFFE, nullptr);
    // Once 0xFFFD and 0xFFFE are fetched, job 0 is the earliest outstanding and may be answered.
    EXPECT_EQ(rd.JobsInOrder(0), 1);
}

TEST_F(JobTable, JobsInOrderWaitsForEarlierSentJob) {
    // Jobs 4 and 5 are posted here, and both are sent before the order is checked.
    advanceTo(4);
    post(0x8008);
    post(0x8008);
    send();
    send();
    // Job 5 must wait while job 4, sent before it, is still outstanding.
    EXPECT_EQ(rd.JobsInOrder(5), 0);
    EXPECT_EQ(rd.JobsInOrder(4), 1);
    rd.FetchAnswer(4, nullptr);
    EXPECT_EQ(rd.JobsInOrder(5), 1);
    // A job still waiting to be sent does not hold back an answer.
    post(0x8008);
    // Job 6 is posted but not sent, so job 5 stays in order.
    EXPECT_EQ(rd.JobsInOrder(5), 1);
}

TEST_F(JobTable, SendStartsAnswerTimer) {
    JobNumber job = post(0x8008);
    size_t i = send();
    const JobSlot& s = rd.jobSlot(i);
    // After sending, the slot is no longer waiting, and its timer has state 2 with a count of 100.
    // Once the job is fetched, the timer is in state 1.
    EXPECT_FALSE(s.waiting);
    EXPECT_EQ(KermitTimerState(s.timer), 2);
    EXPECT_EQ(KermitTimerCount(s.timer), 100);  // 10 s in poll ticks
    const KermitTimerId timer = s.timer;
    rd.FetchAnswer(job, nullptr);
    EXPECT_EQ(KermitTimerState(timer), 1) << "fetch stops the answer timer";
}

TEST_F(JobTable, StoredAnswerKeepsRequestAndValidity) {
    const Bytes request = {'S', 'I', 'T', 'E'};
    JobNumber job = post(0x8028, request);
    send();
    uint8_t data[64] = {0x11, 0x22};
    // StoreAnswer returns 1 for a number it holds and 0 for job+1, which was never posted.
    EXPECT_EQ(rd.StoreAnswer(job, AnswerOk, data), 1);
    EXPECT_EQ(rd.StoreAnswer(job + 1, AnswerOk, data), 0);
    // The request stays as posted for a resend.
    EXPECT_EQ(Bytes(rd.jobSlot(0).payload.begin(), rd.jobSlot(0).payload.begin() + 4), request);
    EXPECT_EQ(rd.jobSlot(0).status, AnswerOk);
    uint8_t out[66];
    bool valid = false;
    // For AnswerOk, valid is set and the stored answer bytes are copied out in place of the
    // request.
    EXPECT_EQ(rd.FetchAnswer(job, out, &valid), AnswerOk);
    EXPECT_TRUE(valid);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);

    job = post(0x8008);
    // This job is stored without being sent and with a null data pointer. The fetch reports
    // AnswerAccessDenied and clears valid.
    EXPECT_EQ(rd.StoreAnswer(job, AnswerAccessDenied, nullptr), 1);
    EXPECT_EQ(rd.FetchAnswer(job, out, &valid), AnswerAccessDenied);
    EXPECT_FALSE(valid);
}

TEST_F(JobTable, ClearStopsTimersAndAttachClears) {
    post(0x8008);
    KermitTimerId t = rd.jobSlot(send()).timer;
    post(0x8029);
    // Clearing frees every slot, marks it JobSlotFree and puts the sent job's timer in state 1.
    rd.ClearJobTable();
    EXPECT_EQ(rd.JobQueueEmpty(), 1);
    EXPECT_EQ(KermitTimerState(t), 1);
    EXPECT_EQ(rd.jobSlot(0).jobNumber, JobSlotFree);

    RecordingSink other;
    post(0x8008);
    // Jobs 0 and 1 were numbered before the clear and job 2 after it. AttachWindow swaps the
    // receiver and empties the table but leaves the counter at 3.
    rd.AttachWindow(&other);
    EXPECT_EQ(rd.receiver(), &other);
    EXPECT_EQ(rd.JobQueueEmpty(), 1);
    EXPECT_EQ(rd.jobCounter(), 3u) << "attaching keeps the numbering";
}

// ---- ports and settings ---------------------------------------------------

using PortModes = EngineFixture;

TEST_F(PortModes, DirectAndModemLineFormats) {
    // These settings go into the fixture's source before the open. In mode 1 they produce 19200
    // baud, no parity, DTR low and RTS high.
    com.s.port.baudIndex = 7;
    com.s.port.parity = 1;
    com.s.port.stopBits = 2;
    com.s.fileType = 5;
    ASSERT_EQ(rd->OpenPort(&sink, 1), V24_OK);
    EXPECT_TRUE(rd->directLink());
    EXPECT_EQ(rd->fileType(), 5);
    LineSettings s = line.settings();
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, 'N');
    EXPECT_EQ(s.stopBits2x, 2);
    EXPECT_FALSE(line.dtr());
    EXPECT_TRUE(line.rts());

    // With the same stored settings, mode 0 gives 38400 baud, even parity and stopBits2x 4, with
    // both DTR and RTS raised.
    ASSERT_EQ(rd->ReconfigurePort(0), V24_OK);
    EXPECT_FALSE(rd->directLink());
    s = line.settings();
    EXPECT_EQ(s.baud, 38400u);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_EQ(s.stopBits2x, 4);
    EXPECT_TRUE(line.dtr());
    EXPECT_TRUE(line.rts());

    // The link runs on channel 0 over COM4, as the engine opens it.
    KermitChannelView v = KermitInspect(0);
    // Channel 0 is expected with owner 0, state 3, window 12, 128-byte packets and a 4000 ms
    // timeout.
    EXPECT_EQ(v.owner, 0);
    EXPECT_EQ(v.state, 3);
    EXPECT_EQ(v.port, kPort);
    EXPECT_EQ(v.window, 12);
    EXPECT_EQ(v.packetSize, 128);
    EXPECT_EQ(v.timeoutMs, 4000u);
}

TEST_F(PortModes, OpenAndReconfigureRestartNumbersAndClearTable) {
    ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
    post(0x8008);
    post(0x8008);
    post(0x8008);
    // Unlike AttachWindow, reconfiguring empties the table and also restarts numbering at 0.
    EXPECT_EQ(rd->ReconfigurePort(1), V24_OK);
    EXPECT_EQ(rd->JobQueueEmpty(), 1);
    EXPECT_EQ(rd->jobCounter(), 0u);
    EXPECT_EQ(post(0x8008), 0u);
    EXPECT_EQ(post(0x8008), 1u);

    // Closing and then reopening with another sink also empties the table and restarts numbering,
    // and neither step journals anything.
    rd->ClosePort();
    RecordingSink other;
    EXPECT_EQ(rd->OpenPort(&other, 0), V24_OK);
    EXPECT_EQ(rd->receiver(), &other);
    EXPECT_EQ(rd->JobQueueEmpty(), 1);
    EXPECT_EQ(post(0x8008), 0u);
    EXPECT_TRUE(journal().empty());
}

TEST_F(PortModes, OpenFailureJournalsAndReturnsResult) {
    com.s.port.portNumber = 11;
    // Port number 11 fails with V24_NOT_AVAILABLE, and two journal lines are written in this
    // order.
    EXPECT_EQ(rd->OpenPort(&sink, 0), V24_NOT_AVAILABLE);
    EXPECT_EQ(journal(), (std::vector<std::string>{"Can not open COM!!!", "Can not set COM status!!!"}));
    // The lines are marked absent even so.
    EXPECT_EQ(rd->lineStatusBefore()[LS_CTS], 1);
    EXPECT_EQ(rd->lineStatusBefore()[LS_DSR], 1);
    EXPECT_EQ(rd->lineStatusBefore()[LS_DCD], 1);
}

TEST_F(PortModes, ClosePortReleasesPortAndLink) {
    ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
    rd->ClosePort();
    // After closing, the host line is shut and channel 0 has owner -1.
    EXPECT_FALSE(line.hostOpen());
    EXPECT_EQ(KermitInspect(0).owner, -1);
    // Closed already: nothing to close, nothing to journal.
    rd->ClosePort();
    EXPECT_TRUE(journal().empty());
}

// The view closes before it opens, at start too: a port never opened is not closed.
TEST_F(PortModes, ClosingAPortNeverOpenedJournalsNothing) {
    // This engine has no sink at first. It takes its settings from com and is closed before its
    // first open.
    ReadData fresh;
    fresh.SetComSettingsSource(&com);
    fresh.ReadComSettings();
    fresh.ClosePort();
    ASSERT_EQ(fresh.OpenPort(&sink, 0), V24_OK);
    fresh.ClosePort();
    EXPECT_FALSE(line.hostOpen());
    EXPECT_TRUE(journal().empty());
}

TEST(ComSettingsFile, KeysWithDefaults) {
    char tmpl[] = "/tmp/tavrel-comini-XXXXXX";
    // mkdtemp creates a directory with a unique name. The ini content uses CRLF line ends.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path dir = tmpl;
    std::filesystem::path ini = dir / "Tavrel.ini";
    {
        std::ofstream out(ini);
        // [View] also has PortNumber=9, but the port number must come from [COM]. Protocol is read
        // into flow.
        out << "[View]\r\nPortNumber=9\r\n[COM]\r\nPortNumber=3\r\nBaudrate=8\r\nParity=2\r\nProtocol=1\r\n"
               "FileType=6\r\n";
    }
    IniComSettings source(ini.string());
    ComSettings s = source.readCom();
    EXPECT_EQ(s.port.portNumber, 3);
    EXPECT_EQ(s.port.baudIndex, 8u);
    EXPECT_EQ(s.port.parity, 2);
    EXPECT_EQ(s.port.flow, 1);
    // DataBits and StopBits are absent from the file, so they keep their defaults of 4 and 0.
    EXPECT_EQ(s.port.dataBits, 4);  // missing keys keep their defaults
    EXPECT_EQ(s.port.stopBits, 0);
    EXPECT_EQ(s.fileType, 6);

    // A file that does not exist gives every default: port 1, baud index 5, data bits 4, parity
    // and flow 0, file type 15.
    IniComSettings missing((dir / "none.ini").string());
    ComSettings d = missing.readCom();
    EXPECT_EQ(d.port.portNumber, 1);
    EXPECT_EQ(d.port.baudIndex, 5u);
    EXPECT_EQ(d.port.dataBits, 4);
    EXPECT_EQ(d.port.parity, 0);
    EXPECT_EQ(d.port.flow, 0);
    EXPECT_EQ(d.fileType, 15);

    // Without a source the engine takes the defaults.
    ReadData rd;
    rd.ReadComSettings();
    EXPECT_EQ(rd.portSettings().portNumber, 1);
    EXPECT_EQ(rd.portSettings().baudIndex, 5u);
    EXPECT_EQ(rd.fileType(), 15);
    // The temporary directory and its ini file are removed at the end.
    std::filesystem::remove_all(dir);
}

}  // namespace
