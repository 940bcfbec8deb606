#pragma once
// The termios side of a serial device, apart from the device so the mapping
// can be checked without hardware (a pseudo-terminal forces 8 data bits and
// no parity, so it cannot show every field).

#include <termios.h>

#include "platform/SerialDevice.h"

namespace tavrel {

// Raw mode with CLOCAL and CREAD, then the line format of s; reads return at
// once (VMIN = VTIME = 0). Fields s does not name keep the values in t.
// Invalid for a baud rate or data-bit count termios has no value for.
DevError applyLineSettings(termios& t, const LineSettings& s);

// errno of a failed call onto a device error.
DevError devErrorFromErrno(int e);

}  // namespace tavrel
