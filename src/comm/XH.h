#pragma once
// Error journal "xh_log.txt": a header and a ring of 32 fixed-size entries,
// rewritten in place, with a running count of all entries ever written.

#include <cstdint>
#include <string>

namespace tavrel {

// Fixes the journal's directory (the current directory at start-up). Without a
// call the current directory at the first entry is used.
void XH_SetDirectory(const std::string& directory);
std::string XH_FilePath();

// Appends one entry. 0, or 1 when the file cannot be written.
unsigned XH_LogException(uint16_t component, const char* moduleText, uint16_t line, uint16_t recoveryLevel,
                         uint32_t reason, const char* text);

// 0 found (count set), 1 file cannot be opened (count 0), 2 no count line.
unsigned XH_ReadEntryCount(uint32_t& count);
unsigned XH_CreateLogFile();

}  // namespace tavrel

// Every entry of the system carries the module text "%M%" and recovery level 6.
#define XH_LOG(component, reason, text) \
    ::tavrel::XH_LogException((component), "%M%", static_cast<uint16_t>(__LINE__), 6, (reason), (text))
