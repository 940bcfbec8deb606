// The configuration steps of the connection chain against the emulated modem
// and logger: in line, differing, sticky and refused values for every step,
// the logger clock's window, sites met for the first time, the logger-side
// copies of the credentials, and the hand-over to the data read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "comm/DeviceCommand.h"
#include "monitor/RecordMerge.h"
#include "monitor/SequencerFixture.h"
#include "platform/AtomicFile.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;
using L = SiteRecordLayout;

// Fixture with one region, one site and one emulated logger set to match the record. Each test
// therefore starts from a chain with nothing to write, then makes the logger differ or injects a
// fault and runs one connection.
class SyncTest : public SequencerFixture {
  protected:
    uint32_t region = 0;
    uint32_t site = 0;
    // Points at a logger owned by the fixture. The new-site test moves it and `site` to another
    // logger, so later `connectAndRun` calls serve that one.
    SimLogger* logger = nullptr;

    void SetUp() override {
        SequencerFixture::SetUp();
        // The Phonenumber step compares logger slot 0 with this number, and `matchLogger` copies
        // it there. It must therefore be set before `matchLogger` runs.
        settings.DialNumber = "5550999";
        region = addRegion("North");
        site = addSite(region, 4711, "5550001");
        logger = &addLogger("5550001", 4711);
        // Without this the emulated logger keeps its own defaults, and the first connection would
        // write values to it.
        matchLogger();
    }

    // The logger holds exactly what the record asks for.
    void matchLogger() {
        // Writes straight into the emulated state, so no request is counted and nothing shows in
        // the request log.
        SimLoggerState& s = logger->state();
        ConstSiteRecordRef r = rec(site);
        // Copies 16 raw bytes of the name field, padding included, because the Sitename step
        // compares these bytes with `memcmp`, not trimmed text.
        std::copy_n(r.data() + L::Name.offset, 16, s.siteName.begin());
        for (unsigned i = 0; i < 2; ++i) {
            s.userIds[i] = fixedText<8>(r.userId(i));
            s.passwords[i] = fixedText<8>(r.password(i));
        }
        // The logger has one 64-byte init string while the record has two. The new-site test shows
        // init string 2 starting at byte 16, so all 64 bytes from InitString1 are copied.
        std::copy_n(r.data() + L::InitString1.offset, 64, s.initString.begin());
        std::copy_n(r.data() + L::DialString.offset, 16, s.dialString.begin());
        std::copy_n(r.data() + L::HangupString.offset, 16, s.hangupString.begin());
        // Slot 0 gets the PC's own dial number from the settings and slot 1 gets the site's SMS
        // centre, so the one step compares against two different sources.
        s.phoneNumbers[0] = fixedText<32>(settings.DialNumber);
        s.phoneNumbers[1] = fixedText<32>(r.smsCentre());
        // Zero offset makes the emulated clock read the test clock, well inside the 30-second
        // window the clock step accepts.
        s.clockOffsetSeconds = 0;
        s.modemMode = r.wantedModemMode();
        s.standbyTime = r.wantedStandbyTime();
        // Not taken from the record: the Repetition Cycle case checks for 5, and a new site has 5
        // written.
        s.repetitionCycle = 5;
        for (unsigned i = 0; i < 4; ++i) s.windrun[i] = r.windrun(i), s.offset[i] = r.offset(i);
        s.windvaneTypes = {r.windvaneType(0), r.windvaneType(1)};
        s.averageTime = r.averageTime();
        s.configByte = {r.data()[L::ConfigByte], r.data()[L::ConfigByte + 1]};
        // Logger mask indices 0 to 15 correspond to record entries 2 to 17. For example, logger
        // index 4 is record entry 6.
        for (unsigned i = 0; i < 16; ++i) s.alarmMasks[i] = rec(site).alarmMask(i + 2).bytes;
    }

    // One connection of the site to its end. The data read that follows the
    // configuration is cut short: its first block request ends the connection.
    void connectAndRun() {
        // Clearing the counters makes `count` and `requestCodes` cover only this connection. The
        // site log is not cleared, so callers compare line counts before and after.
        logger->clearCounters();
        select(site);
        CmConnectSite(*seq);
        // The link must be up straight after `CmConnectSite`, or there is nothing to tick through.
        ASSERT_EQ(seq->link.LinkState, LinkUp);
        // Stops at whichever comes first: the link back to idle (the chain ended by itself, as
        // after an error), a Logout, or the first data block request (the hand-over).
        ASSERT_TRUE(tickUntil([&] {
            return seq->link.LinkState == LinkIdle || logger->counters().count(DC::Logout) > 0 ||
                   logger->counters().count(DC::UploadDataBlock) > 0;
        }));
        // The link is cut by hand only when the chain reached the data read without logging out.
        // An idle link or a sent Logout finishes by itself.
        if (seq->link.LinkState != LinkIdle && logger->counters().count(DC::Logout) == 0)
            CmDisconnectSite(*seq);
        // The sequencer runs to its end before five more ticks, so the record, alarms and logs are
        // final when the caller checks them.
        ASSERT_TRUE(runToEnd());
        ticks(5);
    }

    // Counts only the current connection, since `connectAndRun` clears the counters first.
    uint64_t count(uint16_t code) const { return logger->counters().count(code); }
    size_t logLines(const std::string& text) {
        const std::vector<std::string> log = siteLog(site);
        return static_cast<size_t>(std::count(log.begin(), log.end(), text));
    }
    // The request that followed the last "Get Config Byte" (0 when none did).
    uint16_t afterConfigByte() const {
        // Searches from the end. With codes {…, Get Config Byte, Upload Data Block}, `it` is
        // `rbegin() + 1` and `it - 1` is the Upload Data Block that followed.
        const std::vector<uint16_t> codes = requestCodes(*logger);
        auto it = std::find(codes.rbegin(), codes.rend(), uint16_t{DC::GetConfigByte});
        // When Get Config Byte is the very last request, `it` equals `rbegin()`; nothing followed,
        // and 0 is returned.
        if (it == codes.rend() || it == codes.rbegin()) return 0;
        return *(it - 1);
    }
    bool communicationActive() {
        // This entry is what the Connection and Verify errors in these tests leave active, so it
        // stays inactive only when no step failed.
        return rec(site).alarmEntry(static_cast<unsigned>(AlarmSource::Communication)).active();
    }
    // The chain passed every step and handed over to the data read.
    void expectHandedToDataRead() {
        // Get Config Byte is the last configuration step. The request after it shows where the
        // chain went: either the data read's first block request or a Logout counts as a
        // hand-over.
        const uint16_t next = afterConfigByte();
        EXPECT_TRUE(next == DC::UploadDataBlock || next == DC::Logout) << std::hex << next;
        EXPECT_FALSE(communicationActive());
    }
};

