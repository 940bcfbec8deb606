// The actual-data dialog: how each live value is shown, and the cycle of
// eight requests against the emulated logger.
#include <gtest/gtest.h>

#include <set>

#include "comm/DeviceCommand.h"
#include "dialogs/ActualDataRules.h"
#include "dialogs/DeviceLineFixture.h"
#include "dialogs/ORVI_Winddata.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

// These call the format functions directly; no line or logger is involved.
TEST(ActualDataFormat, LiveValues) {
    struct Case {
        const char* what;
        std::string shown;
        const char* expected;
    };
    const uint8_t f1[] = {0x7A, 0x12}, f2[] = {0x7A, 0x13}, f0[] = {0, 0};
    // The six bytes run from seconds upward, and the text shows them in reverse: {5,4,3,2,1,27}
    // gives 27/01/02 03:04:05.
    const uint8_t clock6[] = {5, 4, 3, 2, 1, 27};
    const Case cases[] = {
        {"speed in m/s", FormatWindspeed(12345, false), "12.3"},
        {"speed below a metre", FormatWindspeed(999, false), "00.9"},
        {"speed of a digital anemometer", FormatWindspeed(42, true), "042"},
        {"direction", FormatWinddirection(35), "350"},
        {"direction north", FormatWinddirection(0), "00"},
        {"temperature below zero", FormatTemperature(0xF6), "-10"},
        {"temperature", FormatTemperature(21), "21"},
        {"pressure", FormatPressure(163), "1013"},
        {"pressure floor", FormatPressure(0), "850"},
        {"internal battery", FormatInternalBattery(125), "12.5"},
        {"internal battery below zero", FormatInternalBattery(0xFB), "-0.5"},
        {"external battery", FormatExternalBattery(100), "12.3"},
        {"frequency 4 MHz", FormatFrequency(f1), "4.000000"},
        {"frequency one step up", FormatFrequency(f2), "4.000128"},
        {"frequency zero", FormatFrequency(f0), "0.000000"},
        {"clock", FormatActualTime(clock6), "27/01/02 03:04:05"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

TEST(ActualDataFormat, ResetCauseByTheFirstRuleThatHolds) {
    struct Case {
        uint8_t cause, stack;
        const char* prefix;
    };
    // The rules are tried in order and the first that holds decides. Stack byte 0x80 gives Stack
    // Overflow even with cause 0x1B, which alone gives Hardware. The stack prefixes carry no "at".
    const Case cases[] = {
        {0x18, 0x00, "Power-down at "},  {0x1B, 0x00, "Hardware at "},     {0x1B, 0x80, "Stack Overflow "},
        {0x00, 0x80, "Stack Overflow "}, {0x1B, 0x40, "Stack Underflow "}, {0x0F, 0x00, "Software at "},
        {0x14, 0x00, "Watchdog at "},    {0x1C, 0x00, "Power-on at "},     {0x1E, 0x00, "Brown-out at "},
    };
    for (const Case& c : cases) {
        // Bytes 2 to 7 are the timestamp, seconds first: 59,30,23,31,12,26 shows as 26/12/31
        // 23:30:59.
        const uint8_t d[] = {c.cause, c.stack, 59, 30, 23, 31, 12, 26};
        EXPECT_EQ(FormatResetStatus(d), std::string(c.prefix) + "26/12/31 23:30:59")
            << std::hex << int(c.cause) << " " << int(c.stack);
    }
}

class ActualDataTest : public DeviceLineTest {
  protected:
    void SetUp() override {
        DeviceLineTest::SetUp();
        // Every test here opens its dialog on a line that is already dialled in.
        connect();
    }
    void open() {
        // The dialog works through the fixture's engine and view, so the job slots and events the
        // tests inspect are the dialog's own.
        dialog = std::make_unique<ORVI_Winddata>(nullptr, engine, &view);
        dialog->Create();
    }
    std::unique_ptr<ORVI_Winddata> dialog;
};

TEST_F(ActualDataTest, EightRequestsCirculateAndEveryFieldIsShown) {
    SimLoggerState& s = logger->state();
    s.anemometerTypes = {0x02, 0, 0, 0};  // anemometer 1 digital
    s.windspeed = {0x30, 0x39, 0x03, 0xE7, 0, 0, 0, 0, 0, 42, 0x13, 0x88, 0, 0, 0, 0};
    s.winddirection = {35, 9, 0, 0, 27, 10, 0, 0};
    s.temperature = {0xF6, 3};
    s.pressure = {163, 0};
    s.battery = {125, 100};
    s.resetStatus = {0x18, 0x00, 5, 4, 3, 2, 1, 27};
    s.frequency = {0x7A, 0x13, 0, 0, 0, 0};
    open();
    size_t maxInFlight = 0;
    // Counts the busy job slots and keeps the largest count seen; it runs from the predicate, so
    // it samples once per tick.
    auto busy = [&] {
        size_t n = 0;
        for (size_t i = 0; i < JobTableSize; ++i) n += engine.jobSlot(i).busy();
        maxInFlight = std::max(maxInFlight, n);
        return n;
    };
    ASSERT_TRUE(tickUntil(*dialog, [&] {
        busy();
        // Three clock answers mean at least two whole cycles have been answered before the checks
        // below.
        return logger->counters().count(DC::GetActualTime) >= 3;
    }));
    // Eight is the whole cycle, so at some tick every request of the cycle was queued at once.
    EXPECT_EQ(maxInFlight, 8u);
    EXPECT_EQ(dialog->anemometerTypes(), 0x02);

    const std::pair<int, const char*> fields[] = {
        {110, "12345"},
        {111, "00.9"},
        {112, "00.0"},
        {113, "n.a."},
        {114, "042"},
        {115, "05.0"},
        {116, "00.0"},
        {117, "n.a."},
        {118, "350"},
        {119, "90"},
        {120, "n.a."},
        {121, "n.a."},
        {122, "270"},
        {123, "100"},
        {124, "n.a."},
        {125, "n.a."},
        {160, "-10"},
        {161, "3"},
        {162, "1013"},
        {163, "850"},
        {105, "12.5"},
        {106, "12.3"},
        {101, "4.000128"},
        {102, "Success!!!"},
        {103, "Power-down at 27/01/02 03:04:05"},
    };
    // Each expected text follows from the state set above through the format rules of the tests
    // before.
    for (auto [id, shown] : fields) EXPECT_EQ(text(*dialog, id), shown) << id;
    // The clock field changes from cycle to cycle, so only its length is checked: 17, the length
    // of "27/01/02 03:04:05".
    EXPECT_EQ(text(*dialog, 104).size(), 17u) << text(*dialog, 104);

    // The logger answered them in the order they were asked, each cycle complete.
    std::vector<uint16_t> order;
    // The log is filtered to the codes compared against the cycle, so other requests such as the
    // login do not shift the positions.
    for (const SimLoggerRequest& r : logger->counters().log)
        if (r.code >= DC::GetBatteryVoltage || r.code == DC::GetResetStatus || r.code == DC::GetFrequency ||
            r.code == DC::GetActualTime)
            order.push_back(r.code);
    const auto& cycle = ORVI_Winddata::CycleCommands();
    // The last entry is skipped, and at most three cycles are compared; i % 8 wraps each position
    // onto the cycle.
    for (size_t i = 0; i + 1 < order.size() && i < 24; ++i) EXPECT_EQ(order[i], cycle[i % 8]) << i;

    // One keep-alive per windspeed answer.
    size_t keepAlives = 0;
    for (const Event& e : view.events) keepAlives += e.code == CE_KeepAlive;
    EXPECT_GE(keepAlives, 2u);
    // Keep-alives can never outnumber windspeed requests, and two answered cycles give at least
    // two.
    EXPECT_LE(keepAlives, logger->counters().count(DC::GetWindspeed));
}

TEST_F(ActualDataTest, LiveValuesChangeFromCycleToCycle) {
    logger->setLiveValues(true);
    open();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return text(*dialog, 110) != ""; }));
    std::set<std::string> speeds;
    // 600 ticks is 60 s of simulated time, long enough for the changing values to show several
    // speeds.
    for (int i = 0; i < 600; ++i) {
        tick(*dialog);
        speeds.insert(text(*dialog, 110));
    }
    EXPECT_GT(speeds.size(), 3u);
}

