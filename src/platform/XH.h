#pragma once
// Error journal "xh_log.txt": a header and a ring of 32 fixed-size entries,
// rewritten in place, with a running count of all entries ever written.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

constexpr unsigned XhSlotCount = 32;
constexpr size_t XhTextWidth = 50;

// One entry as it goes into its slot. Numbers are written modulo 100,000 and
// texts cut to their field, so a slot never changes its size.
struct XhEntry {
    uint32_t number = 0;  // running number, from 1; slot (number - 1) mod 32
    uint16_t component = 0;
    std::string moduleText;
    uint16_t line = 0;
    uint16_t recoveryLevel = 0;
    uint32_t reason = 0;
    std::string text;
    std::string date = "00\\00\\00";
    std::string time = "00:00:00";
};

// Fixes the journal's directory (the current directory at start-up). Without a
// call the current directory at the first entry is used; an empty directory
// returns to that default.
void XH_SetDirectory(const std::string& directory);
std::string XH_FilePath();

// Appends one entry. 0, or 1 when the file cannot be written. Within a call
// (below) an entry of a kind already written in it is only counted.
unsigned XH_LogException(uint16_t component, const char* moduleText, uint16_t line, uint16_t recoveryLevel,
                         uint32_t reason, const char* text);

// One call of the engine (a link from its opening to the hang-up, a cable
// dump): a damaged line repeats the same condition hundreds of times, which
// would push every earlier entry out of the 32 slots. While a call is open the
// first entry of each kind (component, reason and text) is written and the
// repeats are counted; when it ends, one entry per repeated kind says how many
// followed ("436 more: MEMCOPY Error!!!"), under that kind's component and
// reason. Past eight kinds, an entry whose failure (component and text) is
// written already under another reason is counted with it and told at the end
// the same way (its reason, or 0 when they differ); a failure not written yet
// is always written. Beginning a call ends an open one. Outside a call every
// entry is written.
void XH_BeginCall();
void XH_EndCall();
bool XH_InCall();

// 0 found (count set), 1 file cannot be opened (count 0), 2 no count line.
unsigned XH_ReadEntryCount(uint32_t& count);
unsigned XH_CreateLogFile();
// Writes the count line and the entry's slot in place. 0, or 1 when the file cannot be written.
unsigned XH_WriteEntry(const XhEntry& entry);

}  // namespace tavrel

// Every entry of the system carries the module text "%M%" and recovery level 6.
#define XH_LOG(component, reason, text) \
    ::tavrel::XH_LogException((component), "%M%", static_cast<uint16_t>(__LINE__), 6, (reason), (text))
