#pragma once
// The site table: every region and site as one fixed record in slot order,
// behind a 6-byte header, mirrored byte for byte into "Tavrel.tvc". Slots
// never move; a freed slot is reused and the table only grows.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/SiteRecord.h"
#include "monitor/TableJournal.h"

namespace tavrel {

struct SiteTableHeader {
    static constexpr size_t Size = 6;
    // Byte 1 is 1 for a table saved empty; bytes 2-5 are carried unchanged.
    std::array<uint8_t, Size> bytes{0, 1, 0, 0, 0, 0};
    bool operator==(const SiteTableHeader&) const = default;
};

enum class TableLoadResult : uint8_t {
    Loaded = 0,      // the file was accepted (also an empty or new one)
    CannotOpen = 1,  // message "Can not open file"; empty table
    NoMemory = 2,    // journal "Can not allocate memory!!!"; empty table
    Rejected = 3,    // journal "Configuration file seems to be corrupted"; empty table
};

enum class TableSaveResult : uint8_t {
    Saved = 0,
    CannotOpen = 1,   // message "Can not open file"; nothing written
    WriteFailed = 2,  // journal "Configuration file seems to be corrupted"; the old file stays
    ReadOnly = 3,     // the loaded file cannot be written (readOnlyReason()); nothing written
};

inline constexpr const char* SiteTableFileName = "Tavrel.tvc";
// The redo journal of the in-place saves, beside the table.
inline constexpr const char* SiteTableJournalName = "Tavrel.tvc.journal";
inline constexpr const char* TableReadOnlyJournalText = "Tavrel.tvc read-only: changes not saved!!!";
inline constexpr const char* CorruptedTableText = "Configuration file seems to be corrupted";
inline constexpr const char* NoMemoryText = "Can not allocate memory!!!";
inline constexpr const char* CannotOpenFileText = "Can not open file";
inline constexpr const char* WarningCaption = "WARNING";
inline constexpr const char* SiteCreatedText = "Site created!!!";
inline constexpr const char* SiteRemovedText = "Site removed!!!";

class SiteTable {
  public:
    static constexpr size_t RecordSize = SiteRecordLayout::Size;
    static constexpr uint32_t NoRecord = UINT32_MAX;

    // Message box with an OK button (text, caption).
    using MessageBox = std::function<void(const std::string& text, const std::string& caption)>;
    // Appends a line to a site log (log path, site name, serial, text).
    using SiteLogWriter = std::function<void(const std::string& path, const std::string& name,
                                             uint16_t serial, const std::string& text)>;

    // The file "Tavrel.tvc" in that directory ("" is the current directory).
    explicit SiteTable(std::string directory = {});
    SiteTable(const SiteTable&) = delete;
    SiteTable& operator=(const SiteTable&) = delete;
    // Leaves the file synced and the journal empty.
    ~SiteTable();

    void setMessageBox(MessageBox box) { messageBox_ = std::move(box); }
    // Told the result of every save that was made (a batch's too) and, for a
    // failure, why in words, so the interface can show it.
    using SaveObserver = std::function<void(TableSaveResult result, const std::string& why)>;
    void setSaveObserver(SaveObserver observer) { saveObserver_ = std::move(observer); }
    // Why changes cannot be saved when the file loaded but cannot be written;
    // empty when they can.
    const std::string& readOnlyReason() const { return readOnlyReason_; }
    // The default writes through AppendLogLine; an empty log path writes nothing.
    void setSiteLogWriter(SiteLogWriter writer) { logWriter_ = std::move(writer); }

    const std::string& path() const { return path_; }
    const std::string& journalPath() const { return journalPath_; }

    // Reads the file and saves the table at once, so that a new or rejected
    // file gets a valid header. The tree is filled by the caller afterwards.
    TableLoadResult LoadSiteTable();
    // The reading alone (no save). A file that can be read but not written
    // loads read-only: readOnlyReason() says why, the message box and the
    // journal are told at once, and no save writes or replaces it.
    TableLoadResult readFile();
    // Brings the file in line with the table: afterwards it holds exactly what
    // a write of the whole table at its start would leave (bytes the old file
    // held behind the table stay behind it). Only the header and the records
    // written to since the last save (and whose bytes differ from it) are
    // written, in place, behind the journal; a file the load did not take, a
    // file changed behind the table's back, or a change of more than half the
    // table is replaced whole and atomically instead. A file changed or
    // replaced behind the table's back (told by its inode, size and time of
    // change) is first kept as "Tavrel.tvc.replaced" and the operator told.
    // Nothing changed, nothing written. While a SaveBatch is open the save is
    // only noted.
    TableSaveResult SaveSiteTable();

    // Saves requested while a batch lives are made once, when it ends: the
    // scheduler's tick and each connection event hold one, so that several
    // steps of one event reach the disk together, before the event returns.
    class SaveBatch {
      public:
        explicit SaveBatch(SiteTable& table) : table_(table) { ++table_.batchDepth_; }
        ~SaveBatch();
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