// Every request of a chain in line, in order, with the index of the multi-value steps.
TEST_F(SyncTest, LoggerInLineGetsEveryReadAndNoWrite) {
    // A stale name that the read must replace shows the firmware is read even when the logger is
    // in line.
    rec(site).setFirmwareName("stale");
    AlarmEntry old;
    old.bytes[0] = 0x84;
    old.bytes[1] = 9;
    // This Door entry differs from logger history index 2, which the record's Door entry must
    // equal after the read.
    rec(site).storeAlarmEntry(static_cast<unsigned>(AlarmSource::Door), old);
    logger->state().alarmHistory[2] = {0x02, 3, 0, 0, 1, 2, 3, 4, 5, 26, 6, 7, 8, 9, 10, 26};
    // The wanted mode differs from the mode in effect, while the logger already holds the wanted
    // one. No write follows, yet the mode in effect must become 0x41.
    rec(site).setWantedModemMode(0x41);
    rec(site).setModemModeInEffect(0x01);
    // Matches again, because `SetUp` matched the logger before these record changes.
    matchLogger();

    connectAndRun();

    // The chain's order; Get UserID, Get Password and Get Phonenumber each appear twice, once per
    // index.
    std::vector<uint16_t> expected = {DC::GetSerialNumber, DC::LoginUserID,        DC::LoginPassword,
                                      DC::GetSitename,     DC::GetFirmwareVersion, DC::GetUserID,
                                      DC::GetUserID,       DC::GetPassword,        DC::GetPassword,
                                      DC::GetInitstring,   DC::GetDialstring,      DC::GetHangupstring,
                                      DC::GetPhonenumber,  DC::GetPhonenumber,     DC::GetActualTime,
                                      DC::GetModemmode,    DC::GetRepetitionCycle, DC::GetWindrun,
                                      DC::GetOffset,       DC::GetWindvaneType,    DC::GetAverageTime};
    expected.insert(expected.end(), 16, DC::GetAlarmMask);
    expected.insert(expected.end(), 16, DC::GetAlarmHistory);
    expected.push_back(DC::GetConfigByte);
    std::vector<uint16_t> codes = requestCodes(*logger);
    // Strictly greater, because at least one request has to follow the chain.
    ASSERT_GT(codes.size(), expected.size());
    EXPECT_EQ(std::vector<uint16_t>(codes.begin(), codes.begin() + expected.size()), expected);
    expectHandedToDataRead();

    // Index payloads: "1" then "2", logger indices 0 to 15.
    std::vector<Bytes> users, masks, history;
    // Keeps each index request's payload in the order it was sent.
    for (const SimLoggerRequest& r : logger->counters().log) {
        if (r.code == DC::GetUserID) users.push_back(r.payload);
        if (r.code == DC::GetAlarmMask) masks.push_back(r.payload);
        if (r.code == DC::GetAlarmHistory) history.push_back(r.payload);
    }
    // User indices travel as the characters '1' and '2', while the mask and history indices travel
    // as binary 0 to 15.
    EXPECT_EQ(users, (std::vector<Bytes>{{'1'}, {'2'}}));
    ASSERT_EQ(masks.size(), 16u);
    ASSERT_EQ(history.size(), 16u);
    for (uint8_t i = 0; i < 16; ++i) {
        EXPECT_EQ(masks[i], Bytes{i});
        EXPECT_EQ(history[i], Bytes{i});
    }
    EXPECT_EQ(lastPayload(*logger, DC::GetFirmwareVersion), Bytes{0});

    // Nothing differed, so no step may have logged a write.
    for (const std::string& line : siteLog(site))
        EXPECT_EQ(line.find("Configuration updated"), std::string::npos) << line;
    // Read in every mode: the firmware and the alarm history, raise counts included.
    EXPECT_EQ(rec(site).firmwareName(), "ORVI-RC SIM");
    EXPECT_EQ(rec(site).firmwareVersion(), (std::array<uint8_t, 4>{1, 30, 0, 0}));
    EXPECT_EQ(rec(site).alarmEntry(static_cast<unsigned>(AlarmSource::Door)).bytes,
              logger->state().alarmHistory[2]);
    // Taking the history marks the record as having unread data even with no active entry.
    EXPECT_TRUE(rec(site).unreadData());
    EXPECT_EQ(rec(site).alarmLevel(), 0) << "no active entry";
    // The modem mode the logger confirmed is the one in effect.
    EXPECT_EQ(rec(site).modemModeInEffect(), 0x41);
    // Both multi-value steps put their own status text on the display.
    EXPECT_TRUE(display.showed("Get Alarm Mask"));
    EXPECT_TRUE(display.showed("Get Alarm History"));
}

// One row per step: how the logger is made to differ, and what the record asks for.
struct StepCase {
    // Also forms the site log line "Configuration updated: <name>!!!" that a write adds.
    const char* name;
    uint16_t get, set;
    // The text named in the Verify error alarm when a value will not stick.
    const char* getText;
    // Changes the logger so it no longer holds what the record asks for in just this step.
    std::function<void(SimLoggerState&)> differ;
    // True when the logger holds the record's value. It takes the settings because the Phonenumber
    // step compares against the PC's dial number.
    std::function<bool(const SimLoggerState&, ConstSiteRecordRef, const SiteViewSettings&)> holdsRecord;
};

