// Configuration synchronisation: each setting of the logger is read, compared
// with the site record and written until the two agree.

#include "monitor/Sequencer.h"

namespace tavrel {

void Sequencer::StartConfiguration() {
    // Until the configuration steps exist the chain goes to its ending.
    EndChain();
}

bool Sequencer::OnSyncAnswer(uint32_t, uint32_t) { return false; }

}  // namespace tavrel