      private:
        SiteTable& table_;
    };
    // Makes a save that a batch holds back now (before the thread blocks).
    void flushPendingSave();
    bool savePending() const { return pending_; }

    // Syncs the table file and empties the journal.
    void checkpoint();
    // Journal entries the last load wrote into the table (left by a crash).
    size_t replayedEntries() const { return replayedEntries_; }
    // Bytes the last save wrote to the table file (whole or in place).
    uint64_t lastSaveBytes() const { return lastSaveBytes_; }

    // Saves that wrote to the file since construction (a seam for tests and benchmarks).
    uint64_t savesWritten() const { return savesWritten_; }

    // A file the load did not take is kept as "Tavrel.tvc.bad" before the
    // first save replaces it. Empty until such a copy was made.
    const std::string& rejectedCopyPath() const { return rejectedCopyPath_; }
    // Where the last file found changed or replaced behind the table's back was
    // kept ("Tavrel.tvc.replaced"); empty until then.
    const std::string& replacedCopyPath() const { return replacedCopyPath_; }
    // The table holds saves its file does not (a journal that could not be
    // written into it): the next save rewrites the file whole.
    bool fileBehind() const { return fileBehind_; }
    // For the message box of the interface: the journal text and where the
    // rejected file was kept; empty when the last load took the file.
    std::string rejectionMessage() const;

    bool FindFreeRecord(uint32_t& index) const;
    // First record in use (region or site) with exactly that name.
    bool FindRegionByName(std::string_view name, uint32_t& index) const;
    bool FindSiteBySerial(uint16_t serial, uint32_t& index) const;
    // Frees the record with that own id and every site whose parent it is,
    // each with a "Site removed!!!" line in its log. True when any was freed.
    bool RemoveRecord(uint32_t id);

    // Places the scratch record as a region; false (journal) without memory.
    // Saves the table.
    bool CreateRegionRecord(uint32_t& index);
    // Places the scratch record as a site (state 5), under the given region,
    // or without one next to the selected record. applySettings runs on the
    // new slot before the save (the site-wide settings); then "Site created!!!".
    bool CreateSiteRecord(std::optional<uint32_t> region, uint32_t& index,
                          const std::function<void(SiteTable&, uint32_t)>& applySettings = {});

    uint32_t count() const { return count_; }
    uint32_t selectedIndex() const { return selected_; }
    void setSelectedIndex(uint32_t index) { selected_ = index; }
    SiteRecord& scratch() { return *scratch_; }
    const SiteRecord& scratch() const { return *scratch_; }

    // Slot i < count; invalid after a growth of the table. Writing through the
    // reference marks the slot for the next save.
    SiteRecordRef record(uint32_t i) {
        return SiteRecordRef(image_ + SiteTableHeader::Size + RecordSize * i, &marks_, i);
    }
    ConstSiteRecordRef record(uint32_t i) const {
        return ConstSiteRecordRef(image_ + SiteTableHeader::Size + RecordSize * i);
    }
    // Kind of slot i, 0 for a slot beyond the count.
    uint8_t kindAt(uint32_t i) const { return i < count_ ? record(i).kind() : 0; }
    // Changes whenever slot i is freed or given a record, so that a copy taken of
    // it can tell whether it is still that record (0 beyond the count).
    uint32_t slotGeneration(uint32_t i) const { return i < generation_.size() ? generation_[i] : 0; }

    SiteTableHeader header() const;
    void setHeader(const SiteTableHeader& header);
    // Header and records as saved.
    const uint8_t* image() const { return image_; }
    size_t imageSize() const { return SiteTableHeader::Size + RecordSize * count_; }

    // Appends a line to record i's site log through the log writer.
    void appendSiteLog(uint32_t i, const std::string& text);

    // Test hook: the next allocations of the table fail.
    static void setAllocationFailsForTest(bool fails);
    // Test hook: a journal write fails after this many bytes (negative: never); once.
    static void setJournalFailureAfterForTest(long long bytes);
    // Test hook: an in-place save's writes past the file's end fail after this
    // many bytes, as on a disk that fills up (negative: never); once.
    static void setInPlaceFailureAfterForTest(long long bytes);
    // Test hook: a pause before each piece written in place, so that a kill
    // can land between the journal and the table.
    static void setInPlacePauseForTest(unsigned microseconds);