std::vector<StepCase> stepCases() {
    // Turns a fixed-size logger field into text, for comparison with the record's string
    // accessors.
    auto text = [](const auto& a) { return textOf(a.data(), a.size()); };
    return {
        {"Sitename", DC::GetSitename, DC::SetSitename, "Get Sitename",
         [](SimLoggerState& s) { s.siteName = fixedText<16>("ELSEWHERE"); },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return std::memcmp(s.siteName.data(), r.data() + L::Name.offset, 16) == 0;
         }},
        {"UserID", DC::GetUserID, DC::SetUserID, "Get UserID",
         [](SimLoggerState& s) { s.userIds[1] = fixedText<8>("Other"); },
         [text](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             // Only the second user ID is changed and compared; the first one, used by the logins,
             // stays as it was.
             return text(s.userIds[1]) == r.userId(1);
         }},
        {"Password", DC::GetPassword, DC::SetPassword, "Get Password",
         [](SimLoggerState& s) { s.passwords[1] = fixedText<8>("Other"); },
         [text](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return text(s.passwords[1]) == r.password(1);
         }},
        {"Initstring", DC::GetInitstring, DC::SetInitstring, "Get Initstring",
         [](SimLoggerState& s) { s.initString[40] ^= 1; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return std::memcmp(s.initString.data(), r.data() + L::InitString1.offset, 64) == 0;
         }},
        {"Dialstring", DC::GetDialstring, DC::SetDialstring, "Get Dialstring",
         [](SimLoggerState& s) { s.dialString = fixedText<16>("ATDP"); },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return std::memcmp(s.dialString.data(), r.data() + L::DialString.offset, 16) == 0;
         }},
        {"Hangupstring", DC::GetHangupstring, DC::SetHangupstring, "Get Hangupstring",
         [](SimLoggerState& s) { s.hangupString = fixedText<16>("ATH0"); },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return std::memcmp(s.hangupString.data(), r.data() + L::HangupString.offset, 16) == 0;
         }},
        {"Phonenumber", DC::GetPhonenumber, DC::SetPhonenumber, "Get Phonenumber",
         [](SimLoggerState& s) { s.phoneNumbers[0] = fixedText<32>("0301234"); },
         [text](const SimLoggerState& s, ConstSiteRecordRef, const SiteViewSettings& settings) {
             // Compared with the settings' dial number, not with any record field.
             return text(s.phoneNumbers[0]) == settings.DialNumber;
         }},
        {"Actual Time", DC::GetActualTime, DC::SetActualTime, "Get Actual Time",
         [](SimLoggerState& s) { s.clockOffsetSeconds = -3600; },
         [](const SimLoggerState& s, ConstSiteRecordRef, const SiteViewSettings&) {
             // After a write the clock must sit within ±2 s, well inside the 30-second window the
             // step accepts.
             return s.clockOffsetSeconds > -3 && s.clockOffsetSeconds < 3;
         }},
        {"Modem Mode", DC::GetModemmode, DC::SetModemmode, "Get Modem Mode",
         [](SimLoggerState& s) { s.standbyTime = 99; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return s.modemMode == r.wantedModemMode() && s.standbyTime == r.wantedStandbyTime();
         }},
        {"Repetition Cycle", DC::GetRepetitionCycle, DC::SetRepetitionCycle, "Get Repetition Cycle",
         [](SimLoggerState& s) { s.repetitionCycle = 7; },
         [](const SimLoggerState& s, ConstSiteRecordRef, const SiteViewSettings&) {
             // The cycle is fixed at 5 whatever the record holds.
             return s.repetitionCycle == 5;
         }},
        {"Windrun", DC::GetWindrun, DC::SetWindrun, "Get Windrun",
         [](SimLoggerState& s) { s.windrun[3] = 0x0102; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             for (unsigned i = 0; i < 4; ++i)
                 if (s.windrun[i] != r.windrun(i)) return false;
             return true;
         }},
        {"Offset", DC::GetOffset, DC::SetOffset, "Get Offset",
         [](SimLoggerState& s) { s.offset[0] = 0x8001; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             for (unsigned i = 0; i < 4; ++i)
                 if (s.offset[i] != r.offset(i)) return false;
             return true;
         }},
        {"Windvane Type", DC::GetWindvaneType, DC::SetWindvaneType, "Get Windvane Type",
         [](SimLoggerState& s) {
             s.windvaneTypes = {2, 1};
         },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return s.windvaneTypes[0] == r.windvaneType(0) && s.windvaneTypes[1] == r.windvaneType(1);
         }},
        {"Average Time", DC::GetAverageTime, DC::SetAverageTime, "Get Average Time",
         [](SimLoggerState& s) { s.averageTime = 30; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             return s.averageTime == r.averageTime();
         }},
        {"Alarm Mask", DC::GetAlarmMask, DC::SetAlarmMask, "Get Alarm Mask",
         [](SimLoggerState& s) { s.alarmMasks[15][7] = 0x55; },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             // Logger index 15 is record entry 17, the same offset of 2 used in `matchLogger`.
             return s.alarmMasks[15] == r.alarmMask(17).bytes;
         }},
        {"Config Byte", DC::GetConfigByte, DC::SetConfigByte, "Get Config Byte",
         [](SimLoggerState& s) {
             s.configByte = {0x01, 0x80};
         },
         [](const SimLoggerState& s, ConstSiteRecordRef r, const SiteViewSettings&) {
             // Both bytes of the configuration word are compared.
             return s.configByte[0] == r.data()[L::ConfigByte] &&
                    s.configByte[1] == r.data()[L::ConfigByte + 1];
         }},
    };
}

TEST_F(SyncTest, EveryStepWritesADifferingValueOnceAndLogsIt) {
    // Each row starts from a matched logger and then changes only its own step, so any write other
    // than this step's is an error.
    for (const StepCase& c : stepCases()) {
        SCOPED_TRACE(c.name);
        matchLogger();
        c.differ(logger->state());
        const std::string line = std::string("Configuration updated: ") + c.name + "!!!";
        // The site log grows across rows, so the count before the connection is the baseline.
        const size_t before = logLines(line);

        connectAndRun();
        // Exactly one write, so the re-read after it found the value in place.
        EXPECT_EQ(count(c.set), 1u);
        EXPECT_EQ(logLines(line), before + 1);
        EXPECT_TRUE(c.holdsRecord(logger->state(), rec(site), settings));
        expectHandedToDataRead();
        // Only this step wrote.
        for (const SimLoggerRequest& r : logger->counters().log) {
            // A null result would mean a code the command table does not know was sent.
            const DeviceCommandInfo* info = FindDeviceCommand(r.code);
            ASSERT_NE(info, nullptr);
            if (r.code != c.set) {
                // Any other request whose command name begins with "Set" would be a write by a
                // step that had nothing to change.
                EXPECT_NE(std::string(info->name).rfind("Set", 0), 0u) << info->name;
            }
        }
    }
}

// An ignored write is answered with success but the value is kept. The step writes, re-reads and
// tries again three times, logging each write, then raises a Verify error naming the Get step.
TEST_F(SyncTest, StickyValueFailsAfterThreeWritesAndRefusedWriteEndsTheStepQuietly) {
    for (const StepCase& c : stepCases()) {
        SCOPED_TRACE(c.name);
        const std::string line = std::string("Configuration updated: ") + c.name + "!!!";

        // The logger answers each write with success but keeps its value.
        matchLogger();
        c.differ(logger->state());
        // Faults from the previous row are cleared first, so only this row's Set misbehaves.
        logger->clearFaults();
        logger->setFault(c.set, CommandFault::ignoredWrite());
        size_t before = logLines(line);
        connectAndRun();
        EXPECT_EQ(count(c.set), 3u);
        EXPECT_EQ(logLines(line), before + 3);
        EXPECT_EQ(siteLog(site).back(), std::string("Alarm raised: Verify Error(18) - ") + c.getText + "!!!");
        EXPECT_TRUE(communicationActive());
        EXPECT_EQ(rec(site).failureClass(), FailVerify);
        EXPECT_EQ(requestCodes(*logger).back(), DC::Bye);
        // Config Byte is itself the last step, so its Get was sent before the failure; for any
        // other step the chain must stop before reaching it.
        if (c.get != DC::GetConfigByte) {
            EXPECT_EQ(count(DC::GetConfigByte), 0u) << "the chain stopped there";
        }

        // The logger refuses the write (access denied): one attempt, its line, one more read, on we go.
        matchLogger();
        c.differ(logger->state());
        logger->clearFaults();
        // A refused write gets one attempt and one log line. The logger keeps its own value, and
        // the chain still hands over to the data read.
        logger->setFault(c.set, CommandFault::refusedWrite());
        before = logLines(line);
        connectAndRun();
        // Cleared at once so the refusal does not carry into the next row's matched logger.
        logger->clearFaults();
        EXPECT_EQ(count(c.set), 1u);
        EXPECT_EQ(logLines(line), before + 1);
        EXPECT_FALSE(c.holdsRecord(logger->state(), rec(site), settings)) << "the logger kept its own";
        expectHandedToDataRead();
    }
}

