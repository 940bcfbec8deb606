/*
 * Holds the logger's command codes in two constant tables and looks them up. DeviceCommandTable
 * gives every code, sorted by code, its name, whether the operator's list shows it, the request
 * and answer lengths, and how answer data are copied. FindDeviceCommand and DeviceCommandName
 * search it by binary search. DeviceCommandList is the {name, code} list in display order, made of
 * exactly the codes marked listed in the table. Nothing here changes at run time.
 */
#include "comm/DeviceCommand.h"

#include <algorithm>

namespace tavrel {

namespace {
// One-letter aliases for the answer copy modes keep each table row on one line, and the unnamed
// namespace keeps them inside this file.
constexpr AnswerCopy N = AnswerCopy::None;
constexpr AnswerCopy B = AnswerCopy::Bytes;
constexpr AnswerCopy T = AnswerCopy::Text;
constexpr AnswerCopy K = AnswerCopy::BlockNotice;
}  // namespace

// Rows must stay in strictly ascending code order because FindDeviceCommand binary-searches them,
// and a row out of place makes lookups near it miss. A shorter initializer still compiles and
// zero-fills the trailing rows, so adding or removing a row needs DeviceCommandCount changed too.
// For example, {0x8001, ..., 2, 64, B} means callers send 2 payload bytes and a successful answer
// brings 64 bytes, copied as they are.
const DeviceCommandInfo DeviceCommandTable[DeviceCommandCount] = {
    {0x0000, "ReadData", true, 0, 0, K},
    {0x03FF, "ReadAllData", true, 0, 0, K},
    {0x8000, "Download Program Block", true, 66, 0, N},
    {0x8001, "Upload Program Block", true, 2, 64, B},
    {0x8002, "Set Active Bank", true, 1, 0, N},
    {0x8003, "Get Active Bank", true, 0, 1, B},
    {0x8004, "Boot", true, 0, 0, N},
    {0x8005, "Bye", true, 0, 0, T},
    {0x8006, "Get Firmware Checksum", true, 1, 2, B},
    {0x8007, "Get Firmware Version", true, 1, 20, B},
    {0x8008, "Get Serial Number", true, 0, 2, B},
    {0x8009, "GetResetStatus", false, 0, 8, B},
    {0x800A, "GetFrequency", false, 0, 6, B},
    {0x8010, "Logout", true, 0, 0, T},
    {0x8011, "Login UserID", true, 8, 0, N},
    {0x8012, "Login Password", true, 8, 0, N},
    {0x8013, "Set UserID", true, 9, 0, N},
    {0x8014, "Get UserID", true, 1, 8, B},
    {0x8017, "Set Password", true, 9, 0, N},
    {0x8018, "Get Password", true, 1, 8, B},
    {0x8020, "Set Initstring", true, 64, 0, N},
    {0x8021, "Get Initstring", true, 0, 64, B},
    {0x8022, "Set Dialstring", true, 16, 0, N},
    {0x8023, "Get Dialstring", true, 0, 16, B},
    {0x8024, "Set Hangupstring", true, 16, 0, N},
    {0x8025, "Get Hangupstring", true, 0, 16, B},
    {0x8026, "Set Phonenumber", true, 33, 0, N},
    {0x8027, "Get Phonenumber", true, 1, 32, B},
    {0x8028, "Set Sitename", true, 16, 0, N},
    {0x8029, "Get Sitename", true, 0, 16, B},
    {0x802A, "Set Actual Time", true, 6, 0, N},
    {0x802B, "Get Actual Time", true, 0, 6, B},
    {0x802C, "Set Dial Time", true, 6, 0, N},
    {0x802D, "Get Dial Time", true, 0, 6, B},
    {0x802E, "Set Modemmode", true, 2, 0, N},
    {0x802F, "Get Modemmode", true, 0, 2, B},
    {0x8030, "Set Repetition Cycle", true, 1, 0, N},
    {0x8031, "Get Repetition Cycle", true, 0, 1, B},
    {0x8032, "Set Windrun", true, 8, 0, N},
    {0x8033, "Get Windrun", true, 0, 8, B},
    {0x8034, "Set Offset", true, 8, 0, N},
    {0x8035, "Get Offset", true, 0, 8, B},
    {0x8036, "Set Windvane Type", true, 2, 0, N},
    {0x8037, "Get Windvane Type", true, 0, 2, B},
    {0x8038, "Set Average Time", true, 1, 0, N},
    {0x8039, "Get Average Time", true, 0, 1, B},
    {0x803A, "Set Config Byte", true, 2, 0, N},
    {0x803B, "Get Config Byte", true, 0, 2, B},
    {0x803C, "Download Data Block", true, 66, 0, N},
    {0x803D, "Upload Data Block", true, 2, 64, B},
    {0x803E, "Set Anemometer Type", true, 4, 0, N},
    {0x803F, "Get Anemometer Type", true, 4, 4, B},
    {0x8040, "SetAlarmMask", false, 9, 0, N},
    {0x8041, "GetAlarmMask", false, 1, 8, B},
    {0x8042, "Clear Alarm History", true, 0, 0, N},
    {0x8043, "Get Alarm History", true, 1, 16, B},
    {0x8050, "Get Battery Voltage", true, 0, 2, B},
    {0x8051, "Get Windspeed", true, 0, 16, B},
    {0x8052, "Get Winddirection", true, 0, 8, B},
    {0x8053, "ReadWindvane", false, 0, 16, B},
    {0x8054, "SampleWindvane", false, 0, 16, B},
    {0x8055, "WriteWindvane", false, 16, 0, N},
    {0x8056, "Get Temperature", true, 0, 2, B},
    {0x8057, "Get Pressure", true, 0, 2, B},
};

// Rows follow display order, not code order, so any search here must be linear. The seven codes
// marked unlisted in DeviceCommandTable, such as 0x8009 and 0x8053, have no row.
const OptionRow DeviceCommandList[DeviceCommandListRows] = {
    {"ReadData", 0x0000},
    {"ReadAllData", 0x03FF},
    {"Download Program Block", 0x8000},
    {"Upload Program Block", 0x8001},
    {"Set Active Bank", 0x8002},
    {"Get Active Bank", 0x8003},
    {"Boot", 0x8004},
    {"Bye", 0x8005},
    {"Get Firmware Checksum", 0x8006},
    {"Get Firmware Version", 0x8007},
    {"Get Serial Number", 0x8008},
    {"Logout", 0x8010},
    {"Login UserID", 0x8011},
    {"Login Password", 0x8012},
    {"Set UserID", 0x8013},
    {"Get UserID", 0x8014},
    {"Set Password", 0x8017},
    {"Get Password", 0x8018},
    {"Set Initstring", 0x8020},
    {"Get Initstring", 0x8021},
    {"Set Dialstring", 0x8022},
    {"Get Dialstring", 0x8023},
    {"Set Hangupstring", 0x8024},
    {"Get Hangupstring", 0x8025},
    {"Set Phonenumber", 0x8026},
    {"Get Phonenumber", 0x8027},
    {"Set Sitename", 0x8028},
    {"Get Sitename", 0x8029},
    {"Set Actual Time", 0x802A},
    {"Get Actual Time", 0x802B},
    {"Set Dial Time", 0x802C},
    {"Get Dial Time", 0x802D},
    {"Set Modemmode", 0x802E},
    {"Get Modemmode", 0x802F},
    {"Set Repetition Cycle", 0x8030},
    {"Get Repetition Cycle", 0x8031},
    {"Set Windrun", 0x8032},
    {"Get Windrun", 0x8033},
    {"Set Offset", 0x8034},
    {"Get Offset", 0x8035},
    {"Set Windvane Type", 0x8036},
    {"Get Windvane Type", 0x8037},
    {"Set Anemometer Type", 0x803E},
    {"Get Anemometer Type", 0x803F},
    {"Set Average Time", 0x8038},
    {"Get Average Time", 0x8039},
    {"Set Config Byte", 0x803A},
    {"Get Config Byte", 0x803B},
    {"Download Data Block", 0x803C},
    {"Upload Data Block", 0x803D},
    {"Clear Alarm History", 0x8042},
    {"Get Alarm History", 0x8043},
    {"Get Battery Voltage", 0x8050},
    {"Get Windspeed", 0x8051},
    {"Get Winddirection", 0x8052},
    {"Get Temperature", 0x8056},
    {"Get Pressure", 0x8057},
};

const DeviceCommandInfo* FindDeviceCommand(uint32_t code) {
    const DeviceCommandInfo* end = DeviceCommandTable + DeviceCommandCount;
    // lower_bound yields the first row whose code is not below the one asked for. For example,
    // 0x800B lands on the 0x8010 row, whose code differs, so the result is nullptr.
    const DeviceCommandInfo* it = std::lower_bound(
        DeviceCommandTable, end, code, [](const DeviceCommandInfo& row, uint32_t c) { return row.code < c; });
    // The end check covers codes above the last row, such as 0x9000, where lower_bound returns end
    // and no row may be read.
    return it != end && it->code == code ? it : nullptr;
}

// Returns a pointer into the constant table, valid for the whole run. Returning "" for an unknown
// code lets callers print the result without a null check.
const char* DeviceCommandName(uint32_t code) {
    const DeviceCommandInfo* info = FindDeviceCommand(code);
    return info ? info->name : "";
}

}  // namespace tavrel
