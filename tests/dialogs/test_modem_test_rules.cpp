// What the modem test reads from a "+CSQ" reply.
#include <gtest/gtest.h>

#include "dialogs/ModemTestRules.h"

namespace tavrel {
namespace {

// Each reply is decoded twice, once online and once offline. The rssi text must match in both
// modes, while the listed bit error rate is expected only online. The rows show that 99 gives
// NotDetectable for either value, 31 gives the top "> -51 dBm" and 32 gives NotDetectable. A reply
// without the "+CSQ: " prefix and its space, or with letters in place of digits, gives nothing at
// all.
TEST(CsqDecoder, RepliesAsTheModemOperationsReturnThem) {
    struct Case {
        const char* reply;
        const char* rssi;
        const char* ber;
    } cases[] = {
        {"+CSQ: 17,99OK", "-79 dBm", NotDetectable},
        {"+CSQ: 30,0OK", "-53 dBm", "BER < 0,2 %"},
        {"+CSQ: 31,7OK", "> -51 dBm", "12,8 % < BER"},
        {"+CSQ: 0,1OK", "< -113 dBm", "0,2 % < BER < 0,4 %"},
        {"+CSQ: 1,2", "-111 dBm", "0,4 % < BER < 0,8 %"},
        {"+CSQ: 99,99OK", NotDetectable, NotDetectable},
        {"+CSQ: 9,3OK", "-95 dBm", "0,8 % < BER < 1,6 %"},
        {"+CSQ: 20,5", "-73 dBm", "3,2 % < BER < 6,4 %"},
        {"+CSQ: 32,6OK", NotDetectable, "6,4 % < BER < 12,8 %"},
        {"AT+CSQ+CSQ: 17,4OK", "-79 dBm", "1,6 % < BER < 3,2 %"},  // behind an echo
        // Short and malformed replies: never read past the end.
        {"+CSQ: 1", "-111 dBm", NotDetectable},
        {"+CSQ: 12", "-89 dBm", NotDetectable},
        {"+CSQ: 12,", "-89 dBm", NotDetectable},
        {"+CSQ: ", NotDetectable, NotDetectable},
        {"+CSQ: x,yOK", NotDetectable, NotDetectable},
        {"+CSQ:17,99", NotDetectable, NotDetectable},
        {"ERROR", NotDetectable, NotDetectable},
        {"TIMEOUT", NotDetectable, NotDetectable},
        {"", NotDetectable, NotDetectable},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE prints the reply with every failure in this iteration, since one loop
        // covers all the rows.
        SCOPED_TRACE(c.reply);
        const SignalQuality online = DecodeCsqReply(c.reply, true);
        EXPECT_EQ(online.rssi, c.rssi);
        EXPECT_EQ(online.ber, c.ber);
        // Offline there is no bit error rate.
        const SignalQuality offline = DecodeCsqReply(c.reply, false);
        EXPECT_EQ(offline.rssi, c.rssi);
        EXPECT_EQ(offline.ber, NotDetectable);
    }
}

}  // namespace
}  // namespace tavrel
