// Site table: whatever "Tavrel.tvc" holds, loading it answers the tree's queries
// consistently, and what a save writes loads and saves again byte for byte.
// With its journal: saves of changes, some cut where a full disk or a size
// limit cuts them, then bytes behind the journal's entries, and a start: the
// table it loads is one that some save produced.
//
// Input: one mode byte. Bit 0 set: the rest is the file as it stands (short and
// odd files). Clear: a 6-byte header, a record count (0-3), then patches of
// records made by the program's own initialisers: slot byte, offset word,
// length byte, bytes. Bit 1 set (built files): instead of the patches, up to
// six saves (op byte; slot byte, offset word, value byte or a region added;
// cut byte and word), then what is appended to the journal.

#include <algorithm>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "monitor/SiteRecord.h"
#include "monitor/SiteTable.h"
#include "monitor/SiteTree.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

std::string buildFile(Input& in) {
    std::string file(in.bytes(SiteTableHeader::Size));
    file.resize(SiteTableHeader::Size, '\0');
    const unsigned count = in.byte() % 4;
    std::string records(count * SiteRecordLayout::Size, '\0');
    SimClock clock(1'800'000'000);
    for (unsigned i = 0; i < count; ++i) {
        auto* p = reinterpret_cast<uint8_t*>(records.data() + i * SiteRecordLayout::Size);
        if (i == 0)
            InitRegionRecord("North", SiteRecordRef(p));
        else
            InitSiteRecord(i == 1 ? DeviceType::OrviRc : DeviceType::OrviPc, static_cast<uint16_t>(i),
                           SiteRecordRef(p), clock);
    }
    while (count > 0 && in.left() > 0) {
        const unsigned slot = in.byte() % count;
        const size_t offset = in.word() % SiteRecordLayout::Size;
        std::string_view patch = in.bytes(in.byte());
        patch = patch.substr(0, SiteRecordLayout::Size - offset);
        records.replace(slot * SiteRecordLayout::Size + offset, patch.size(), patch);
    }
    return file + records;
}

// The queries the view and the sequencer put to a loaded table.
void checkQueries(const SiteTable& table) {
    for (uint32_t i = 0; i < table.count(); ++i) {
        ConstSiteRecordRef r = table.record(i);
        uint32_t j = SiteTable::NoRecord;
        if (r.isRegion() && table.FindRegionByName(r.name(), j)) {
            FUZZ_CHECK(j <= i && table.record(j).name() == r.name(), "region by name");
        }
        if (r.isSite()) {
            FUZZ_CHECK(table.FindSiteBySerial(r.serial(), j), "a site is found by its serial");
            FUZZ_CHECK(j <= i && table.record(j).serial() == r.serial() && table.record(j).isSite(),
                       "site by serial");
        }
    }
    uint32_t free = 0;
    if (table.FindFreeRecord(free))
        FUZZ_CHECK(free < table.count() && !table.record(free).inUse(), "free slot");

    InMemorySiteTree tree(table);
    std::set<uint32_t> seen;
    size_t items = 0;
    for (TreeItemId region = tree.firstRoot(); region != NoTreeItem; region = tree.nextSibling(region)) {
        uint32_t slot = 0;
        FUZZ_CHECK(tree.itemData(region, slot) && slot < table.count() && table.record(slot).isRegion(),
                   "top items are regions");
        FUZZ_CHECK(tree.parent(region) == NoTreeItem, "regions have no parent");
        FUZZ_CHECK(seen.insert(slot).second, "each record once");
        for (TreeItemId site = tree.firstChild(region); site != NoTreeItem; site = tree.nextSibling(site)) {
            uint32_t s = 0;
            FUZZ_CHECK(tree.itemData(site, s) && s < table.count() && table.record(s).isSite(),
                       "children are sites");
            FUZZ_CHECK(table.record(s).parentId() == slot, "a site hangs under its region");
            FUZZ_CHECK(tree.parent(site) == region, "parent of a site");
            FUZZ_CHECK(seen.insert(s).second, "each record once");
            FUZZ_CHECK(++items <= table.count(), "no more items than records");
        }
        FUZZ_CHECK(++items <= table.count(), "no more items than records");
    }
}

void quiet(SiteTable& table) {
    table.setMessageBox([](const std::string&, const std::string&) {});
    table.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
}

std::string journalPathIn(const std::filesystem::path& dir) {
    return (dir / SiteTableJournalName).string();
}

std::string imageOf(const SiteTable& table) {
    return std::string(reinterpret_cast<const char*>(table.image()), table.imageSize());
}

void savesAndAStart(Input& in, const std::filesystem::path& dir) {
    std::vector<std::string> states;
    {
        SiteTable table(dir.string());
        quiet(table);
        if (table.LoadSiteTable() != TableLoadResult::Loaded) return;
        states.push_back(imageOf(table));
        for (int step = 0; step < 6 && in.left() > 0; ++step) {
            const uint8_t op = in.byte();
            const uint8_t slot = in.byte();
            const uint16_t offset = in.word();
            const uint8_t value = in.byte();
            const uint8_t cut = in.byte();
            const uint16_t where = in.word();
            if (cut % 4 == 1) SiteTable::setJournalFailureAfterForTest(where * 8);
            if (cut % 4 == 2) SiteTable::setInPlaceFailureAfterForTest(where * 2);
            if (cut % 4 == 3) setAtomicWriteFailureAfter(where * 8);
            {
                SiteTable::SaveBatch batch(table);
                if (table.count() > 0 && op % 4 != 3) {
                    // Anywhere but the kind and the ids, so the table stays a table.
                    const size_t at = 12 + offset % (SiteRecordLayout::Size - 12);
                    table.record(slot % table.count()).setByteAt(at, value);
                } else {
                    InitRegionRecord("F" + std::to_string(step), table.scratch());
                    uint32_t index = 0;
                    table.CreateRegionRecord(index);
                }
                table.SaveSiteTable();
            }
            SiteTable::setJournalFailureAfterForTest(-1);
            SiteTable::setInPlaceFailureAfterForTest(-1);
            setAtomicWriteFailureAfter(-1);
            states.push_back(imageOf(table));
        }
    }
    if (in.left() > 0) {
        std::string journal;
        readWholeFile(journalPathIn(dir), journal);
        journal.append(in.rest());
        FUZZ_CHECK(atomicWriteFile(journalPathIn(dir), journal), "journal written");
    }
    SiteTable again(dir.string());
    quiet(again);
    FUZZ_CHECK(again.readFile() == TableLoadResult::Loaded, "the table of a save loads");
    const std::string loaded = imageOf(again);
    FUZZ_CHECK(std::find(states.begin(), states.end(), loaded) != states.end(),
               "a start loads a table some save produced");
}

std::string saveAndRead(SiteTable& table) {
    FUZZ_CHECK(table.SaveSiteTable() == TableSaveResult::Saved, "save");
    std::string bytes;
    FUZZ_CHECK(readWholeFile(table.path(), bytes), "saved file reads");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::filesystem::path dir = workDirectory() / "table";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const uint8_t mode = in.byte();
    if ((mode & 3) == 2) {
        // The file as built, without patches: the saves change it.
        std::string file(in.bytes(SiteTableHeader::Size));
        file.resize(SiteTableHeader::Size, '\0');
        file[0] = 0;
        file[1] = static_cast<char>(file[1] & 1);
        const unsigned count = 1 + in.byte() % 3;
        std::string records(count * SiteRecordLayout::Size, '\0');
        for (unsigned i = 0; i < count; ++i)
            InitRegionRecord(
                "R" + std::to_string(i),
                SiteRecordRef(reinterpret_cast<uint8_t*>(records.data() + i * SiteRecordLayout::Size)));
        FUZZ_CHECK(atomicWriteFile((dir / SiteTableFileName).string(), file + records), "input written");
        savesAndAStart(in, dir);
        return 0;
    }
    const std::string file = (mode & 1) ? std::string(in.rest()) : buildFile(in);
    FUZZ_CHECK(atomicWriteFile((dir / SiteTableFileName).string(), file), "input written");

    std::string first;
    {
        SiteTable table(dir.string());
        table.setMessageBox([](const std::string&, const std::string&) {});
        table.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        table.LoadSiteTable();
        checkQueries(table);
        first = saveAndRead(table);
    }
    SiteTable again(dir.string());
    again.setMessageBox([](const std::string&, const std::string&) {});
    FUZZ_CHECK(again.LoadSiteTable() == TableLoadResult::Loaded, "a saved table loads");
    checkQueries(again);
    FUZZ_CHECK(saveAndRead(again) == first, "save, reload and save are byte-identical");
    return 0;
}
