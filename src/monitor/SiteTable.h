#pragma once
// The site table: every region and site as one fixed record in slot order,
// behind a 6-byte header, mirrored byte for byte into "Tavrel.tvc". Slots
// never move; a freed slot is reused and the table only grows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/SiteRecord.h"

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
};

inline constexpr const char* SiteTableFileName = "Tavrel.tvc";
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

    void setMessageBox(MessageBox box) { messageBox_ = std::move(box); }
    // The default writes through AppendLogLine; an empty log path writes nothing.
    void setSiteLogWriter(SiteLogWriter writer) { logWriter_ = std::move(writer); }

    const std::string& path() const { return path_; }

    // Reads the file and saves the table at once, so that a new or rejected
    // file gets a valid header. The tree is filled by the caller afterwards.
    TableLoadResult LoadSiteTable();
    // The reading alone (no save).
    TableLoadResult readFile();
    // Writes the whole table. The file is replaced atomically; bytes the old
    // file held behind the table stay behind it.
    TableSaveResult SaveSiteTable();

    // Saves that wrote to the file since construction (a seam for tests and benchmarks).
    uint64_t savesWritten() const { return savesWritten_; }

    // A file the load did not take is kept as "Tavrel.tvc.bad" before the
    // first save replaces it. Empty until such a copy was made.
    const std::string& rejectedCopyPath() const { return rejectedCopyPath_; }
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

    // Slot i < count; invalid after a growth of the table.
    SiteRecordRef record(uint32_t i) {
        return SiteRecordRef(image_.get() + SiteTableHeader::Size + RecordSize * i);
    }
    ConstSiteRecordRef record(uint32_t i) const {
        return ConstSiteRecordRef(image_.get() + SiteTableHeader::Size + RecordSize * i);
    }
    // Kind of slot i, 0 for a slot beyond the count.
    uint8_t kindAt(uint32_t i) const { return i < count_ ? record(i).kind() : 0; }

    SiteTableHeader header() const;
    void setHeader(const SiteTableHeader& header);
    // Header and records as saved.
    const uint8_t* image() const { return image_.get(); }
    size_t imageSize() const { return SiteTableHeader::Size + RecordSize * count_; }

    // Appends a line to record i's site log through the log writer.
    void appendSiteLog(uint32_t i, const std::string& text);

    // Test hook: the next allocations of the table fail.
    static void setAllocationFailsForTest(bool fails);

  private:
    bool reserve(size_t bytes);
    bool placeRecord(uint32_t& index);
    void resetEmpty();
    void showMessage(const std::string& text);
    bool keepRejectedFile();

    std::string path_;
    std::unique_ptr<uint8_t[]> image_;
    size_t capacity_ = 0;
    uint32_t count_ = 0;
    uint32_t selected_ = 0;
    std::unique_ptr<SiteRecord> scratch_;
    MessageBox messageBox_;
    SiteLogWriter logWriter_;
    // The file on disk holds what the load did not take: keep it aside and
    // write the table alone at the next save.
    bool fileNotTaken_ = false;
    TableLoadResult lastLoad_ = TableLoadResult::Loaded;
    std::string rejectedCopyPath_;
    uint64_t savesWritten_ = 0;
};

}  // namespace tavrel
