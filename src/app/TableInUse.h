#pragma once
// A second program started on a site table that a running one keeps: it says
// so on stderr and in a box, and ends before it reads the table or opens a port.

#include <optional>

#include "monitor/SiteTableLock.h"

namespace tavrel {

// Takes the lock; the exit status to end with when another program holds it
// (after the operator saw why), nothing when this program keeps the table now.
std::optional<int> RefuseSecondProgram(SiteTableLock& lock);

}  // namespace tavrel
