// Direct-cable memory dump, run by ReadData::Poll while the port is in direct
// mode. Its steps live in the caller's PollState byte as PollDumpStep | step,
// started by PollStartDump and stopped by PollIdle; PollJobsToSend is never a
// dump step.

#include "comm/ReadData.h"

namespace tavrel {

void ReadData::DumpStep(PollState& /*pollState*/) {
    // The block reader comes with the dump; until then a direct line is only watched.
}

}  // namespace tavrel
