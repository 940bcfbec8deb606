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

// At the program's end, when its modem was spoken to: one line on stderr that
// says whether a call is left up on the emulated modem, so that a run can be
// checked from outside ("Tavrel demo network: no call is up").
void ReportDemoNetworkAtExit();

}  // namespace tavrel