TEST_F(SyncTest, MultiValueStepsRereadTheSameIndexAfterAWrite) {
    // Only index 2 of the phone numbers and logger mask index 4 differ from the record.
    logger->state().phoneNumbers[1] = fixedText<32>("+49111");
    logger->state().alarmMasks[4][0] = 1;
    connectAndRun();
    std::vector<Bytes> phone, mask;
    for (const SimLoggerRequest& r : logger->counters().log) {
        if (r.code == DC::GetPhonenumber) phone.push_back(r.payload);
        if (r.code == DC::GetAlarmMask) mask.push_back(r.payload);
    }
    // After the write to index '2' the step reads '2' again instead of moving on.
    EXPECT_EQ(phone, (std::vector<Bytes>{{'1'}, {'2'}, {'2'}}));
    // Sixteen reads plus one re-read of index 4.
    ASSERT_EQ(mask.size(), 17u);
    EXPECT_EQ(mask[4], Bytes{4});
    EXPECT_EQ(mask[5], Bytes{4});
    // After the re-read the step continues with index 5.
    EXPECT_EQ(mask[6], Bytes{5});

    // The payload is the index character followed by the 32-byte number, zero-padded: 33 bytes.
    Bytes phoneSet(33, 0);
    phoneSet[0] = '2';
    phoneSet[1] = '0';  // the record's SMS centre "0"
    EXPECT_EQ(lastPayload(*logger, DC::SetPhonenumber), phoneSet);
    Bytes maskSet = {4};
    // Logger index 4 is record entry 6, so this entry's bytes follow the binary index byte.
    const AlarmMaskEntry e = rec(site).alarmMask(6);
    maskSet.insert(maskSet.end(), e.bytes.begin(), e.bytes.end());
    EXPECT_EQ(lastPayload(*logger, DC::SetAlarmMask), maskSet);
}

TEST_F(SyncTest, ShortUserIdIsSentWithItsIndexAndZerosToNineBytes) {
    logger->state().userIds[1] = fixedText<8>("Nobody");
    connectAndRun();
    // The index character plus the record's 7-character ID, padded with one zero to nine bytes.
    EXPECT_EQ(lastPayload(*logger, DC::SetUserID), (Bytes{'2', 'U', 's', 'e', 'r', 'I', 'D', '2', 0}));
}

TEST_F(SyncTest, ValuesThatAgreeAsTheLoggerHoldsThem) {
    // Only 16 bytes of the name travel.
    rec(site).setName("ABCDEFGHIJKLMNOP-north");
    matchLogger();
    connectAndRun();
    EXPECT_EQ(count(DC::SetSitename), 0u);
    expectHandedToDataRead();
}

TEST_F(SyncTest, ErrorsOfAReadOrAWriteEndTheConnectionWithTheStepsText) {
    struct Case {
        uint16_t code;
        CommandFault fault;
        std::function<void(SimLoggerState&)> differ;
        const char* text;
    };
    // Each row breaks one command in one way and gives the step text the alarm must carry.
    const Case cases[] = {
        {DC::GetSitename, CommandFault::withStatus(6), {}, "Get Sitename"},
        {DC::GetUserID, CommandFault::dropAnswer(), {}, "Get UserID"},
        {DC::GetAlarmHistory, CommandFault::withStatus(1), {}, "Get Alarm Mask"},
        {DC::GetFirmwareVersion, CommandFault::shortAnswer(4), {}, "Get Firmware Version"},
        {DC::SetWindrun, CommandFault::withStatus(3), [](SimLoggerState& s) { s.windrun[0] = 1; },
         "Set Windrun"},
        {DC::SetPassword, CommandFault::withStatus(6), [](SimLoggerState& s) { s.passwords[1] = {}; },
         "Set Password"},
    };
    // Every row must end with a Connection Error(16) naming the step and the FailConnection class.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        matchLogger();
        if (c.differ) c.differ(logger->state());
        logger->clearFaults();
        logger->setFault(c.code, c.fault);
        connectAndRun();
        logger->clearFaults();
        EXPECT_EQ(siteLog(site).back(),
                  std::string("Alarm raised: Connection Error(16) - ") + c.text + "!!!");
        EXPECT_TRUE(communicationActive());
        EXPECT_EQ(rec(site).failureClass(), FailConnection);
    }
}

// ---- the logger clock ---------------------------------------------------------------

std::array<uint8_t, 6> localBytes(int64_t t) {
    // Works in the test process's local time zone. It returns second, minute, hour, day, month
    // (tm_mon + 1, so January gives 1) and the year byte from `AlarmYearByte`.
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return {static_cast<uint8_t>(tm.tm_sec),     static_cast<uint8_t>(tm.tm_min),
            static_cast<uint8_t>(tm.tm_hour),    static_cast<uint8_t>(tm.tm_mday),
            static_cast<uint8_t>(tm.tm_mon + 1), AlarmYearByte(tm.tm_year + 1900)};
}

