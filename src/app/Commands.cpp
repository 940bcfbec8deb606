/*
 * Stores and looks up a response table's entries by command id with linear scans; add overwrites
 * an existing id in place, keeping its position.
 */
#include "app/Commands.h"

namespace tavrel {

void ResponseTable::add(int id, Handler handler, Enabler enabler) {
    for (Entry& e : entries_) {
        if (e.id == id) {
            e.handler = std::move(handler);
            e.enabler = std::move(enabler);
            return;
        }
    }
    entries_.push_back(Entry{id, std::move(handler), std::move(enabler)});
}

const ResponseTable::Entry* ResponseTable::find(int id) const {
    for (const Entry& e : entries_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace tavrel
