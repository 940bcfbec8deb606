#include "monitor/ui/DemoNetwork.h"

namespace tavrel {

void startDemoNetwork() {
    // Nothing is registered yet: the emulated modem and loggers are wired in here.
}

}  // namespace tavrel