// The window is inclusive: a clock 30 s off agrees, 31 s off does not, both ahead and behind.
TEST_F(SyncTest, LoggerClockWindowIsThirtySecondsEitherWay) {
    // 2027-10-31 00:30 and 01:30 UTC: both 02:30 local, summer then standard time.
    constexpr int64_t kRepeatedSummer = 1'824'942'600;
    // One hour later in real time. The equality check below asserts both give the same bytes, so
    // the test relies on the local zone having that change.
    constexpr int64_t kRepeatedWinter = kRepeatedSummer + 3600;
    // `kStart` comes from the fixture, the July value stands for summer time, and the last two are
    // the two readings of the repeated hour.
    for (int64_t now : {kStart, int64_t{1'814'400'000} /* July */, kRepeatedSummer, kRepeatedWinter}) {
        SCOPED_TRACE(now);
        EXPECT_TRUE(LoggerClockAgrees(localBytes(now).data(), now));
        EXPECT_TRUE(LoggerClockAgrees(localBytes(now - 30).data(), now));
        EXPECT_TRUE(LoggerClockAgrees(localBytes(now + 30).data(), now));
        EXPECT_FALSE(LoggerClockAgrees(localBytes(now - 31).data(), now));
        EXPECT_FALSE(LoggerClockAgrees(localBytes(now + 31).data(), now));
        // In standard time after the change, summer time an hour earlier reads the same.
        if (now != kRepeatedWinter) {
            EXPECT_FALSE(LoggerClockAgrees(localBytes(now - 3600).data(), now));
        }
    }
    // Two instants an hour apart giving one reading: this is the ambiguity the window has to
    // accept.
    EXPECT_EQ(localBytes(kRepeatedWinter - 3600), localBytes(kRepeatedWinter));
    // In winter a reading an hour ahead is no summer-time reading of now.
    EXPECT_FALSE(LoggerClockAgrees(localBytes(kStart + 3600).data(), kStart));
    // Year bytes: below 50 is 20xx, 50 and above 19xx.
    std::array<uint8_t, 6> c = localBytes(kStart);
    // 27 is the year byte for `kStart`; 77 reads as a 19xx year under the rule above, so it cannot
    // agree.
    ASSERT_EQ(c[5], 27);
    c[5] = 77;
    EXPECT_FALSE(LoggerClockAgrees(c.data(), kStart));
    const int64_t y1999 = 915'192'000;  // 1999-01-01 12:00 UTC
    // 1999 gives byte 99, which reads back as 19xx and agrees.
    EXPECT_EQ(localBytes(y1999)[5], 99);
    EXPECT_TRUE(LoggerClockAgrees(localBytes(y1999).data(), y1999));
}

TEST_F(SyncTest, ClockBehindByMoreThanThirtySecondsIsSet) {
    // 29 s behind is inside the window, so no write follows.
    logger->state().clockOffsetSeconds = -29;
    connectAndRun();
    EXPECT_EQ(count(DC::SetActualTime), 0u);

    // At 31 s behind one write follows. Get Actual Time is sent twice, before and after the write,
    // and the counters cover this second connection only.
    logger->state().clockOffsetSeconds = -31;
    connectAndRun();
    EXPECT_EQ(count(DC::SetActualTime), 1u);
    EXPECT_EQ(count(DC::GetActualTime), 2u);
    EXPECT_LE(std::abs(logger->state().clockOffsetSeconds), 1);
    EXPECT_EQ(logLines("Configuration updated: Actual Time!!!"), 1u);
}

TEST_F(SyncTest, ClockInTheRepeatedHourOfTheAutumnChangeAgrees) {
    // 02:30 summer time, the first of the two 02:30s.
    clock.setWallSeconds(1'824'942'600);
    connectAndRun();
    EXPECT_EQ(count(DC::GetActualTime), 1u);
    EXPECT_EQ(count(DC::SetActualTime), 0u);
    expectHandedToDataRead();
}

// ---- sites met for the first time -------------------------------------------------------

TEST_F(SyncTest, NewSiteTakesTheLoggersValuesButTheClockModemModeCycleAndOwnNumberAreWritten) {
    // A serial and phone number that no record has yet, so the sequencer meets this logger for the
    // first time.
    SimLogger& fresh = addLogger("5550777", 9001);
    SimLoggerState& s = fresh.state();
    s.siteName = fixedText<16>("HILLTOP_MAST_NR7");
    s.userIds[1] = fixedText<8>("Second2");
    s.passwords[1] = fixedText<8>("Pw2two");
    s.initString = fixedText<64>("1234");
    // Init string 2 lives at byte 16 of the logger's one 64-byte string.
    std::memcpy(s.initString.data() + 16, "AT+CBST=7", 9);
    s.dialString = fixedText<16>("ATDP");
    s.hangupString = fixedText<16>("ATH0");
    s.phoneNumbers[0] = fixedText<32>("0301234");
    s.phoneNumbers[1] = fixedText<32>("+491722270333");
    s.clockOffsetSeconds = -600;
    s.modemMode = 0x40;
    s.repetitionCycle = 9;
    s.windrun = {700, 710, 720, 730};
    s.offset = {600, 610, 620, 630};
    s.windvaneTypes = {2, 1};
    s.averageTime = 1;
    s.configByte = {0x07, 0x33};
    for (unsigned i = 0; i < 16; ++i) s.alarmMasks[i] = {static_cast<uint8_t>(i % 5), 1, 2, 3, 4, 5, 6, 7};
    s.alarmHistory[0] = {0x83, 2, 0, 0, 1, 2, 3, 4, 5, 26, 0, 0, 0, 0, 0, 0};
    // The logger's state is complete before start-up, so the first chain sees it whole.
    startUp();

    // The site calls in instead of being dialled, since no record holds its number.
    ASSERT_TRUE(network.callIn("5550777"));
    // The config byte step must be reached first; then the same end condition as `connectAndRun`
    // applies.
    ASSERT_TRUE(tickUntil([&] { return fresh.counters().count(DC::GetConfigByte) > 0; }));
    ASSERT_TRUE(tickUntil([&] {
        return seq->link.LinkState == LinkIdle || fresh.counters().count(DC::Logout) > 0 ||
               fresh.counters().count(DC::UploadDataBlock) > 0;
    }));
    if (seq->link.LinkState != LinkIdle && fresh.counters().count(DC::Logout) == 0) CmDisconnectSite(*seq);
    ASSERT_TRUE(runToEnd());

    uint32_t slot = 0;
    // The first chain must have created a record under the logger's serial.
    ASSERT_TRUE(table->FindSiteBySerial(9001, slot));
    ConstSiteRecordRef r = rec(slot);
    EXPECT_EQ(r.name(), "HILLTOP_MAST_NR7");
    EXPECT_EQ(r.userId(0), "LodmXE0");
    EXPECT_EQ(r.userId(1), "Second2");
    EXPECT_EQ(r.password(1), "Pw2two");
    // The single logger string splits into two record strings at byte 16.
    EXPECT_EQ(r.initString1(), "1234");
    EXPECT_EQ(r.initString2(), "AT+CBST=7");
    EXPECT_EQ(r.dialString(), "ATDP");
    EXPECT_EQ(r.hangupString(), "ATH0");
    // The SMS centre comes from the logger's phone slot 1.
    EXPECT_EQ(r.smsCentre(), "+491722270333");
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(r.windrun(i), s.windrun[i]);
        EXPECT_EQ(r.offset(i), s.offset[i]);
    }
    EXPECT_EQ(r.windvaneType(0), 2);
    EXPECT_EQ(r.windvaneType(1), 1);
    EXPECT_EQ(r.averageTime(), 1);
    EXPECT_EQ(r.data()[L::ConfigByte], 0x07);
    EXPECT_EQ(r.data()[L::ConfigByte + 1], 0x33);
    // Again record entries 2 to 17 hold logger masks 0 to 15.
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(r.alarmMask(i + 2).bytes, s.alarmMasks[i]) << i;
    EXPECT_EQ(r.alarmEntry(2).bytes, s.alarmHistory[0]);
    // The record's alarm level follows the active entry taken from logger history index 0.
    EXPECT_EQ(r.alarmLevel(), 3);
    EXPECT_TRUE(r.unreadData());

    // Written: the PC's clock, the wanted modem mode, the cycle, the PC's own number. Nothing else.
    std::vector<uint16_t> sets;
    // A command counts as a write when its name begins with "Set".
    for (const SimLoggerRequest& q : fresh.counters().log)
        if (std::string(DeviceCommandName(q.code)).rfind("Set", 0) == 0) sets.push_back(q.code);
    EXPECT_EQ(sets, (std::vector<uint16_t>{DC::SetPhonenumber, DC::SetActualTime, DC::SetModemmode,
                                           DC::SetRepetitionCycle}));
    // Index '1' is the slot that holds the PC's own number.
    EXPECT_EQ(lastPayload(fresh, DC::SetPhonenumber)[0], '1');
    EXPECT_EQ(textOf(fresh.state().phoneNumbers[0].data(), 32), settings.DialNumber);
    EXPECT_EQ(fresh.state().modemMode, settings.ModemMode);
    EXPECT_EQ(fresh.state().repetitionCycle, 5);
    EXPECT_LE(std::abs(fresh.state().clockOffsetSeconds), 1);
    // For a new site the mode in effect is the settings' mode, which was just written.
    EXPECT_EQ(r.modemModeInEffect(), settings.ModemMode);
    EXPECT_EQ(rec(slot).alarmEntry(static_cast<unsigned>(AlarmSource::Communication)).active(), false);

    // The next call finds it known, logs in with the adopted credentials and writes nothing.
    ticks(5);
    // A phone number lets `select` and `CmConnectSite` dial the record. The fixture's `site` and
    // `logger` are then repointed so `connectAndRun` serves this logger.
    rec(slot).setPhoneNumber("5550777");
    refillTree();
    site = slot;
    logger = &fresh;
    connectAndRun();
    // The second call must log in with the credentials stored at the first.
    EXPECT_EQ(lastPayload(fresh, DC::LoginUserID), loginBytes("LodmXE0"));
    EXPECT_EQ(lastPayload(fresh, DC::LoginPassword), loginBytes("Brombeer"));
    for (const SimLoggerRequest& q : fresh.counters().log)
        EXPECT_NE(std::string(DeviceCommandName(q.code)).rfind("Set", 0), 0u) << DeviceCommandName(q.code);
    expectHandedToDataRead();
}

// A logger met for the first time whose first chain did not finish: its record
// still holds defaults, which are no set-up of that logger. Each call takes the
// set-up from the logger until one chain has taken all of it, also after a
// restart; then the record is what is written.
TEST_F(SyncTest, NewLoggersSetupIsTakenUntilOneChainHasTakenAllOfIt) {
    struct Case {
        const char* name;
        uint16_t serial;
        const char* phone;
        // Runs the first call, which is cut short.
        std::function<void(SimLogger&, const std::string&)> firstCall;
    };
    // Waits for the link, runs an optional step while the chain is under way, then ends the call
    // as `connectAndRun` does.
    auto callIn = [&](SimLogger& lg, const std::string& phone, const std::function<void()>& midway) {
        lg.clearCounters();
        ASSERT_TRUE(network.callIn(phone));
        ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }));
        if (midway) midway();
        ASSERT_TRUE(tickUntil([&] {
            return seq->link.LinkState == LinkIdle || lg.counters().count(DC::Logout) > 0 ||
                   lg.counters().count(DC::UploadDataBlock) > 0;
        }));
        if (seq->link.LinkState != LinkIdle && lg.counters().count(DC::Logout) == 0) CmDisconnectSite(*seq);
        ASSERT_TRUE(runToEnd());
        ticks(5);
    };
    const std::vector<Case> cases = {
        {"answer lost at Get Windrun", 9001, "5550777",
         [&](SimLogger& lg, const std::string& phone) {
             // The answer is dropped four times in a row so the first chain cannot get past Get
             // Windrun.
             lg.setFault(DC::GetWindrun, CommandFault::dropAnswer().times(4));
             callIn(lg, phone, nullptr);
         }},
        {"broken off at Windvane Type and served again from its start", 9002, "5550778",
         [&](SimLogger& lg, const std::string& phone) {
             callIn(lg, phone, [&] {
                 ASSERT_TRUE(tickUntil([&] { return lg.counters().count(DC::GetWindvaneType) > 0; }));
                 // Once the chain has reached Get Windvane Type, the call on the line is served
                 // again from its start.
                 seq->ServeCallOnLine();
             });
         }},
        {"a whole chain, but Get Windrun answered without data", 9003, "5550779",
         [&](SimLogger& lg, const std::string& phone) {
             // One answer without data: the chain passes the set-up, but that step gave nothing to
             // take.
             lg.setFault(DC::GetWindrun, CommandFault::withStatus(4).times(1));
             callIn(lg, phone, nullptr);
             EXPECT_GT(lg.counters().count(DC::UploadDataBlock), 0u) << "the chain passed the set-up";
         }},
    };
    // The writes that would replace a logger's set-up. None may be sent while the record is still
    // taking the logger's values.
    const std::vector<uint16_t> setupWrites = {DC::SetSitename,    DC::SetUserID,     DC::SetPassword,
                                               DC::SetInitstring,  DC::SetDialstring, DC::SetHangupstring,
                                               DC::SetWindrun,     DC::SetOffset,     DC::SetWindvaneType,
                                               DC::SetAverageTime, DC::SetAlarmMask,  DC::SetConfigByte};
    // Started once for all rows; each row adds a logger with its own serial and number, so the
    // records stay apart.
    startUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLogger& lg = addLogger(c.phone, c.serial);
        SimLoggerState& st = lg.state();
        // Values unlike any record default, so a write over them would show.
        st.windrun = {742, 743, 744, 745};
        st.offset = {636, 637, 638, 639};
        st.windvaneTypes = {1, 0};
        st.averageTime = 15;
        st.configByte = {0x83, 0x19};
        // Counters are cleared per call, so this checks only the call just made.
        auto expectSetupKept = [&] {
            EXPECT_EQ(st.windrun, (std::array<uint16_t, 4>{742, 743, 744, 745}));
            EXPECT_EQ(st.offset, (std::array<uint16_t, 4>{636, 637, 638, 639}));
            EXPECT_EQ(st.windvaneTypes, (std::array<uint8_t, 2>{1, 0}));
            EXPECT_EQ(st.averageTime, 15);
            EXPECT_EQ(st.configByte, (std::array<uint8_t, 2>{0x83, 0x19}));
            for (uint16_t code : setupWrites)
                EXPECT_EQ(lg.counters().count(code), 0u) << DeviceCommandName(code);
        };

        c.firstCall(lg, c.phone);
        expectSetupKept();
        uint32_t slot = 0;
        ASSERT_TRUE(table->FindSiteBySerial(c.serial, slot));

        // A restart between the calls: the table as the file holds it.
        table->flushPendingSave();
        ASSERT_EQ(table->LoadSiteTable(), TableLoadResult::Loaded);
        refillTree();

        callIn(lg, c.phone, nullptr);
        expectSetupKept();
        ConstSiteRecordRef r = rec(slot);
        EXPECT_EQ(r.windrun(0), 742);
        EXPECT_EQ(r.offset(3), 639);
        EXPECT_EQ(r.windvaneType(0), 1);
        EXPECT_EQ(r.averageTime(), 15);
        EXPECT_EQ(r.data()[L::ConfigByte], 0x83);
        EXPECT_EQ(r.data()[L::ConfigByte + 1], 0x19);
        // The second call took every step, so the record stops taking the logger's values.
        EXPECT_FALSE(r.setupFromLogger());

        // Once taken whole, the record is the set-up: what the operator changes is written.
        rec(slot).setWindrun(0, 1000);
        callIn(lg, c.phone, nullptr);
        EXPECT_EQ(lg.counters().count(DC::SetWindrun), 1u);
        EXPECT_EQ(st.windrun[0], 1000);
        EXPECT_EQ(st.offset[0], 636);
    }
}

