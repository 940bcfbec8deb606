// The firmware branch: the image into the other bank, its checksum, the bank
// switch and the reboot.

#include "monitor/Sequencer.h"

namespace tavrel {

bool Sequencer::OnFirmwareAnswer(uint32_t, uint32_t) { return false; }

}  // namespace tavrel