  private:
    bool reserve(size_t bytes);
    bool placeRecord(uint32_t& index);
    void resetEmpty();
    void showMessage(const std::string& text);
    // "Can not open file" at a save, unless the save observer reports it.
    void showSaveFailure();
    // A second name (or a copy) of the file as it stands; the kept path or "".
    std::string keepFileAs(const std::string& kept);
    bool keepRejectedFile();
    bool keepReplacement();
    void tableIsReadOnly(int error, bool noWriteBits);
    // The file's inode, size or time of change are not those of the last save.
    bool isReplacement(const struct stat& st) const;
    void noteFile(const struct stat& st);
    static void firstWrite(void* table, uint32_t slot);
    TableSaveResult saveNow();
    TableSaveResult saveFile();
    TableSaveResult saveWhole();
    // False when the save has to be whole instead (result then unset).
    bool saveInPlace(TableSaveResult& result);
    // Entries of a journal that could not be written into the table file: laid
    // over the table in memory once the file is read.
    struct JournalLeft {
        int fd = -1;
        JournalScan scan;
    };
    // The journal into the table open as fd; intoFile false (the table cannot
    // or must not be written in place): its entries are left for memory.
    // tableWritable false: the journal is kept for a start that can write the
    // table, untouched (neither emptied nor moved).
    void replayJournal(int fd, bool intoFile, bool tableWritable, JournalLeft& left);
    // Moves the journal aside as ".bad" (the journal entry why, the words for
    // the operator, more words after where it went); where it cannot be moved
    // it is left alone (false).
    bool keepBadJournal(const char* why, const std::string& words, const std::string& more = {},
                        bool quietWhenKept = false);
    // A journal that was not used may have held the save that mends a
    // half-written record: the table as found is kept as "Tavrel.tvc.unchecked".
    // The words for the operator.
    std::string keepUncheckedTable(const struct stat& journal);
    // A table that is not this user's alone (words say why): said once per file.
    void tellTableNotOurs(const struct stat& st, const std::string& words);
    // The journal found not ours alone at a save is set aside (after a sync of
    // the table open as tableFd) and a new one made; its descriptor or -1.
    int journalOfOurOwn(int tableFd, const struct stat& journal, const std::string& words);
    // The journal cannot take entries: said once, and saves are whole, or
    // (movedAfterSave) until the next whole save moves it aside.
    void journalNotWritable(int error, bool movedAfterSave = false);
    void emptyJournal();
    bool refuseLink(const std::string& path);
    void resizeSlots();
    // The file now holds the table; wholeLoad: every record's check is unknown
    // (else those of the records written since the last save).
    void syncedWith(int fd, uint64_t length, bool wholeLoad);

    std::string path_;
    std::string journalPath_;
    // Anonymous memory grown with mremap, so growth never holds two copies.
    uint8_t* image_ = nullptr;
    size_t capacity_ = 0;
    RecordWriteMarks marks_;
    std::vector<uint32_t> generation_;
    uint32_t count_ = 0;
    uint32_t selected_ = 0;
    std::unique_ptr<SiteRecord> scratch_;
    MessageBox messageBox_;
    SaveObserver saveObserver_;
    SiteLogWriter logWriter_;
    std::string readOnlyReason_;
    std::string lastSaveError_;  // why the save being made failed, in words
    // The file on disk holds what the load did not take: keep it aside and
    // write the table alone at the next save.
    bool fileNotTaken_ = false;
    TableLoadResult lastLoad_ = TableLoadResult::Loaded;
    std::string rejectedCopyPath_;
    std::string replacedCopyPath_;
    uint64_t savesWritten_ = 0;
    uint64_t lastSaveBytes_ = 0;
    size_t replayedEntries_ = 0;

    // What the file holds, as far as the table knows: valid while inSync_.
    bool inSync_ = false;
    JournalIdentity fileId_;
    uint64_t fileSize_ = 0;
    int64_t fileChangedNs_ = 0;  // modification time after the last save
    uint32_t savedCount_ = 0;
    std::array<uint8_t, SiteTableHeader::Size> savedHeader_{};
    // Per slot, a check of the bytes the file holds, taken before the first
    // write after a save (the bytes are then still those saved).
    std::vector<uint64_t> savedCheck_;
    std::vector<uint8_t> checkKnown_;
    uint64_t journalSize_ = 0;
    bool journalUnusable_ = false;  // a link, or it could not be cut back: saves are whole
    // A journal that could not be replayed nor kept aside is never emptied.
    bool journalLeftAlone_ = false;
    bool journalToldUnwritable_ = false;
    bool moveJournalAfterSave_ = false;  // an unwritable journal whose saves the table holds
    // The table in memory holds entries of a journal the file does not: only a
    // whole save brings the file in line. fileLength_: the file as the table
    // holds it (bytes behind the records are kept in memory behind them).
    bool fileBehind_ = false;
    uint64_t fileLength_ = 0;
    bool journalDirSynced_ = false;
    JournalIdentity notOursTold_;  // the last table file said not to be ours alone
    uint64_t runId_ = 0;
    uint64_t sequence_ = 0;
    int batchDepth_ = 0;
    bool pending_ = false;
};

}  // namespace tavrel
