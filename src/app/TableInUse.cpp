#include "app/TableInUse.h"

#include <cstdio>
#include <cstdlib>

#include "monitor/SiteTable.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

std::optional<int> RefuseSecondProgram(SiteTableLock& lock) {
    if (lock.take()) return std::nullopt;
    // Started from a terminal or a script, the words go there too.
    std::fprintf(stderr, "%s\n", lock.refusal().c_str());
    std::fflush(stderr);
    ShowMessageBox(nullptr, lock.refusal(), WarningCaption);
    return EXIT_FAILURE;
}

}  // namespace tavrel
