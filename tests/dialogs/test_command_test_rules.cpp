// The command test's payload table and answer decoder.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "comm/DeviceCommand.h"
#include "dialogs/CommandTestRules.h"

namespace tavrel {
namespace {

namespace DC = DeviceCommand;
using Bytes = std::vector<uint8_t>;

// Builds an expected payload: the text's bytes are appended after the head, then the whole is
// padded with zeros or cut to length. For example, withText({'2'}, "", 9) gives '2' and eight
// zeros, and withText({'2'}, "ABCDEFGH", 9) gives '2' followed by A to H with no padding.
Bytes withText(Bytes head, const std::string& text, size_t length) {
    for (char c : text) head.push_back(static_cast<uint8_t>(c));
    head.resize(length, 0);
    return head;
}

// Worked examples from the table: SetWindrun sends each of its four numbers as 16 bits with the
// high byte first, so 1000 becomes 03 E8 and 3000 becomes 0B B8. A time "yy/m/d hh:mm" goes out in
// reverse order with seconds first, so "24/5/17 12:30" becomes 00 1E 0C 11 05 18. SetConfigByte
// reads two hex pairs in either case, so "3 f" becomes 03 0F.
TEST(CommandTestPayload, BuiltFromTheDataText) {
    struct Case {
        uint32_t code;
        std::string text;
        Bytes expected;
    };
    const Case cases[] = {
        {DC::SetWindrun, "1000 2000 3000 0", {0x03, 0xE8, 0x07, 0xD0, 0x0B, 0xB8, 0x00, 0x00}},
        {DC::SetOffset, "  1 65535 0 256 ", {0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
        {DC::SetActualTime, "24/5/17 12:30", {0x00, 0x1E, 0x0C, 0x11, 0x05, 0x18}},
        {DC::SetDialTime, "24/5/17 12:30", {0x00, 0x1E, 0x0C, 0x11, 0x05, 0x18}},
        // What "Get Actual Time" shows can be sent back; its seconds go as 0.
        {DC::SetActualTime, "24/05/17 12:30:45", {0x00, 0x1E, 0x0C, 0x11, 0x05, 0x18}},
        {DC::SetConfigByte, "83 1F", {0x83, 0x1F}},
        {DC::SetConfigByte, "3 f", {0x03, 0x0F}},
        {DC::GetFirmwareVersion, "2", {0x81}},
        {DC::GetFirmwareVersion, "1", {0x80}},
        {DC::GetFirmwareChecksum, "x", {0x00}},
        {DC::GetFirmwareChecksum, "", {0x00}},
        {DC::GetUserID, "2", {'2'}},
        {DC::GetPassword, "1", {'1'}},
        {DC::GetPhonenumber, "2xyz", {'2'}},
        {DC::GetAlarmHistory, "7", {0x01}},
        {DC::SetUserID, "2 ABCDEFGH", withText({'2'}, "ABCDEFGH", 9)},
        {DC::SetUserID, "2", withText({'2'}, "", 9)},
        {DC::SetPassword, "1 Geheim12", withText({'1'}, "Geheim12", 9)},
        {DC::SetPhonenumber, "1 0301111", withText({'1'}, "0301111", 33)},
        {DC::DownloadProgramBlock, "anything", withText({0, 0, '0', '1'}, "", 66)},
        {DC::DownloadDataBlock, "", withText({0, 0, '0', '1'}, "", 66)},
        {DC::UploadProgramBlock, "12", {0, 0}},
        {DC::UploadDataBlock, "", {0, 0}},
        {DC::SetSitename, "HILL7", withText({}, "HILL7", 16)},
        {DC::SetSitename, "SIXTEEN CHARS OK", withText({}, "SIXTEEN CHARS OK", 16)},
        {DC::SetInitstring, std::string(64, 'I'), withText({}, std::string(64, 'I'), 64)},
        {DC::LoginUserID, "LodmXE0", withText({}, "LodmXE0", 8)},
        // The command test's own lengths.
        {DC::GetActiveBank, "12", {}},
        {DC::GetAnemometerType, "12", {}},
        {DC::GetSerialNumber, "", {}},
        {DC::SetRepetitionCycle, "5", {'5'}},
        {0x1234, "text", {}},
    };
    // Each case checks three things together: the build succeeds, the bytes match, and the length
    // matches the length table.
    for (const Case& c : cases) {
        // The code in hex and the quoted text name the failing case, because the loop alone would
        // not.
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " \"" << c.text << "\"");
        const CommandTestPayload p = BuildCommandTestPayload(c.code, c.text);
        // On failure the builder's own reason is printed beside the check.
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.bytes, c.expected);
        // The builder and CommandTestPayloadLength must agree. Commands whose length is zero, such
        // as GetActiveBank or the unknown code 0x1234, therefore get an empty payload whatever
        // text is typed.
        EXPECT_EQ(p.bytes.size(), CommandTestPayloadLength(c.code));
    }
}

TEST(CommandTestPayload, MalformedTextIsRefusedWithAReason) {
    struct Case {
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {DC::SetWindrun, "1000 2000"},  // two numbers only
        {DC::SetWindrun, ""},
        {DC::SetWindrun, "1000 2000 3000 0 5"},  // one too many
        {DC::SetWindrun, "1000 -2 3000 0"},      // no signs
        {DC::SetOffset, "1 2 3 65536"},          // does not fit 16 bits
        {DC::SetOffset, "1 2 3 4x"},
        {DC::SetActualTime, "24/5/17"},
        {DC::SetActualTime, "24-5-17 12:30"},
        {DC::SetActualTime, "24/5/17 12:300"},  // not a byte
        {DC::SetDialTime, "2024/5/17 12:30"},   // nor is the year
        {DC::SetConfigByte, "83"},
        {DC::SetConfigByte, "G3 1F"},
        {DC::SetConfigByte, "83 1F 00"},
        // Longer than the payload takes: cut, it would set another value.
        {DC::SetPassword, "1 Geheim1234"},
        {DC::SetUserID, "2 ABCDEFGHI"},
        {DC::SetPhonenumber, "1 " + std::string(33, '5')},
        {DC::SetSitename, "A NAME LONGER THAN SIXTEEN"},
        {DC::LoginPassword, "Geheim123"},
        {DC::SetInitstring, std::string(65, 'I')},
        {DC::SetRepetitionCycle, "10"},
    };
    // Every case here is refused: too few or too many fields, signs, values that overflow a byte
    // or 16 bits, wrong separators, and texts longer than the payload holds.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " \"" << c.text << "\"");
        const CommandTestPayload p = BuildCommandTestPayload(c.code, c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_FALSE(p.error.empty());
        // Every refusal ends in "!!!", the same ending the status texts use.
        EXPECT_EQ(p.error.substr(p.error.size() - 3), "!!!");
        // The refusal never repeats the text, which may be a secret.
        if (c.text.size() > 4) {
            EXPECT_EQ(p.error.find(c.text.substr(2)), std::string::npos);
        }
    }
    // The exact wording is pinned for two kinds of refusal. Seventeen 'N's is one more than the
    // sixteen characters that "SIXTEEN CHARS OK" shows are accepted.
    EXPECT_EQ(BuildCommandTestPayload(DC::SetPassword, "1 Geheim1234").error,
              "Data not valid: entry and at most 8 characters!!!");
    EXPECT_EQ(BuildCommandTestPayload(DC::SetSitename, std::string(17, 'N')).error,
              "Data not valid: at most 16 characters!!!");
}

// The decoder takes a command code and a raw answer buffer. It returns the text to show, or
// nullopt for commands whose answer is not shown, such as Logout, SetWindrun and UploadDataBlock.
TEST(CommandTestAnswer, DecodedByCommand) {
    struct Case {
        uint32_t code;
        Bytes data;
        std::optional<std::string> text;
    };
    Bytes version(20, 0);
    for (size_t i = 0; i < 11; ++i) version[i] = static_cast<uint8_t>("ORVI-RC SIM"[i]);
    version[16] = 1;
    version[17] = 2;
    version[18] = 200;
    version[19] = 4;
    // Worked numbers from the table: windrun and windspeed are 16-bit values shown in thousands
    // with one decimal and no rounding up. So 0x3039 = 12345 gives "12.3" and 0x0063 = 99 gives
    // "00.0". In an alarm record, bit 7 of byte 0 picks "Raise" with the time in bytes 4 to 9, or
    // "Clear" with the time in bytes 10 to 15. Each time is read seconds first.
    const Case cases[] = {
        {DC::GetFirmwareChecksum, {0x12, 0xAB}, "0x12AB"},
        {DC::GetFirmwareChecksum, {0, 0}, "0x0000"},
        {DC::GetFirmwareVersion, version, "ORVI-RC SIM V1.2.200.4"},
        {DC::GetActualTime, {5, 30, 12, 17, 5, 24}, "24/05/17 12:30:05"},
        {DC::GetDialTime, {0, 0, 3, 1, 12, 9}, "09/12/01 03:00:00"},
        {DC::GetWindrun, {0x03, 0xE8, 0x30, 0x39, 0x00, 0x63}, "01.0 12.3 00.0"},
        {DC::GetWindspeed, {0x14, 0x50, 0x12, 0xC0, 0x17, 0xD4}, "05.2 04.8 06.1"},
        {DC::GetBatteryVoltage, {125, 100}, "2.5 12.3"},
        {DC::GetBatteryVoltage, {0, 0xF6}, "0.0 -1.2"},
        {DC::GetBatteryVoltage, {0xFE, 0}, "-156.8 0.0"},
        {DC::GetConfigByte, {0x83, 0x1F}, "83 1F"},
        {DC::GetTemperature, {0x0F, 0x0E}, "0F 0E"},
        {DC::GetPressure, {0xA3, 0x00}, "A3 00"},
        {DC::GetAlarmHistory,
         {0x83, 2, 0, 0, 5, 30, 12, 17, 5, 24, 1, 2, 3, 4, 5, 6},
         "Raise at 24/05/17 12:30:05"},
        {DC::GetAlarmHistory,
         {0x03, 2, 0, 0, 5, 30, 12, 17, 5, 24, 1, 2, 3, 4, 5, 6},
         "Clear at 06/05/04 03:02:01"},
        {DC::GetWinddirection, {4}, "120"},
        {DC::GetWinddirection, {0}, "360"},
        {DC::GetWinddirection, {1}, "30"},
        {DC::GetWinddirection, {8}, "60"},
        {DC::GetWinddirection, {11}, "330"},
        {DC::GetWinddirection, {12}, "n.a."},
        {DC::GetWinddirection, {255}, "n.a."},
        {DC::GetSitename, {'H', 'I', 'L', 'L', '7'}, "HILL7"},
        {DC::GetUserID, {'L', 'o', 'd', 'm', 'X', 'E', '0', 'Z'}, "LodmXE0Z"},
        // A password is not shown in clear.
        {DC::GetPassword, {'B', 'r', 'o', 'm', 'b', 'e', 'e', 'r'}, "********"},
        {DC::GetPassword, {'a', 'b', 'c'}, "***"},
        {DC::Logout, {'x'}, std::nullopt},
        {DC::SetWindrun, {}, std::nullopt},
        {DC::UploadDataBlock, {1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // The decoder gets only a pointer, so the case bytes are copied into a zeroed 64-byte
        // buffer. The zero tail is what ends short texts such as "HILL7" and gives "abc" exactly
        // three stars.
        std::array<uint8_t, 64> data{};
        std::copy(c.data.begin(), c.data.end(), data.begin());
        EXPECT_EQ(DecodeCommandTestAnswer(c.code, data.data()), c.text);
    }
}

// What a Get command shows must be accepted by the matching Set command, so an operator can copy a
// shown value back.
TEST(CommandTestAnswer, ReadBackFormsAreAcceptedBySetCommands) {
    std::array<uint8_t, 64> data{};
    // Assigning a shorter list to the std::array zeros the remaining bytes. The seconds value 45
    // is dropped on the way back and sent as 0.
    data = {45, 30, 12, 17, 5, 24};
    const auto time = DecodeCommandTestAnswer(DC::GetActualTime, data.data());
    ASSERT_TRUE(time);
    EXPECT_EQ(BuildCommandTestPayload(DC::SetActualTime, *time).bytes, (Bytes{0, 30, 12, 17, 5, 24}));
    data = {0x83, 0x1F};
    const auto config = DecodeCommandTestAnswer(DC::GetConfigByte, data.data());
    ASSERT_TRUE(config);
    EXPECT_EQ(BuildCommandTestPayload(DC::SetConfigByte, *config).bytes, (Bytes{0x83, 0x1F}));
}

// Status texts for 6, 7 and 12 all fall back to "Unknown Error!!!".
TEST(CommandTestTexts, StatusSecretsAndConfirmations) {
    const std::pair<uint8_t, const char*> statuses[] = {
        {0, "Success!!!"},        {1, "Parameter out of range!!!"}, {2, "I\u00B2C-Bus Error!!!"},
        {3, "Login Error!!!"},    {4, "Access denied!!!"},          {5, "Response length is out of range!!!"},
        {6, "Unknown Error!!!"},  {7, "Unknown Error!!!"},          {8, "Telegram Timeout Error!!!"},
        {12, "Unknown Error!!!"},
    };
    // The status goes out as an int, because a uint8_t would print as a character.
    for (auto [status, text] : statuses) EXPECT_STREQ(CommandTestStatusText(status), text) << int(status);

    // The passwords and init string 1, the modem's PIN.
    for (uint32_t code :
         {DC::SetPassword, DC::LoginPassword, DC::GetPassword, DC::SetInitstring, DC::GetInitstring})
        EXPECT_TRUE(CommandTestDataIsSecret(code)) << std::hex << code;
    // User IDs, dial strings and site names are not treated as secret, unlike the passwords and
    // the init strings above.
    for (uint32_t code : {DC::LoginUserID, DC::SetUserID, DC::GetDialstring, DC::SetSitename})
        EXPECT_FALSE(CommandTestDataIsSecret(code)) << std::hex << code;

    // These four commands get a confirmation text before they are sent. The uploads, GetActiveBank
    // and SetSitename get nullptr and go out without asking.
    for (uint32_t code : {DC::DownloadProgramBlock, DC::DownloadDataBlock, DC::Boot, DC::ClearAlarmHistory})
        EXPECT_NE(CommandTestConfirmation(code), nullptr) << std::hex << code;
    for (uint32_t code : {DC::UploadProgramBlock, DC::UploadDataBlock, DC::GetActiveBank, DC::SetSitename})
        EXPECT_EQ(CommandTestConfirmation(code), nullptr) << std::hex << code;
}

}  // namespace
}  // namespace tavrel
