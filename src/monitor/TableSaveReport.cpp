#include "monitor/TableSaveReport.h"

namespace tavrel {

TableSaveNotice TableSaveReport::saved(TableSaveResult result, const std::string& why) {
    TableSaveNotice n;
    if (result == TableSaveResult::Saved) {
        note_.clear();
        boxShown_ = false;
        return n;
    }
    std::string reason = why;
    if (result == TableSaveResult::ReadOnly) {
        if (readOnlyReason_.empty()) readOnlyReason_ = why;
        if (reason.empty()) reason = readOnlyReason_;
    }
    if (reason.empty())
        reason = result == TableSaveResult::CannotOpen ? CannotOpenFileText : CorruptedTableText;
    if (result == TableSaveResult::ReadOnly) {
        note_ = "Site table read-only: " + reason;
        n.note = note_;
        // The table's load told it already, in a box and the journal.
        boxShown_ = true;
        return n;
    }
    note_ = "Site table not saved: " + reason;
    n.note = note_;
    if (!boxShown_) {
        boxShown_ = true;
        // "Can not open file" is the table's own word for it.
        n.box = std::string(result == TableSaveResult::CannotOpen ? "Can not open file\n\n" : "") +
                "The site table can not be saved:\n" + reason +
                "\n\nChanges are kept while the program runs and saved again with every further change. "
                "The status bar says so until a save succeeds.";
    }
    return n;
}

}  // namespace tavrel
