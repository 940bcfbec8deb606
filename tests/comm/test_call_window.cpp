// The error journal's call window follows the call on the line: a dial's
// CONNECT, a carrier that comes up and a dump open it; a hang-up, the carrier's
// loss and the port's reopening close it. Outside it every entry is written
// with its text; inside it the first entry of every kind is written and its
// repeats are only counted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/ReadData.h"
#include "readdata_support.h"
#include "sim/SimModem.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

struct QuietCaller : RemoteEndpoint {
    void fromModem(int64_t, const uint8_t*, size_t) override {}
};

// The engine's fixture with the emulated modem at the far end of the line.
class CallWindow : public EngineFixture {
  protected:
    QuietCaller caller;  // outlives the modem, which tells it of a hang-up
    SimModem modem{line};

    void SetUp() override {
        EngineFixture::SetUp();
        setAppClock(&clock);
        modem.attach();
        modem.setEscapeGuardMs(1000);
        DialScript dial;
        dial.outcome = DialOutcome::Connect;
        dial.delayMs = 2000;
        dial.endpoint = &caller;
        modem.setDefaultDial(dial);
    }
    void TearDown() override {
        modem.detach();
        setAppClock(nullptr);
        EngineFixture::TearDown();
    }
    uint32_t count() {
        uint32_t n = 0;
        XH_ReadEntryCount(n);
        return n;
    }
    // Ten kinds, each twice: how many entries reached the file.
    uint32_t logTenKindsTwice() {
        const uint32_t before = count();
        for (int repeat = 0; repeat < 2; ++repeat)
            for (uint32_t kind = 0; kind < 10; ++kind) XH_LOG(107, kind, kindText(kind).c_str());
        return count() - before;
    }
    static std::string kindText(uint32_t kind) {
        return "Can not write data file " + std::to_string(kind) + "!!!";
    }
    // Whether the newest entries hold every one of the ten texts.
    bool everyKindWritten() {
        const std::vector<std::string> texts = journalTexts(journalDir);
        for (uint32_t kind = 0; kind < 10; ++kind)
            if (std::find(texts.end() - 20, texts.end(), kindText(kind)) == texts.end()) return false;
        return true;
    }
};

TEST_F(CallWindow, FollowsTheCallNotThePortMode) {
    // The reconfiguration of a call-in (what the sequencer does at the carrier) keeps its window.
    sink.onEvent = [&](uint32_t code, uint32_t) {
        if (code == CE_LineCarrierDetected) rd->ReconfigurePort(0);
    };
    struct Phase {
        const char* name;
        std::function<void()> enter;
        bool inCall;
        uint32_t written;  // of the ten kinds logged twice
    };
    std::string reply;
    const std::vector<Phase> phases = {
        {"modem mode, idle",
         [&] {
             ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineModemReady, 0}}));
         },
         false, 20},
        {"modem ready again after the cable came back",
         [&] {
             modem.detach();
             tick();
             modem.attach();
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineCtsLost, 0}, {CE_LineModemReady, 0}}));
         },
         false, 20},
        {"dialled call", [&] { ASSERT_EQ(rd->DialSite("ATDT", "0301234", reply), 0); }, true, 10},
        {"dialled call, its carrier seen",
         [&] {
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineCarrierDetected, 0}}));
         },
         true, 0},  // the same call: its kinds are known already
        {"hung up",
         [&] {
             rd->HangupModem("ATH", reply);
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineCarrierLost, 0}}));
         },
         false, 20},
        {"call-in",
         [&] {
             ASSERT_TRUE(modem.incomingCall(caller, 9600, 1));
             clock.advance(5000);
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineCarrierDetected, 0}}));
         },
         true, 10},
        {"caller gone",
         [&] {
             modem.remoteHangup();
             tick();
             EXPECT_EQ(sink.take(), (std::vector<Event>{{CE_LineCarrierLost, 0}}));
         },
         false, 20},
        {"direct mode, idle",
         [&] {
             // No modem on the cable, so the line watch leaves the port in direct mode.
             modem.detach();
             rd->ClosePort();
             ASSERT_EQ(rd->OpenPort(&sink, 1), V24_OK);
         },
         false, 20},
        {"cable dump",
         [&] {
             ps = PollStartDump;
             tick();
         },
         true, 10},
        {"port reopened",
         [&] {
             ps = PollIdle;
             rd->ClosePort();
             ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
         },
         false, 20},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        p.enter();
        // In a call the first entry of each kind is written; outside it every entry.
        EXPECT_EQ(logTenKindsTwice(), p.written);
        EXPECT_EQ(XH_InCall(), p.inCall);
        if (!p.inCall) {
            EXPECT_TRUE(everyKindWritten());
        }
    }
}

}  // namespace
