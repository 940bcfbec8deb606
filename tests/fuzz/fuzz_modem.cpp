// Modem dialogue reply handling: whatever the modem answers, and however it
// echoes the command, the reply handed back never shows the PIN, nor does the
// journal, and the result is one of the dialogue's codes.
//
// Input: PIN digits (count byte 1-8, digit bytes), which call (0 AT, 1 PIN,
// 2 dial, 3 hang-up), a time-out byte (x100 ms), then the modem's bytes.

#include <string>

#include "FuzzSupport.h"
#include "comm/ModemDialogue.h"
#include "comm/V24.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {
constexpr int kPort = 5;

// Answers the first command written with the fuzzed bytes, as a modem would.
struct Modem : LinePeer {
    EmulatedLine* line = nullptr;
    std::string reply;
    bool answered = false;
    void onHostBytes(int64_t, const uint8_t*, size_t) override {
        if (answered) return;
        answered = true;
        line->sendToHost(reply);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)workDirectory();
    Input in(data, size);
    std::string pin;
    for (unsigned n = in.byte() % 8 + 1; n > 0; --n) pin += static_cast<char>('0' + in.byte() % 10);
    const unsigned call = in.byte() % 4;
    const uint32_t timeoutMs = (in.byte() % 40) * 100u;

    SimClock clock;
    EmulatedLine line(clock, "fuzz-modem");
    Modem modem;
    modem.line = &line;
    modem.reply = std::string(in.rest());
    // The modem echoes what it was sent, the PIN command among it.
    if (!modem.reply.empty() && modem.reply[0] & 1) modem.reply = "AT+CPIN=" + pin + "\r" + modem.reply;
    line.attach(&modem);
    bindPortToLine(kPort, &line);
    FUZZ_CHECK(V24_Open(kPort, 5, PortFrame{}) == V24_OK, "port opens");
    SetModemPinString(pin);

    std::string reply;
    uint8_t r = 0;
    switch (call) {
        case 0:
            r = ModemSendAtCommand(kPort, timeoutMs, "AT", reply, clock);
            break;
        case 1:
            r = ModemSendAtCommand(kPort, timeoutMs, "AT+CPIN=" + pin, reply, clock);
            break;
        case 2:
            r = ModemDialSite(kPort, "ATD", "5550" + pin, reply, clock);
            break;
        default:
            r = ModemHangup(kPort, "ATH", reply, clock);
            break;
    }
    FUZZ_CHECK(r == 0 || r == 8 || r <= V24_ABORTED, "result code");
    FUZZ_CHECK(reply.find(pin) == std::string::npos, "the PIN is never shown");
    FUZZ_CHECK(MaskSecret(reply, pin) == reply, "nothing left to mask");
    std::string journal;
    if (readWholeFile((workDirectory() / "xh_log.txt").string(), journal))
        FUZZ_CHECK(journal.find("CPIN=" + pin) == std::string::npos, "the PIN is not journaled");

    SetModemPinString("");
    V24_Close(kPort);
    bindPortToLine(kPort, nullptr);
    line.attach(nullptr);
    return 0;
}
