#pragma once
// No test or benchmark opens a serial device of the machine it runs on: every
// COM it uses is an emulated line (or a pseudo-terminal of its own). Linked
// into each test and benchmark program, the guard
//  - points the ports that nothing maps at no device ("emulated:unmapped-COM<n>",
//    which opens nothing), before main runs;
//  - stands in for open() and openat() of the whole program, the code under
//    test included: a path that is, or leads to, /dev/tty* is refused (EACCES)
//    and reported; /dev/ptmx and /dev/pts/* stay open to the pty tests.

#include <functional>
#include <string>

namespace tavrel::test {

// Told the path of every refused open. Without one the program says so on
// stderr and ends with status 3 (a benchmark must not go on with a real port).
// Returns the one it replaces.
using TtyGuardReport = std::function<void(const std::string& path)>;
TtyGuardReport SetTtyGuardReport(TtyGuardReport report);

// Whether an open of path (relative to the directory dirFd, or the current
// one) would reach a serial device of the machine.
bool ReachesMachineTty(int dirFd, const char* path);

// The machine's default for unmapped ports while it lives (tests of that
// default); nothing is opened through it all the same.
class MachinePortDefaults {
  public:
    MachinePortDefaults();
    ~MachinePortDefaults();
    MachinePortDefaults(const MachinePortDefaults&) = delete;
    MachinePortDefaults& operator=(const MachinePortDefaults&) = delete;
};

}  // namespace tavrel::test