// A record made for a logger that called in: an operator's edit of its set-up
// while it still takes the logger's is the record's from then on, field by
// field (written at the next call, the logger's other values kept); a "Get"
// the logger keeps refusing counts as answered, so the mark clears once a
// chain has had every step answered, and what was refused is never written.
TEST_F(SyncTest, AMarkedRecordKeepsTheOperatorsFieldsAndItsMarkClearsOnceEveryStepIsAnswered) {
    SimLogger& lg = addLogger("5550888", 9100);
    SimLoggerState& st = lg.state();
    st.siteName = fixedText<16>("HILLTOP");
    st.windrun = {742, 743, 744, 745};
    st.offset = {636, 637, 638, 639};
    st.averageTime = 15;
    st.configByte = {0x83, 0x19};
    // This login may not read the average time, ever.
    lg.setFault(DC::GetAverageTime, CommandFault::withStatus(4));
    startUp();
    // Unlike the earlier helper, this one waits only for idle or the data read.
    auto callIn = [&] {
        lg.clearCounters();
        ASSERT_TRUE(network.callIn("5550888"));
        ASSERT_TRUE(tickUntil([&] { return seq->link.LinkState == LinkUp; }));
        ASSERT_TRUE(tickUntil(
            [&] { return seq->link.LinkState == LinkIdle || lg.counters().count(DC::UploadDataBlock) > 0; }));
        if (seq->link.LinkState != LinkIdle) CmDisconnectSite(*seq);
        ASSERT_TRUE(runToEnd());
        ticks(5);
    };

    // The first call is cut short at the windrun: the record stays marked.
    lg.setFault(DC::GetWindrun, CommandFault::dropAnswer().times(4));
    callIn();
    lg.clearFault(DC::GetWindrun);
    uint32_t slot = 0;
    ASSERT_TRUE(table->FindSiteBySerial(9100, slot));
    ASSERT_TRUE(rec(slot).setupFromLogger());

    // The operator edits the name, the first windrun and one bit of the configuration word, as Edit Site
    // merges them.
    const auto opened = std::make_unique<SiteRecord>();
    opened->copyFrom(rec(slot).data());
    auto edited = std::make_unique<SiteRecord>(*opened);
    edited->setName("Neuwerk");
    edited->setWindrun(0, 500);
    // Flips one bit of the second configuration byte.
    edited->data()[L::ConfigByte + 1] ^= 0x40;
    ASSERT_EQ(MergeRecordEdit(*table, BeginRecordEdit(*table, slot), *opened, *edited),
              RecordMergeResult::Merged);

    callIn();
    EXPECT_EQ(textOf(st.siteName.data(), 16), "Neuwerk");
    // Only the edited index is written; the other three keep the logger's values.
    EXPECT_EQ(st.windrun, (std::array<uint16_t, 4>{500, 743, 744, 745}))
        << "the operator's field, the logger's others";
    EXPECT_EQ(st.offset, (std::array<uint16_t, 4>{636, 637, 638, 639}));
    EXPECT_EQ(st.configByte, (std::array<uint8_t, 2>{0x83, 0x19 ^ 0x40}));
    // The refused read gave no value, so the average time is neither taken nor written.
    EXPECT_EQ(st.averageTime, 15) << "a refused value is not written over";
    EXPECT_EQ(lg.counters().count(DC::SetAverageTime), 0u);
    EXPECT_EQ(lg.counters().count(DC::SetOffset), 0u);
    // The mark clears even though Get Average Time was refused at every call.
    EXPECT_FALSE(rec(slot).setupFromLogger()) << "every step was answered";
    EXPECT_EQ(rec(slot).name(), "Neuwerk");
    EXPECT_EQ(rec(slot).windrun(1), 743);

    // From here the record is the set-up; nothing differs, nothing is written, the refusal goes on.
    callIn();
    // The record and the logger now agree, so no set-up write is sent.
    for (uint16_t code :
         {DC::SetSitename, DC::SetWindrun, DC::SetOffset, DC::SetAverageTime, DC::SetConfigByte})
        EXPECT_EQ(lg.counters().count(code), 0u) << DeviceCommandName(code);
    EXPECT_EQ(st.averageTime, 15);
}