TEST_F(ActualDataTest, TheCycleStopsAfterOneFailure) {
    open();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return logger->counters().count(DC::GetActualTime) >= 2; }));
    // The fault fires only once, so a stop comes from the dialog, not from repeated failures.
    logger->setFault(DC::GetPressure, CommandFault::withStatus(2).times(1));
    // Waits until no job is left, so the request count below is taken after the failed cycle has
    // ended.
    ASSERT_TRUE(tickUntil(*dialog, [&] { return engine.JobQueueEmpty(); }));
    const uint64_t requests = logger->counters().log.size();
    for (int i = 0; i < 100; ++i) tick(*dialog);
    EXPECT_EQ(logger->counters().log.size(), requests) << "nothing is asked for any more";
    EXPECT_EQ(text(*dialog, 102), "Connection Error");
}

TEST_F(ActualDataTest, RefusedLoginAsksForNothingMore) {
    // With no times() limit, every login is refused.
    logger->setFault(DC::LoginUserID, CommandFault::withStatus(3));
    open();
    ASSERT_TRUE(tickUntil(*dialog, [&] { return text(*dialog, 102) != ""; }));
    for (int i = 0; i < 50; ++i) tick(*dialog);
    EXPECT_EQ(text(*dialog, 102), "Login Error!!!");
    // The login is the only request in the log, so no data request was ever sent.
    EXPECT_EQ(logger->counters().log.size(), 1u);
}

}  // namespace
}  // namespace tavrel::test
