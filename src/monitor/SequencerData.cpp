// The data read on top of the site's saved image, and its completion.

#include "monitor/Sequencer.h"

namespace tavrel {

void Sequencer::StartDataRead() { EndChain(); }

bool Sequencer::OnDataAnswer(uint32_t, uint32_t) { return false; }

void Sequencer::OnDumpComplete() {}

void Sequencer::OnDumpFailed() {}

}  // namespace tavrel