TEST_F(SyncTest, AnswerWithoutDataIsNeitherTakenNorWrittenOver) {
    // Access denied to a read: accepted, but there is no value to take or to compare.
    logger->state().windrun = {1, 2, 3, 4};
    // Access denied to the read: the step is accepted, but there is no value to take or compare.
    logger->setFault(DC::GetWindrun, CommandFault::withStatus(4));
    connectAndRun();
    EXPECT_EQ(count(DC::SetWindrun), 0u);
    // The record keeps its own value, since the refused read gave nothing.
    EXPECT_EQ(rec(site).windrun(0), 0);
    expectHandedToDataRead();

    // A new site keeps its defaults where the logger gave nothing.
    SimLogger& fresh = addLogger("5550777", 9001);
    fresh.state().windrun = {1, 2, 3, 4};
    fresh.state().averageTime = 55;
    fresh.setFault(DC::GetWindrun, CommandFault::withStatus(4));
    // The firmware read is refused too, so the record's firmware name stays "Unknown".
    fresh.setFault(DC::GetFirmwareVersion, CommandFault::withStatus(4));
    startUp();
    ASSERT_TRUE(network.callIn("5550777"));
    ASSERT_TRUE(tickUntil([&] { return fresh.counters().count(DC::GetConfigByte) > 0; }));
    // The chain is cut as soon as Get Config Byte was sent; the set-up steps are past by then.
    CmDisconnectSite(*seq);
    ASSERT_TRUE(runToEnd());
    uint32_t slot = 0;
    ASSERT_TRUE(table->FindSiteBySerial(9001, slot));
    EXPECT_EQ(rec(slot).windrun(0), 0);
    EXPECT_EQ(rec(slot).firmwareName(), "Unknown");
    // A refused step does not stop the steps after it from taking the logger's values.
    EXPECT_EQ(rec(slot).averageTime(), 55) << "the other steps still take the logger's values";
    EXPECT_EQ(fresh.counters().count(DC::SetWindrun), 0u);
}

// ---- credentials and alarm levels ------------------------------------------------------------

