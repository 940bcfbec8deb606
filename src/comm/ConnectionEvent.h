#pragma once
// Events of the communication engine and the interface of whoever receives
// them. The receiver is called synchronously from inside ReadData::Poll (or by
// a dialog directly, for the two name queries) and its result matters only for
// the queries 0x600 and 0x601.

#include <cstdint>

namespace tavrel {

// Message number of the connection event, kept for the handlers' tables.
constexpr uint32_t WM_CONNECTIONEVENT = 50;

// Codes of a connection event. 0..100 are read progress in percent; 0x8000..0x8057
// are device command codes (an answer stored, or the last try timed out) and
// come with the job number.
enum ConnectionEvent : uint32_t {
    CE_ProgressFirst = 0,
    CE_ProgressLast = 100,

    CE_OpeningPort = 0x400,  // not sent
    CE_DumpStarted = 0x401,
    CE_DumpSecondStep = 0x402,
    CE_UpdatingSite = 0x403,  // not sent
    CE_DumpHeaderBlocks = 0x404,
    CE_DumpHeaderComplete = 0x405,  // header blocks are in the image (sent twice per dump)
    CE_DumpComplete = 0x406,        // all blocks are in the image
    CE_DumpFailed = 0x407,

    CE_RegionNameQuery = 0x600,  // result 9: name used, else 0
    CE_SiteNameQuery = 0x601,    // result 10: name used, 11: serial number used, else 0

    CE_LineModemReady = 0x700,  // CTS with DSR; port just switched to modem mode
    CE_LineCarrierLost = 0x701,
    CE_LineCarrierDetected = 0x702,
    CE_LineCtsLost = 0x703,       // port just switched to direct mode
    CE_LineDirectLogger = 0x704,  // CTS without DSR: a logger on the cable

    CE_KeepAlive = 0x800,
    CE_Unused801 = 0x801,  // not sent; ignored

    CE_CommandFirst = 0x8000,
    CE_CommandLast = 0x8057,
};

// Results of the name queries.
constexpr uint32_t CE_RegionNameUsed = 9;
constexpr uint32_t CE_SiteNameUsed = 10;
constexpr uint32_t CE_SerialNumberUsed = 11;

inline constexpr bool IsProgressEvent(uint32_t code) {
    return code <= CE_ProgressLast;
}
inline constexpr bool IsCommandEvent(uint32_t code) {
    return code >= CE_CommandFirst && code <= CE_CommandLast;
}

// The receiver of connection events: the site view, or the device dialog that
// attached itself last. jobNumber is the job for command codes and 0 otherwise.
class ConnectionEventSink {
  public:
    virtual ~ConnectionEventSink() = default;
    virtual uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) = 0;
};

}  // namespace tavrel
