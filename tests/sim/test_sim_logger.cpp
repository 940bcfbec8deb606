/*
 * Exercises the simulated logger end to end by typing link packets at it and reading back the
 * bytes it sends. The fixture builds a SimLogger on a SimClock, registers it as a timed object so
 * delayed answers, retransmissions, recording and reboots run when the clock advances, and
 * collects everything the logger outputs in wire. Requests go out through sendRequest with the
 * host's own link numbering and a rising job number. collect acknowledges each data packet the
 * logger sent and reassembles whole answers, and ask expects exactly one answer echoing the
 * request's code and job. Tests that replace the logger through make start the host numbering
 * again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestHost.h"
#include "comm/WindvaneTelegram.h"
#include "platform/EmulatedLine.h"
#include "sim/SimLogger.h"

using namespace tavrel;
using linktest::Answer;
using Bytes = std::vector<uint8_t>;

namespace {

// Packet types on the link; collect also uses 2 directly, for a data packet that is not the last
// of its message.
constexpr unsigned kLast = 4, kAck = 6, kNak = 7;

// Builds a fixed-width text field: s is copied into n zero bytes and cut at n, so text("ATH0", 16)
// is four characters followed by twelve zeros.
Bytes text(const std::string& s, size_t n) {
    Bytes b(n, 0);
    for (size_t i = 0; i < n && i < s.size(); ++i) b[i] = static_cast<uint8_t>(s[i]);
    return b;
}

// hostSeq is the sequence number of the host's next data packet and job the job number stamped
// into its next request; the logger answers with that job, which ask checks.
struct LoggerFixture : ::testing::Test {
    SimClock clock;
    std::unique_ptr<SimLogger> logger;
    Bytes wire;
    unsigned hostSeq = 0;
    uint16_t job = 0;

    LoggerFixture() {
        // Fixes the local time zone before the first logger exists, so the calendar fields of the
        // clock and period tests convert the same way on every machine; the 1 overwrites any TZ
        // already set.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        make({});
    }
    // The clock holds a raw pointer to the logger, and logger is destroyed before clock, so the
    // entry is removed first to leave the clock without a pointer to a freed object.
    ~LoggerFixture() override {
        if (logger) clock.removeTimed(logger.get());
    }
    // Replaces the logger with one built from cfg; the old one is unregistered before the
    // unique_ptr frees it. hostSeq goes back to 0 because a new logger's link expects numbering
    // from 0, while job keeps counting.
    void make(const SimLoggerConfig& cfg) {
        if (logger) clock.removeTimed(logger.get());
        logger = std::make_unique<SimLogger>(clock, cfg);
        logger->output = [this](const uint8_t* p, size_t n) { wire.insert(wire.end(), p, p + n); };
        clock.addTimed(logger.get());
        hostSeq = 0;
    }
    // Bytes arrive at the clock's current time, so anything the logger schedules from them is
    // relative to that time.
    void feed(const Bytes& b) { logger->onBytes(clock.nowMs(), b.data(), b.size()); }
    // Acknowledges the logger's data packets and returns the answers among them.
    std::vector<Answer> collect() {
        // Takes all output so far; the ACKs fed back below may make the logger send more, which
        // goes into wire again and is dropped at the end.
        auto packets = linktest::parse(wire);
        wire.clear();
        std::vector<Answer> answers;
        Bytes message;
        for (auto& p : packets) {
            // The logger's own ACK and NAK packets are skipped; each data packet is acknowledged
            // by its own sequence number and its payload appended until a final packet closes the
            // message.
            if (p.type != 2 && p.type != kLast) continue;
            feed(linktest::packet(p.seq, kAck));
            message.insert(message.end(), p.data.begin(), p.data.end());
            if (p.type == kLast) {
                answers.push_back(linktest::decodeAnswer(message));
                message.clear();
            }
        }
        wire.clear();  // nothing further is expected after an ACK
        return answers;
    }
    void sendRequest(uint16_t code, const Bytes& payload) {
        // Each request travels as a single final data packet carrying the current host sequence
        // number.
        feed(linktest::packet(hostSeq, kLast, linktest::request(code, job, payload)));
        // Sequence numbers run from 0 to 15 and wrap, so after 15 the next packet carries 0 again.
        hostSeq = (hostSeq + 1) & 15u;
        ++job;
    }
    std::vector<Answer> exchange(uint16_t code, const Bytes& payload = {}) {
        sendRequest(code, payload);
        return collect();
    }
    Answer ask(uint16_t code, const Bytes& payload = {}) {
        // Taken before exchange, which increments job while sending.
        const uint16_t expectedJob = job;
        auto answers = exchange(code, payload);
        EXPECT_EQ(answers.size(), 1u) << std::hex << code;
        // Gives back a placeholder rather than indexing an empty vector; the failed size check
        // above has already marked the test.
        if (answers.empty()) return Answer{0, 0, 0, 0xFF, {}};
        EXPECT_EQ(answers[0].code, code);
        EXPECT_EQ(answers[0].job, expectedJob);
        return answers[0];
    }
    // A password is only taken right after its user ID, so the two requests go in this order.
    // ASSERT inside this void helper only returns from the helper; the calling test carries on.
    void login(const std::string& user = "LodmXE0", const std::string& pw = "Brombeer") {
        ASSERT_EQ(ask(0x8011, text(user, 8)).status, 0);
        ASSERT_EQ(ask(0x8012, text(pw, 8)).status, 0);
    }
    void advance(int64_t ms) { clock.advance(ms); }
};

// The request column and answer data length of each device command, as the program's table has them.
struct Row {
    uint16_t code;
    size_t request;
    size_t answer;
};
// Rows run in command order on one logger, so each row sees the state the rows before it left,
// including the login.
const Row kTable[] = {
    {0x8000, 66, 0}, {0x8001, 2, 64}, {0x8002, 1, 0},  {0x8003, 0, 1},  {0x8003, 2, 1},  {0x8004, 0, 0},
    {0x8005, 0, 0},  {0x8006, 1, 2},  {0x8007, 1, 20}, {0x8008, 0, 2},  {0x8009, 0, 8},  {0x800A, 0, 6},
    {0x8010, 0, 0},  {0x8011, 8, 0},  {0x8012, 8, 0},  {0x8013, 9, 0},  {0x8014, 1, 8},  {0x8017, 9, 0},
    {0x8018, 1, 8},  {0x8020, 64, 0}, {0x8021, 0, 64}, {0x8022, 16, 0}, {0x8023, 0, 16}, {0x8024, 16, 0},
    {0x8025, 0, 16}, {0x8026, 33, 0}, {0x8027, 1, 32}, {0x8028, 16, 0}, {0x8029, 0, 16}, {0x802A, 6, 0},
    {0x802B, 0, 6},  {0x802C, 6, 0},  {0x802D, 0, 6},  {0x802E, 2, 0},  {0x802F, 0, 2},  {0x8030, 1, 0},
    {0x8031, 0, 1},  {0x8032, 8, 0},  {0x8033, 0, 8},  {0x8034, 8, 0},  {0x8035, 0, 8},  {0x8036, 2, 0},
    {0x8037, 0, 2},  {0x8038, 1, 0},  {0x8039, 0, 1},  {0x803A, 2, 0},  {0x803B, 0, 2},  {0x803C, 66, 0},
    {0x803D, 2, 64}, {0x803E, 4, 0},  {0x803F, 4, 4},  {0x803F, 0, 4},  {0x8040, 9, 0},  {0x8041, 1, 8},
    {0x8042, 0, 0},  {0x8043, 1, 16}, {0x8050, 0, 2},  {0x8051, 0, 16}, {0x8052, 0, 8},  {0x8053, 0, 16},
    {0x8054, 0, 16}, {0x8055, 16, 0}, {0x8056, 0, 2},  {0x8057, 0, 2},
};

// Returns a zero-filled payload of the row's request length; the listed codes get the index, text,
// time or telegram bytes their checks need, and every other code is sent all zeros.
Bytes validPayload(const Row& r) {
    Bytes p(r.request, 0);
    switch (r.code) {
        case 0x8000:
            p[0] = 0x08;
            break;  // program address 0x0800
        case 0x8006:
        case 0x8007:
            p[0] = 0x80;
            break;
        case 0x8011:
            p = text("LodmXE0", 8);
            break;
        case 0x8012:
            p = text("Brombeer", 8);
            break;
        case 0x8013:
        case 0x8014:
        case 0x8017:
        case 0x8018:
        case 0x8026:
        case 0x8027:
            p[0] = '1';
            break;
        case 0x802A:
        case 0x802C:
            p = {0, 30, 12, 17, 5, 27};
            break;
        case 0x8055: {  // the vane takes only a guarded telegram with its CRC
            const WindvaneTelegram t = BuildWindvaneSerialWrite(1234);
            p.assign(t.begin(), t.end());
            break;
        }
        default:
            break;
    }
    return p;
}

}  // namespace

TEST_F(LoggerFixture, GoldenGetSerialNumberExchange) {
    // Typed byte for byte without the linktest helpers, so framing and checksum are checked
    // against fixed bytes rather than against the same code that builds them.
    feed({0x21, 0x21, 0x28, 0x24, 0x00, 0x04, 0x80, 0x08, 0x00, 0x00, 0xA0});
    // ACK 0, then the answer: word 7, code 0x8008, job 0, status 0, serial 12345.
    EXPECT_EQ(wire,
              (Bytes{0x21, 0x21, 0x22, 0x26, 0x24,  //
                     0x21, 0x21, 0x2B, 0x24, 0x00, 0x07, 0x80, 0x08, 0x00, 0x00, 0x00, 0x30, 0x39, 0xA9}));
}

TEST_F(LoggerFixture, EveryCommandAnswersWithItsTableLength) {
    for (const Row& r : kTable) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "code 0x" << r.code << " request " << std::dec << r.request);
        // Logs in whenever a row before left the logger logged out, as 0x8010 and 0x8005 do.
        // 0x8012 is exempt: the row before it has just sent the user ID that a password must
        // follow, and a login in between would put its own pair first.
        if (!logger->loggedIn() && r.code != 0x8012) login();
        Answer a = ask(r.code, validPayload(r));
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.data.size(), r.answer);
        // The answer's length word counts five bytes besides the data, so a 64-byte answer carries
        // 69 and an empty one 5.
        EXPECT_EQ(a.word, r.answer + 5);
    }
}

TEST_F(LoggerFixture, UnknownCommandAndBadTelegrams) {
    login();
    // An unknown code is answered with status 5 and no data.
    Answer a = ask(0x8099);
    EXPECT_EQ(a.status, 5);
    EXPECT_TRUE(a.data.empty());
    // Length field that does not match the telegram.
    Bytes m = linktest::request(0x8008, 77);
    // The length field now disagrees with the telegram's real size; the logger still reads the job
    // number and answers with status 1.
    m[1] = 9;
    // hostSeq is stepped by hand here because the packet is built without sendRequest.
    feed(linktest::packet(hostSeq++, kLast, m));
    auto answers = collect();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 1);
    EXPECT_EQ(answers[0].job, 77);
    // Too short to carry a job number: nothing to answer.
    feed(linktest::packet(hostSeq++, kLast, {0x00, 0x02, 0x80}));
    EXPECT_TRUE(collect().empty());
    // Exactly one: the telegram with the wrong length was answered and is not counted as
    // malformed.
    EXPECT_EQ(logger->counters().malformed, 1u);
    // A request shorter than the command needs.
    EXPECT_EQ(ask(0x803D, {0x00}).status, 1);
}

// Steps run in order on one logger, each status depending on the login state the previous steps
// left: 0 accepted, 3 a refused user or password, 4 a command refused while locked. Some reads
// answer before any login.
TEST_F(LoggerFixture, LoginIsEnforced) {
    struct Step {
        const char* what;
        uint16_t code;
        Bytes payload;
        uint8_t status;
    };
    const Bytes user1 = text("LodmXE0", 8), pw1 = text("Brombeer", 8);
    const std::vector<Step> steps = {
        {"before login: a setting", 0x8029, {}, 4},
        {"before login: a block", 0x803D, {0x03, 0x80}, 4},
        {"before login: the serial number", 0x8008, {}, 0},
        {"before login: the firmware dialog", 0x8003, {}, 0},
        {"before login: firmware version", 0x8007, {0x80}, 0},
        {"password without user", 0x8012, pw1, 3},
        {"wrong user", 0x8011, text("nobody", 8), 3},
        {"right password after a wrong user", 0x8012, pw1, 3},
        {"still locked", 0x8029, {}, 4},
        {"right user", 0x8011, user1, 0},
        {"wrong password", 0x8012, text("Himbeere", 8), 3},
        {"locked after a wrong password", 0x8029, {}, 4},
        {"a password needs its user again", 0x8012, pw1, 3},
        {"right user again", 0x8011, user1, 0},
        {"right password", 0x8012, pw1, 0},
        {"unlocked", 0x8029, {}, 0},
        {"logout", 0x8010, {}, 0},
        {"locked after logout", 0x8029, {}, 4},
        {"service user", 0x8011, text("47250613", 8), 0},
        {"service password", 0x8012, text("72584420", 8), 0},
        {"unlocked by the service account", 0x8033, {}, 0},
        {"bye", 0x8005, {}, 0},
        {"locked after bye", 0x8029, {}, 4},
    };
    // Each step goes through ask, so besides its status every answer must also echo its code and
    // job.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(ask(s.code, s.payload).status, s.status);
    }
}

// With a second account configured, each password only matches the user ID sent just before it.
TEST_F(LoggerFixture, PasswordsPairWithTheirUserIds) {
    SimLoggerConfig cfg;
    cfg.userId2 = "second";
    cfg.password2 = "pw2";
    make(cfg);
    EXPECT_EQ(ask(0x8011, text("second", 8)).status, 0);
    EXPECT_EQ(ask(0x8012, text("Brombeer", 8)).status, 3);  // the first user's password
    EXPECT_EQ(ask(0x8011, text("second", 8)).status, 0);
    EXPECT_EQ(ask(0x8012, text("pw2", 8)).status, 0);
    // An empty user ID never logs in, even against an empty stored one.
    logger->state().userIds[0] = {};
    EXPECT_EQ(ask(0x8011, Bytes(8, 0)).status, 3);
}

// With requireLogin off, a read that is refused before login elsewhere (status 4) answers at once.
TEST_F(LoggerFixture, LoginCanBeSwitchedOff) {
    SimLoggerConfig cfg;
    cfg.requireLogin = false;
    make(cfg);
    EXPECT_EQ(ask(0x8029).status, 0);
}

// Each case writes through its set command and reads the same entry back through its get command,
// comparing the data byte for byte.
TEST_F(LoggerFixture, SettingsAreWrittenAndReadBack) {
    login();
    struct Case {
        const char* name;
        uint16_t set;
        Bytes setPayload;
        uint16_t get;
        Bytes getPayload;
        Bytes expected;
    };
    const Bytes phone = [] {
        Bytes p = text("0049301234567", 32);
        return p;
    }();
    // The first byte selects phone entry 2 and the 32-byte number follows; the read back by 0x8027
    // returns the number only.
    Bytes phoneSet{'2'};
    phoneSet.insert(phoneSet.end(), phone.begin(), phone.end());
    Bytes init(64);
    for (size_t i = 0; i < 64; ++i) init[i] = static_cast<uint8_t>('A' + i % 26);
    // The first byte selects alarm mask 5; the eight bytes after it are the mask, and that is what
    // 0x8041 returns.
    Bytes mask{5, 3, 9, 20, 30, 1, 2, 3, 4};
    const std::vector<Case> cases = {
        {"site name", 0x8028, text("Hill seven north", 16), 0x8029, {}, text("Hill seven north", 16)},
        {"user ID 2",
         0x8013,
         Bytes{'2', 'o', 'p', 'e', 'r', 'a', 't', 'o', 'r'},
         0x8014,
         {'2'},
         text("operator", 8)},
        {"password 1",
         0x8017,
         Bytes{'1', 's', 'e', 'c', 'r', 'e', 't', 0, 0},
         0x8018,
         {'1'},
         text("secret", 8)},
        {"init string", 0x8020, init, 0x8021, {}, init},
        {"dial string", 0x8022, text("ATX3DT", 16), 0x8023, {}, text("ATX3DT", 16)},
        {"hang-up string", 0x8024, text("ATH0", 16), 0x8025, {}, text("ATH0", 16)},
        {"phone number 2", 0x8026, phoneSet, 0x8027, {'2'}, phone},
        {"dial time", 0x802C, {0, 15, 6, 20, 1, 27}, 0x802D, {}, {0, 15, 6, 20, 1, 27}},
        {"modem mode", 0x802E, {0x41, 30}, 0x802F, {}, {0x41, 30}},
        {"repetition cycle", 0x8030, {7}, 0x8031, {}, {7}},
        {"windrun",
         0x8032,
         {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0, 0},
         0x8033,
         {},
         {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0, 0}},
        {"offset", 0x8034, {0x02, 0x7C, 0, 1, 0, 2, 0, 3}, 0x8035, {}, {0x02, 0x7C, 0, 1, 0, 2, 0, 3}},
        {"windvane types", 0x8036, {2, 1}, 0x8037, {}, {2, 1}},
        {"average time", 0x8038, {20}, 0x8039, {}, {20}},
        {"config byte, low byte first", 0x803A, {0x83, 0x1F}, 0x803B, {}, {0x83, 0x1F}},
        {"anemometer types", 0x803E, {0x02, 0, 0, 0}, 0x803F, {0, 0, 0, 0}, {0x02, 0, 0, 0}},
        {"alarm mask 5", 0x8040, mask, 0x8041, {5}, Bytes(mask.begin() + 1, mask.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.set, c.setPayload).status, 0);
        Answer a = ask(c.get, c.getPayload);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.data, c.expected);
    }
    // Values land where the other entries do not see them.
    EXPECT_EQ(ask(0x8014, {'1'}).data, text("LodmXE0", 8));
    EXPECT_EQ(ask(0x8041, {4}).data, (Bytes{4, 0, 32, 35, 0, 0, 0, 0}));  // default of Internal Battery
    // Windrun values are two bytes, high first: the second pair 0x07, 0xD0 is 2000, stored in
    // windrun[1].
    EXPECT_EQ(logger->state().windrun[1], 2000);
    // The config setting is sent low byte first, so 0x83 lands in configByte[0].
    EXPECT_EQ(logger->state().configByte[0], 0x83);
    // The mask after its index byte is {3, 9, 20, ...}, so entry 2 of mask 5 holds 20.
    EXPECT_EQ(logger->state().alarmMasks[5][2], 20);
}

TEST_F(LoggerFixture, IndexesOutsideTheirRangeAreRefused) {
    login();
    const std::vector<std::pair<uint16_t, Bytes>> cases = {
        {0x8014, {'3'}},
        {0x8018, {1}},
        {0x8027, {'0'}},
        {0x8041, {16}},
        {0x8043, {200}},
        {0x803D, {0x04, 0x00}},
        {0x803C, Bytes(66, 0xFF)},
        {0x8002, {2}},
        {0x8006, {0x83}},
        {0x802C, {0, 0, 0, 1, 13, 27}},
        {0x802A, {60, 0, 0, 1, 1, 27}},
    };
    // Each request has the length its command needs but an index, block, address or time field
    // outside its range, and each is refused with status 1.
    for (const auto& [code, payload] : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        EXPECT_EQ(ask(code, payload).status, 1);
    }
    // The refused bank switch (0x8002 with 2) left the selected bank at 0.
    EXPECT_EQ(logger->state().selectedBank, 0);
}

TEST_F(LoggerFixture, AlarmHistoryIsServedAndCleared) {
    login();
    // History entries are set directly in the state; 0x8043 with index 3 must return entry 3
    // unchanged.
    logger->state().alarmHistory[3] = {0x84, 7, 0, 0, 5, 4, 3, 2, 1, 27, 0, 0, 0, 0, 0, 0};
    Answer a = ask(0x8043, {3});
    EXPECT_EQ(a.data, Bytes(logger->state().alarmHistory[3].begin(), logger->state().alarmHistory[3].end()));
    // 0x8042 clears the history, so entry 3 reads back as sixteen zeros.
    EXPECT_EQ(ask(0x8042).status, 0);
    EXPECT_EQ(ask(0x8043, {3}).data, Bytes(16, 0));
}

TEST_F(LoggerFixture, ClockFollowsTheSimClockFromWhereItWasSet) {
    login();
    // 2027-01-15 09:00:00 CET is the simulated clock's start.
    EXPECT_EQ(ask(0x802B).data, (Bytes{0, 0, 9, 15, 1, 27}));
    // 17 May 2027 12:30:05 local summer time.
    EXPECT_EQ(ask(0x802A, {5, 30, 12, 17, 5, 27}).status, 0);
    EXPECT_EQ(logger->loggerTime(), 1810549805);
    // The logger clock runs on with the SimClock from the time it was set: ten seconds later the
    // seconds field has gone from 5 to 15.
    advance(10'000);
    EXPECT_EQ(ask(0x802B).data, (Bytes{15, 30, 12, 17, 5, 27}));
    // Year bytes of 50 and above are the 1900s.
    EXPECT_EQ(ask(0x802A, {0, 0, 0, 1, 1, 99}).status, 0);
    EXPECT_EQ(logger->loggerTime(), 915145200);
    EXPECT_EQ(ask(0x802B).data, (Bytes{0, 0, 0, 1, 1, 99}));
    // A refused time leaves the clock alone.
    EXPECT_EQ(ask(0x802A, {0, 0, 24, 1, 1, 27}).status, 1);
    EXPECT_EQ(logger->loggerTime(), 915145200);
}

TEST_F(LoggerFixture, DataBlocksComeFromAndGoToTheMemory) {
    login();
    uint8_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i * 3);
    // Writes a known pattern straight into the memory, bypassing the link, so the upload below can
    // be compared with it.
    logger->memory().writeBlock(900, block);
    // The block number is two bytes, high first: 0x03, 0x84 is 900.
    Answer a = ask(0x803D, {0x03, 0x84});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.data, Bytes(block, block + 64));
    // Block 896 is the running period header, as formatted.
    a = ask(0x803D, {0x03, 0x80});
    EXPECT_EQ(Bytes(a.data.begin(), a.data.end()),
              Bytes(logger->memory().data() + 0xE000, logger->memory().data() + 0xE040));

    Bytes down{0x00, 0x05};
    for (int i = 0; i < 64; ++i) down.push_back(static_cast<uint8_t>(0xF0 ^ i));
    EXPECT_EQ(ask(0x803C, down).status, 0);
    // The download wrote block 5, which starts at 5 × 64; its byte 1 is 0xF0 ^ 1 = 0xF1.
    EXPECT_EQ(logger->memory().byteAt(5 * 64 + 1), 0xF1);
    EXPECT_EQ(ask(0x803D, {0x00, 0x05}).data, Bytes(down.begin() + 2, down.end()));
    // Both lists record block numbers in request order: the uploads 900, 896, 5 and the single
    // download of 5.
    EXPECT_EQ(logger->counters().uploadedBlocks, (std::vector<uint16_t>{900, 896, 5}));
    EXPECT_EQ(logger->counters().downloadedBlocks, (std::vector<uint16_t>{5}));
    EXPECT_EQ(logger->counters().count(0x803D), 3u);
}

TEST_F(LoggerFixture, FormattedMemoryHasACurrentPeriod) {
    const SimLoggerMemory& m = logger->memory();
    // A freshly formatted memory writes from ring position 0 into period index 0, whose header is
    // block 1.
    EXPECT_EQ(m.ringPosition(), 0u);
    EXPECT_EQ(m.currentPeriodIndex(), 0);
    EXPECT_EQ(m.currentPeriodBlock(), 1u);
    EXPECT_EQ(m.byteAt(0xE0FE), 0x83);  // Konfig2
    EXPECT_EQ(m.byteAt(0xE0FF), 0x19);  // Konfig
    // Six bytes per record with the default channel configuration.
    EXPECT_EQ(logger->recordSize(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 0xE0E0), 7), "SIMSITE");
    EXPECT_EQ(m.wordAt(0xE0E8), 12345);
    EXPECT_EQ(m.wordAt(0xE200 + 0xE8), 12345);  // block 1 as well
    EXPECT_EQ(m.byteAt(0xE1FA), 10);            // interval in minutes
    // Start of the period: 15 January (20)27, 09:00.
    EXPECT_EQ(m.byteAt(0xE2EB), 15);
    EXPECT_EQ(m.byteAt(0xE2EC), 1);
    EXPECT_EQ(m.byteAt(0xE2ED), 27);
    EXPECT_EQ(m.byteAt(0xE2EE), 9);
}

TEST_F(LoggerFixture, RecordsFollowTheChannelConfiguration) {
    IntervalValues v;
    v.a1 = 300;  // 30.0 m/s: the ninth bit goes into the status byte
    v.a2 = 45;
    v.v1 = 7;
    v.t1 = -10;
    v.p1 = 163;
    v.flags = 0x80;
    // a1 = 300 is 0x12C: the low byte 0x2C goes first and its ninth bit sets 0x01 in the status
    // byte, which also holds the 0x80 flags, giving 0x81; t1 = -10 is written as the
    // two's-complement byte 0xF6.
    EXPECT_EQ(logger->buildRecord(v), (Bytes{0x2C, 45, 7, 0xF6, 163, 0x81}));

    SimLoggerConfig mxr;
    mxr.mxrRecords = true;
    make(mxr);
    // Without a status byte the vane byte carries the flags.
    EXPECT_EQ(logger->recordSize(), 3u);
    // With v1 = 7 and flags 0x80 the last byte is 0x87.
    EXPECT_EQ(logger->buildRecord(v), (Bytes{0x2C, 45, 0x87}));
}

TEST_F(LoggerFixture, RingWriterAdvancesAndWrapsAtTheRingEnd) {
    SimLoggerMemory& m = logger->memory();
    const Bytes r1{1, 2, 3, 4, 5, 6};
    // A record of the right size is written at the ring position, which moves on by six.
    EXPECT_TRUE(logger->appendRecord(r1));
    EXPECT_EQ(m.ringPosition(), 6u);
    EXPECT_EQ(Bytes(m.data(), m.data() + 6), r1);
    EXPECT_EQ(m.wordAt(0xE0D8), 1);  // nAverage of block 0
    EXPECT_EQ(m.wordAt(0xE2D8), 1);  // and of the current period
    // A record of any other size than recordSize is refused and leaves the position where it was.
    EXPECT_FALSE(logger->appendRecord({1, 2, 3}));
    EXPECT_EQ(m.ringPosition(), 6u);

    // Three bytes before the end of the 57,300-byte ring.
    m.setRingPosition(57297);
    // Three bytes fit before the ring end at 57300; the other three wrap to addresses 0 to 2,
    // leaving the position at 3.
    EXPECT_TRUE(logger->appendRecord({10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(m.byteAt(57297), 10);
    EXPECT_EQ(m.byteAt(57299), 12);
    EXPECT_EQ(m.byteAt(57300), 0);  // past the ring: untouched
    EXPECT_EQ(m.byteAt(0), 13);
    EXPECT_EQ(m.byteAt(2), 15);
    EXPECT_EQ(m.ringPosition(), 3u);
    // Position words as the program reads them: low at +0xF8, high at +0x1F8.
    EXPECT_EQ(m.byteAt(0xE0F8), 0);
    EXPECT_EQ(m.byteAt(0xE0F9), 3);
    EXPECT_EQ(m.wordAt(0xE1F8), 0);
}

TEST_F(LoggerFixture, NewPeriodStartsAtTheWritePosition) {
    SimLoggerMemory& m = logger->memory();
    // Five intervals of six bytes move the ring position to 30, where the new period must begin.
    for (int i = 0; i < 5; ++i) logger->appendInterval(SimLogger::patternValues(i));
    // The site name is changed before the new period so the header shows whether the period start
    // copies it.
    logger->state().siteName = fixedText<16>("NEWNAME");
    logger->startNewPeriod();
    EXPECT_EQ(m.currentPeriodIndex(), 1);
    EXPECT_EQ(m.currentPeriodBlock(), 2u);
    EXPECT_EQ(m.wordAt(0xE400 + 0xF8), 30);  // ring pointer of block 2
    EXPECT_EQ(m.wordAt(0xE200 + 0xF8), 0);   // the previous period keeps its start
    EXPECT_EQ(m.wordAt(0xE200 + 0xD8), 5);   // and its record count
    EXPECT_EQ(m.wordAt(0xE400 + 0xD8), 0);
    EXPECT_EQ(m.ringPosition(), 30u);
    EXPECT_EQ(m.byteAt(0xE0FB), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 0xE0E0), 7), "NEWNAME");
    // After the fourteenth period the index comes round to 0 again.
    for (int i = 0; i < 13; ++i) logger->startNewPeriod();
    EXPECT_EQ(m.currentPeriodIndex(), 0);
    EXPECT_EQ(m.currentPeriodBlock(), 1u);
}

TEST_F(LoggerFixture, RecordingAppendsOneRecordPerInterval) {
    // Records fall every 10 minutes, the formatted interval, counted from this start.
    logger->startRecording(clock.nowMs());
    advance(30 * 60'000 - 1);
    // Two records (12 bytes) just before 30 minutes; the third comes exactly at 30 minutes and
    // brings the position to 18.
    EXPECT_EQ(logger->memory().ringPosition(), 12u);
    advance(1);
    EXPECT_EQ(logger->memory().ringPosition(), 18u);
    logger->stopRecording();
    // After stopRecording an hour passes without a record, and the period's record count stays at
    // 3.
    advance(60 * 60'000);
    EXPECT_EQ(logger->memory().ringPosition(), 18u);
    EXPECT_EQ(logger->memory().wordAt(0xE2D8), 3);
}

TEST_F(LoggerFixture, NakMakesTheAnswerGoAgain) {
    sendRequest(0x8008, {});
    auto first = linktest::parse(wire);
    wire.clear();
    ASSERT_EQ(first.size(), 2u);
    const auto answer = first[1];
    ASSERT_EQ(answer.type, kLast);
    // A NAK naming the answer's own number makes the logger send that packet again with the same
    // data.
    feed(linktest::packet(answer.seq, kNak));
    auto again = linktest::parse(wire);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].seq, answer.seq);
    EXPECT_EQ(again[0].data, answer.data);
}

TEST_F(LoggerFixture, RepeatedRequestResetsTheLinkAndIsNotAnsweredAgain) {
    const Bytes pkt = linktest::packet(0, kLast, linktest::request(0x8008, 3));
    feed(pkt);
    auto first = linktest::parse(wire);
    wire.clear();
    ASSERT_EQ(first.size(), 2u);
    // The program went back with a packet the logger already took: a repeat is
    // out of sequence, so the channel resets and the answer in flight is lost.
    feed(pkt);
    EXPECT_TRUE(wire.empty());
    // The command counter is still 1: the repeated packet reset the link and was never run as a
    // request.
    EXPECT_EQ(logger->counters().count(0x8008), 1u);
    EXPECT_EQ(logger->link().expectedSequence(), 0u);
    EXPECT_EQ(logger->link().packetsQueued(), 0u);
    // The reset also emptied the send queue, so no retransmission timer brings the lost answer
    // back.
    advance(20000);
    EXPECT_TRUE(wire.empty());
}

TEST_F(LoggerFixture, UnacknowledgedAnswerIsSentAgainAfterItsTimeout) {
    sendRequest(0x8008, {});
    // The ACK and the answer are discarded unread; the answer is never acknowledged.
    wire.clear();
    // Four seconds without an ACK send the unacknowledged answer again.
    advance(4000);
    auto p = linktest::parse(wire);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kLast);
}

TEST_F(LoggerFixture, FaultsPerCommand) {
    login();
    // No answer at all: the request is acknowledged only.
    logger->setFault(0x8008, CommandFault::dropAnswer());
    sendRequest(0x8008, {});
    auto p = linktest::parse(wire);
    wire.clear();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].type, kAck);
    // A dropped answer still counts as an executed command.
    EXPECT_EQ(logger->counters().count(0x8008), 1u);

    // A device status of its own, with the value as read.
    logger->setFault(0x8029, CommandFault::withStatus(2));
    Answer a = ask(0x8029);
    EXPECT_EQ(a.status, 2);
    // The status fault only replaces the status byte; the data is still the stored site name.
    EXPECT_EQ(a.data, text("SIMSITE", 16));

    // A short answer.
    logger->setFault(0x8008, CommandFault::shortAnswer(1));
    a = ask(0x8008);
    EXPECT_EQ(a.status, 0);
    // shortAnswer(1) keeps only the first byte of the serial answer, and the length word follows
    // it: 1 + 5 = 6.
    EXPECT_EQ(a.data, Bytes{0x30});
    EXPECT_EQ(a.word, 6);

    // A late answer.
    logger->setFault(0x8008, CommandFault::delayed(500));
    sendRequest(0x8008, {});
    EXPECT_TRUE(collect().empty());
    // The answer of a 500 ms delay is still missing 1 ms early and comes at exactly 500 ms.
    advance(499);
    EXPECT_TRUE(collect().empty());
    advance(1);
    EXPECT_EQ(collect().size(), 1u);
    logger->clearFault(0x8008);

    // A refused and an ignored write keep the old value.
    logger->setFault(0x8028, CommandFault::refusedWrite());
    EXPECT_EQ(ask(0x8028, text("OTHER", 16)).status, 4);
    EXPECT_EQ(ask(0x8029).data, text("SIMSITE", 16));
    logger->setFault(0x8028, CommandFault::ignoredWrite());
    EXPECT_EQ(ask(0x8028, text("OTHER", 16)).status, 0);
    EXPECT_EQ(ask(0x8029).data, text("SIMSITE", 16));

    // A fault for the next request only.
    logger->setFault(0x8028, CommandFault::withStatus(6).times(1));
    EXPECT_EQ(ask(0x8028, text("OTHER", 16)).status, 6);
    EXPECT_EQ(ask(0x8028, text("OTHER", 16)).status, 0);
    EXPECT_EQ(ask(0x8029).data, text("OTHER", 16));
    // Four writes to 0x8028 were counted: the refused, the ignored, the one with status 6 and the
    // plain one.
    EXPECT_EQ(logger->counters().count(0x8028), 4u);
}

TEST_F(LoggerFixture, FirmwareGoesIntoTheOtherBankAndBootsFromIt) {
    // No login: the firmware dialog sends none.
    EXPECT_EQ(ask(0x8003).data, Bytes{0xA0});  // bank 1 runs and is selected; bank 2 corrupted
    EXPECT_EQ(ask(0x8006, {0x80}).data, (Bytes{0, 0}));
    Answer v = ask(0x8007, {0x00});
    EXPECT_EQ(Bytes(v.data.begin(), v.data.begin() + 11), text("ORVI-RC SIM", 11));
    EXPECT_EQ(Bytes(v.data.begin() + 16, v.data.end()), (Bytes{1, 30, 0, 0}));

    const auto image = SimLogger::makeFirmwareImage("NEWFW", {2, 0, 1, 0});
    // 480 blocks of 64 bytes fill the bank from 0x8800 with the whole image; each request is a
    // two-byte address, high first, and the block's bytes.
    for (unsigned n = 0; n < 480; ++n) {
        const unsigned addr = 0x8800 + n * 64;
        Bytes req{static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
        req.insert(req.end(), image.begin() + n * 64, image.begin() + n * 64 + 64);
        ASSERT_EQ(ask(0x8000, req).status, 0) << n;
    }
    EXPECT_EQ(ask(0x8006, {0x81}).data, (Bytes{0, 0}));
    // Address 0x8A00 is 0x200 = 512 bytes into the bank, so it reads image bytes 512 to 576.
    EXPECT_EQ(ask(0x8001, {0x8A, 0x00}).data, Bytes(image.begin() + 512, image.begin() + 576));
    EXPECT_EQ(ask(0x8002, {1}).status, 0);
    EXPECT_EQ(ask(0x8003).data, Bytes{0x81});
    EXPECT_EQ(ask(0x8004).status, 0);
    EXPECT_EQ(logger->counters().reboots, 0u);
    // The reboot requested by 0x8004 takes effect after 2000 ms, not at once.
    advance(2000);
    EXPECT_EQ(logger->counters().reboots, 1u);
    hostSeq = 0;  // the restart began the link numbering anew
    EXPECT_EQ(ask(0x8003).data, Bytes{0xC1});
    v = ask(0x8007, {0x00});
    EXPECT_EQ(Bytes(v.data.begin(), v.data.begin() + 5), text("NEWFW", 5));
    EXPECT_EQ(ask(0x8029).status, 4);  // the restart dropped any login

    // A damaged block makes the checksum non-zero and marks the bank.
    Bytes bad{0x88, 0x40};
    bad.insert(bad.end(), 64, 0x00);
    ASSERT_EQ(ask(0x8000, bad).status, 0);
    EXPECT_NE(ask(0x8006, {0x81}).data, (Bytes{0, 0}));
    EXPECT_EQ(ask(0x8003).data[0] & 0x20, 0x20);
}

TEST_F(LoggerFixture, ByeAndRebootAreReported) {
    int byes = 0, reboots = 0;
    // The bye callback fires as 0x8005 is answered; the reboot callback only when the 2000 ms
    // after 0x8004 have passed.
    logger->onBye = [&](int64_t) { ++byes; };
    logger->onReboot = [&](int64_t) { ++reboots; };
    EXPECT_EQ(ask(0x8005).status, 0);
    EXPECT_EQ(byes, 1);
    ask(0x8004);
    advance(1999);
    EXPECT_EQ(reboots, 0);
    advance(1);
    EXPECT_EQ(reboots, 1);
}

TEST_F(LoggerFixture, AnswersWaitForTheProcessingTime) {
    SimLoggerConfig cfg;
    // Answers are held back 30 ms after the request; the link ACK is not delayed.
    cfg.answerLatencyMs = 30;
    make(cfg);
    sendRequest(0x8008, {});
    auto p = linktest::parse(wire);
    wire.clear();
    ASSERT_EQ(p.size(), 1u);  // the ACK at once
    // The logger reports the held answer as its next timed event, so a clock knows when to run it.
    EXPECT_EQ(logger->nextEventMs(), clock.nowMs() + 30);
    advance(30);
    EXPECT_EQ(collect().size(), 1u);
}

TEST_F(LoggerFixture, SitsOnAnEmulatedLine) {
    EmulatedLine line(clock);
    // The line peer joins the logger to the line, which then carries the bytes between host and
    // logger in both directions.
    SimLoggerLinePeer peer(*logger, line);
    clock.removeTimed(logger.get());  // the line runs it now
    const Bytes request = {0x21, 0x21, 0x28, 0x24, 0x00, 0x04, 0x80, 0x08, 0x00, 0x00, 0xA0};
    const Bytes expected = {0x21, 0x21, 0x22, 0x26, 0x24, 0x21, 0x21, 0x2B, 0x24, 0x00,
                            0x07, 0x80, 0x08, 0x00, 0x00, 0x00, 0x30, 0x39, 0xA9};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each opening of the port starts the numbering again, so the very same
        // packet is a new request, not a repeat.
        DevError e;
        auto dev = line.openHost(e);
        ASSERT_TRUE(dev);
        ASSERT_EQ(dev->write(request.data(), request.size()), DevError::Ok);
        // Gives the line time to deliver the request and bring back the ACK and the answer before
        // the read.
        clock.advance(10);
        Bytes got(64);
        size_t n = 0;
        ASSERT_EQ(dev->read(got.data(), got.size(), n), DevError::Ok);
        got.resize(n);
        EXPECT_EQ(got, expected);
        // Acknowledge the answer before closing, so it is not sent again.
        const Bytes ack = linktest::packet(0, kAck);
        dev->write(ack.data(), ack.size());
        clock.advance(10);
    }
    // Both rounds ran the request, so the second opening was not taken as a repeat.
    EXPECT_EQ(logger->counters().count(0x8008), 2u);
}
