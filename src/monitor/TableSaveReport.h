#pragma once
// What the operator is told about the site table's saves: a note that stays
// while saves fail, one message box for each run of failures (the next save is
// tried at the next change all the same), and a table that loaded but cannot
// be written, told at start.

#include <string>

#include "monitor/SiteTable.h"

namespace tavrel {

// What to tell after a load or a save; an empty text is nothing to tell.
struct TableSaveNotice {
    std::string note;  // for the status bar, until saves succeed; "" when they do
    std::string box;   // a message box to show now
};

class TableSaveReport {
  public:
    // After every save made (the load's own among them), with its result and why it failed.
    TableSaveNotice saved(TableSaveResult result, const std::string& why);

    bool failing() const { return !note_.empty(); }
    const std::string& note() const { return note_; }

  private:
    std::string note_;
    bool boxShown_ = false;       // since the last good save
    std::string readOnlyReason_;  // as the first read-only save gave it
};

}  // namespace tavrel
