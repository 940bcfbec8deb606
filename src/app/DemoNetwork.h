#pragma once
// The demonstration network: the built-in emulated modem "emulated:modem"
// with the emulated loggers behind it, and a logger on the direct cable
// "emulated:direct", for running the program without hardware
// ("[Ports] COM1=emulated:modem" in "Tavrel.ini"); "emulated:silent-modem" is a
// modem that answers nothing and holds DCD on, and ",nolines" after a name
// puts that line behind a cable without modem lines.

namespace tavrel {

// Sets the network up before the main window opens its port. A port
// reaches it only when the settings map the port to one of these.
void startDemoNetwork();

// The emulated modem says on stderr when it is dialled ("Tavrel demo network:
// 0303333 dialled") and, at the program's end, when it was spoken to, whether
// a call is left up ("Tavrel demo network: no call is up"), so that a run can
// be followed and checked from outside.
void ReportDemoNetworkAtExit();

}  // namespace tavrel
