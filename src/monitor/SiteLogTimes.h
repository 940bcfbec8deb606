#pragma once
// The file times of a site log, through which the program tells whether the
// operator has looked at the log since the last call.

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace tavrel {

// Moves the log's access and write times back to the previous multiple of
// 2^32 hundred-nanosecond units (less than 429.5 s), so that the program's own
// writes during a call do not count as the operator reading the log. A file
// that cannot be opened is left alone; a failure to set the times is journaled.
void SetBackSiteLogTimes(const std::string& path);

// To be called wherever the program shows the log to the operator: marks it as
// read now. Mounts with noatime or relatime would not record the read by
// themselves. True when the time was set.
bool MarkSiteLogRead(const std::string& path, Clock& clock = appClock());

enum class SiteLogCheck : uint8_t {
    ReadSince = 0,   // accessed at or after the given time
    NotRead = 1,     // accessed before it
    CannotOpen = 2,  // "Can not access WinFile!!!"
    NoInformation = 3,
    NoConversion = 4,
};
// systemError: errno of a failure.
SiteLogCheck CheckSiteLogRead(const std::string& path, int64_t since, int& systemError);

}  // namespace tavrel