TEST_F(SyncTest, ChangedFirstUserIdAndPasswordKeepLaterLoginsWorking) {
    SiteRecordRef r = rec(site);
    r.setUserId(0, "Anna");
    r.setUserId(1, "Carl");
    // The in-logger copies record what the logger holds, which is what the login sends.
    r.setUserIdInLogger(0, "Anna");
    r.setPassword(0, "OldPw");
    r.setPassword(1, "Pw2");
    r.setPasswordInLogger(0, "OldPw");
    matchLogger();
    connectAndRun();
    ASSERT_FALSE(communicationActive());

    // The operator changes the first user ID and password.
    rec(site).setUserId(0, "Bert");
    rec(site).setPassword(0, "NewPw");
    // The login still uses the old in-logger ID. Then the Set writes the new one with index '1',
    // zero-padded, and the in-logger copies follow.
    connectAndRun();
    EXPECT_EQ(lastPayload(*logger, DC::LoginUserID), loginBytes("Anna"));
    EXPECT_EQ(lastPayload(*logger, DC::SetUserID), (Bytes{'1', 'B', 'e', 'r', 't', 0, 0, 0, 0}));
    EXPECT_EQ(textOf(logger->state().userIds[0].data(), 8), "Bert");
    EXPECT_EQ(textOf(logger->state().passwords[0].data(), 8), "NewPw");
    EXPECT_EQ(rec(site).userIdInLogger(0), "Bert");
    EXPECT_EQ(rec(site).passwordInLogger(0), "NewPw");

    // Two further calls log in with the new values and have nothing to write.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        connectAndRun();
        EXPECT_EQ(lastPayload(*logger, DC::LoginUserID), loginBytes("Bert"));
        EXPECT_EQ(lastPayload(*logger, DC::LoginPassword), loginBytes("NewPw"));
        EXPECT_FALSE(communicationActive());
        EXPECT_EQ(count(DC::SetUserID) + count(DC::SetPassword), 0u);
        expectHandedToDataRead();
    }

    // A password change the logger refuses: the logger's own stays what the login uses.
    rec(site).setPassword(0, "Refused");
    // A refused password write leaves the in-logger copy unchanged, so the next login still uses
    // the password the logger holds.
    logger->setFault(DC::SetPassword, CommandFault::refusedWrite());
    connectAndRun();
    logger->clearFaults();
    EXPECT_EQ(rec(site).passwordInLogger(0), "NewPw");
    connectAndRun();
    EXPECT_EQ(lastPayload(*logger, DC::LoginPassword), loginBytes("NewPw"));
    EXPECT_FALSE(communicationActive());
}

TEST_F(SyncTest, LoggerAlarmLevelsAboveCriticalCountAsCritical) {
    // Active, level 7, raised twice; and an inactive one at level 5.
    logger->state().alarmHistory[0] = {0x87, 2, 0, 0, 1, 2, 3, 4, 5, 26, 0, 0, 0, 0, 0, 0};
    logger->state().alarmHistory[1] = {0x05, 1, 0, 0, 1, 2, 3, 4, 5, 26, 0, 0, 0, 0, 0, 0};
    connectAndRun();
    const AlarmEntry login = rec(site).alarmEntry(static_cast<unsigned>(AlarmSource::Login));
    EXPECT_TRUE(login.active());
    // Level 7 is held as 4, the critical level, and the raise count is kept.
    EXPECT_EQ(login.level(), 4);
    EXPECT_EQ(login.raiseCount(), 2);
    // The inactive level-5 entry is held at 4 as well.
    EXPECT_EQ(rec(site).alarmEntry(static_cast<unsigned>(AlarmSource::Reboot)).level(), 4);
    EXPECT_EQ(rec(site).alarmLevel(), 4);
    EXPECT_TRUE(rec(site).unreadData());
}

TEST_F(SyncTest, NoSecretInTheSiteLogOrTheStatusTexts) {
    rec(site).setInitString1("9876");
    rec(site).setPassword(1, "S3cretPw");
    connectAndRun();
    // Both values differ from the logger and are written, yet only the step's generic line may be
    // logged.
    EXPECT_EQ(count(DC::SetInitstring), 1u);
    EXPECT_EQ(count(DC::SetPassword), 1u);
    for (const std::string& line : siteLog(site)) {
        EXPECT_EQ(line.find("9876"), std::string::npos) << line;
        EXPECT_EQ(line.find("S3cretPw"), std::string::npos) << line;
    }
    for (const std::string& text : display.texts()) {
        EXPECT_EQ(text.find("9876"), std::string::npos) << text;
        EXPECT_EQ(text.find("S3cretPw"), std::string::npos) << text;
    }
    EXPECT_EQ(logLines("Configuration updated: Initstring!!!"), 1u);
    EXPECT_EQ(logLines("Configuration updated: Password!!!"), 1u);
}

// Each command the chain sends, refused in turn: whatever the failure, no
// credential setting's value and none of the site's credentials is logged,
// shown or journaled.
TEST_F(SyncTest, NoCredentialInAnyOutputWhenAnyStepIsRefused) {
    settings.PINString = "AT+CPIN=2468";
    rec(site).setInitString1("AT+CPIN=2468");
    rec(site).setUserId(1, "Uid2nd");
    rec(site).setPassword(1, "Pw2ndX");
    const std::vector<std::string> secrets = {
        ReadDefaultUserID(), ReadDefaultPassword(), ReadServiceUserID(), ReadServicePassword(), "2468",
        rec(site).userId(0), rec(site).password(0), "Uid2nd", "Pw2ndX",
    };
    // Each secret has at least four characters, so a match in the output cannot come from a stray
    // short substring.
    for (const std::string& s : secrets) ASSERT_GE(s.size(), 4u) << s;

    // The commands of a whole chain, learned from one run with the logger out of line.
    logger->state().userIds[1] = {};
    logger->state().passwords[1] = {};
    logger->state().windrun[0] = 1;
    connectAndRun();
    std::vector<uint16_t> codes = requestCodes(*logger);
    // Sorting and removing duplicates leaves each command once, so each is broken once per fault
    // kind.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    ASSERT_GE(codes.size(), 20u);

    auto expectClean = [&](const std::string& where, const std::string& text) {
        for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << where << ": " << text;
    };
    for (uint16_t code : codes) {
        // Each command is both refused with status 6 and left unanswered.
        for (const CommandFault& fault : {CommandFault::withStatus(6), CommandFault::dropAnswer()}) {
            SCOPED_TRACE(testing::Message() << std::hex << code << (fault.noAnswer ? " dropped" : " refused"));
            // Status texts are reset per run; the site log and the journal file are cumulative and
            // are searched whole.
            display.reset();
            logger->clearFaults();
            logger->setFault(code, fault);
            connectAndRun();
            logger->clearFaults();
            for (const std::string& line : siteLog(site)) expectClean("site log", line);
            for (const std::string& text : display.texts()) expectClean("status", text);
            std::string journal;
            // The journal is read in full each time, so a secret written by any earlier run would
            // also be caught.
            readWholeFile(path("xh_log.txt"), journal);
            expectClean("journal", journal);
        }
    }
}

}  // namespace
}  // namespace tavrel::test
