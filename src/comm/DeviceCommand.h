#pragma once
// Device command codes of the logger, with their names, the payload length the
// callers pass and the answer data length a successful answer must carry.

#include <cstddef>
#include <cstdint>

#include "comm/Iic.h"

namespace tavrel {

namespace DeviceCommand {
enum Code : uint32_t {
    ReadData = 0x0000,
    ReadAllData = 0x03FF,
    DownloadProgramBlock = 0x8000,
    UploadProgramBlock = 0x8001,
    SetActiveBank = 0x8002,
    GetActiveBank = 0x8003,
    Boot = 0x8004,
    Bye = 0x8005,
    GetFirmwareChecksum = 0x8006,
    GetFirmwareVersion = 0x8007,
    GetSerialNumber = 0x8008,
    GetResetStatus = 0x8009,
    GetFrequency = 0x800A,
    Logout = 0x8010,
    LoginUserID = 0x8011,
    LoginPassword = 0x8012,
    SetUserID = 0x8013,
    GetUserID = 0x8014,
    SetPassword = 0x8017,
    GetPassword = 0x8018,
    SetInitstring = 0x8020,
    GetInitstring = 0x8021,
    SetDialstring = 0x8022,
    GetDialstring = 0x8023,
    SetHangupstring = 0x8024,
    GetHangupstring = 0x8025,
    SetPhonenumber = 0x8026,
    GetPhonenumber = 0x8027,
    SetSitename = 0x8028,
    GetSitename = 0x8029,
    SetActualTime = 0x802A,
    GetActualTime = 0x802B,
    SetDialTime = 0x802C,
    GetDialTime = 0x802D,
    SetModemmode = 0x802E,
    GetModemmode = 0x802F,
    SetRepetitionCycle = 0x8030,
    GetRepetitionCycle = 0x8031,
    SetWindrun = 0x8032,
    GetWindrun = 0x8033,
    SetOffset = 0x8034,
    GetOffset = 0x8035,
    SetWindvaneType = 0x8036,
    GetWindvaneType = 0x8037,
    SetAverageTime = 0x8038,
    GetAverageTime = 0x8039,
    SetConfigByte = 0x803A,
    GetConfigByte = 0x803B,
    DownloadDataBlock = 0x803C,
    UploadDataBlock = 0x803D,
    SetAnemometerType = 0x803E,
    GetAnemometerType = 0x803F,
    SetAlarmMask = 0x8040,
    GetAlarmMask = 0x8041,
    ClearAlarmHistory = 0x8042,
    GetAlarmHistory = 0x8043,
    GetBatteryVoltage = 0x8050,
    GetWindspeed = 0x8051,
    GetWinddirection = 0x8052,
    ReadWindvane = 0x8053,
    SampleWindvane = 0x8054,
    WriteWindvane = 0x8055,
    GetTemperature = 0x8056,
    GetPressure = 0x8057,
};
}  // namespace DeviceCommand

// How the data of a successful answer reach the answer buffer.
enum class AnswerCopy : uint8_t {
    None,         // no answer data
    Bytes,        // the answer length in bytes
    Text,         // up to the first zero byte, at most 63 characters
    BlockNotice,  // a block notice; the buffer gets a text, nothing is stored
};

struct DeviceCommandInfo {
    uint32_t code;
    const char* name;       // the listed name, or the code's identifier for the unlisted ones
    bool listed;            // one of the 57 rows of the command list
    uint8_t requestLength;  // payload the callers pass (some callers pass another)
    uint8_t answerLength;   // answer data bytes a successful answer carries
    AnswerCopy copy;
};

constexpr size_t DeviceCommandCount = 64;
constexpr size_t DeviceCommandListRows = 57;

// All 64 codes in code order.
extern const DeviceCommandInfo DeviceCommandTable[DeviceCommandCount];
// The 57 rows {name, code} of the command list, in list order (the anemometer
// rows stand between "Get Windvane Type" and "Set Average Time").
extern const OptionRow DeviceCommandList[DeviceCommandListRows];

// nullptr for a code without an entry.
const DeviceCommandInfo* FindDeviceCommand(uint32_t code);
// The command's name, or "" for a code without an entry.
const char* DeviceCommandName(uint32_t code);

}  // namespace tavrel
