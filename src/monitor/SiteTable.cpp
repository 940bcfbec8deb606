#include "monitor/SiteTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "comm/Iic.h"
#include "comm/XH.h"
#include "platform/AtomicFile.h"
#include "platform/LinkRefusal.h"

namespace tavrel {

namespace {

bool gAllocationFails = false;
long long gJournalFailAfter = -1;
unsigned gInPlacePauseUs = 0;

// The journal is emptied once it holds this much (about 120 records).
constexpr uint64_t CheckpointBytes = 8u << 20;

// Reads up to length bytes from offset; the number read.
size_t readAt(int fd, uint8_t* out, size_t length, off_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool writeAt(int fd, const uint8_t* data, size_t length, uint64_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

AtomicWriteOptions secretFileOptions() {
    AtomicWriteOptions o;
    o.mode = 0600;  // user IDs, passwords and the PIN are held in clear
    o.keepModeOfExisting = false;
    return o;
}

// The table holds secrets: whatever mode the file was given, it is 0600 after a save.
void ownerOnly(int fd, const struct stat& st) {
    if ((st.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
}

// Why a save failed, in words for the operator: the file and the system's reason.
std::string saveErrorText(const std::string& path, int error) {
    return path + ": " + (error != 0 ? std::strerror(error) : "not completely written");
}

size_t pageRound(size_t n) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

}  // namespace

void SiteTable::setAllocationFailsForTest(bool fails) {
    gAllocationFails = fails;
}

void SiteTable::setJournalFailureAfterForTest(long long bytes) {
    gJournalFailAfter = bytes;
}

void SiteTable::setInPlacePauseForTest(unsigned microseconds) {
    gInPlacePauseUs = microseconds;
}

SiteTable::SiteTable(std::string directory)
    : path_(joinPath(directory, SiteTableFileName)),
      journalPath_(joinPath(directory, SiteTableJournalName)),
      scratch_(std::make_unique<SiteRecord>()) {
    const size_t first = pageRound(SiteTableHeader::Size + RecordSize);
    void* p = ::mmap(nullptr, first, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    image_ = static_cast<uint8_t*>(p);
    capacity_ = first;
    // Entries of this run are told from a journal's stale bytes by this id.
    runId_ = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<uint64_t>(::getpid()) << 40) ^ reinterpret_cast<uintptr_t>(this);
    resetEmpty();
}

SiteTable::~SiteTable() {
    if (inSync_ && journalSize_ > 0) checkpoint();
    ::munmap(image_, capacity_);
}

void SiteTable::resetEmpty() {
    count_ = 0;
    setHeader(SiteTableHeader{});
    resizeSlots();
}

void SiteTable::resizeSlots() {
    marks_.resize(count_);
    savedCrc_.resize(count_, 0);
    crcKnown_.resize(count_, 0);
}

SiteTableHeader SiteTable::header() const {
    SiteTableHeader h;
    std::memcpy(h.bytes.data(), image_, SiteTableHeader::Size);
    return h;
}

void SiteTable::setHeader(const SiteTableHeader& header) {
    std::memcpy(image_, header.bytes.data(), SiteTableHeader::Size);
}

bool SiteTable::reserve(size_t bytes) {
    if (bytes <= capacity_) return true;
    if (gAllocationFails) return false;
    // The kernel moves the pages; nothing is copied and no second image lives.
    const size_t newCapacity = pageRound(std::max(bytes, capacity_ + capacity_ / 2));
    void* p = ::mremap(image_, capacity_, newCapacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    image_ = static_cast<uint8_t*>(p);
    capacity_ = newCapacity;
    // Large pages where the system offers them: a 200 MB table then loads with
    // a few hundred page faults instead of fifty thousand.
    ::madvise(image_, capacity_, MADV_HUGEPAGE);
    return true;
}

void SiteTable::showMessage(const std::string& text) {
    if (messageBox_) messageBox_(text, WarningCaption);
}

bool SiteTable::refuseLink(const std::string& path) {
    if (!isSymbolicLink(path)) return false;
    // Someone else's choice of file behind the link is never written.
    reportLinkRefusal(path);
    return true;
}

void SiteTable::syncedWith(int fd, uint64_t length) {
    struct stat st {};
    inSync_ = ::fstat(fd, &st) == 0 && length >= SiteTableHeader::Size;
    fileId_ = JournalIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    savedCount_ = count_;
    std::memcpy(savedHeader_.data(), image_, SiteTableHeader::Size);
    std::fill(crcKnown_.begin(), crcKnown_.end(), 0);
    marks_.clear();
}

void SiteTable::replayJournal() {
    replayedEntries_ = 0;
    struct stat jst {};
    if (::lstat(journalPath_.c_str(), &jst) != 0) return;
    if (refuseLink(journalPath_)) {
        journalUnusable_ = true;
        return;
    }
    int jfd = ::open(journalPath_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (jfd < 0) return;
    std::string bytes;
    if (::fstat(jfd, &jst) == 0 && jst.st_size > 0) {
        bytes.resize(static_cast<size_t>(jst.st_size));
        bytes.resize(readAt(jfd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0));
    }
    const ParsedJournal parsed = parseJournal(bytes);
    bool keep = false;
    if (parsed.entries > 0) {
        // Only into the file the entries were made for; a table replaced whole
        // since then is newer than them.
        struct stat st {};
        int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            parsed.table ==
                JournalIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) {
            bool ok = true;
            for (const ReplayPiece& p : parsed.pieces)
                ok = ok &&
                     writeAt(fd, reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(), p.offset);
            ok = ok && ::fdatasync(fd) == 0;
            if (!ok) {
                keep = true;  // tried again at the next start
                XH_LOG(107, static_cast<uint32_t>(errno), CorruptedTableText);
            } else {
                replayedEntries_ = parsed.entries;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    if (!keep && !bytes.empty()) {
        if (::ftruncate(jfd, 0) == 0) ::fsync(jfd);
    }
    journalSize_ = keep ? jst.st_size : 0;
    if (keep) journalUnusable_ = true;
    ::close(jfd);
}

TableLoadResult SiteTable::readFile() {
    resetEmpty();
    rejectedCopyPath_.clear();
    fileNotTaken_ = true;
    inSync_ = false;
    auto fail = [&](TableLoadResult r) { return lastLoad_ = r; };

    if (refuseLink(path_)) {
        showMessage(CannotOpenFileText);
        return fail(TableLoadResult::CannotOpen);
    }
    replayJournal();
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == ELOOP) refuseLink(path_);
        showMessage(CannotOpenFileText);
        return fail(TableLoadResult::CannotOpen);
    }
    struct stat st {};
    size_t length = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    if (length > SIZE_MAX - 2 * RecordSize ||
        !reserve(std::max<size_t>(length, SiteTableHeader::Size) + RecordSize)) {
        ::close(fd);
        XH_LOG(107, 0, NoMemoryText);
        return fail(TableLoadResult::NoMemory);
    }
    uint8_t* image = image_;
    size_t got = readAt(fd, image, length, 0);

    if (length == 0) setHeader(SiteTableHeader{});
    // Only a missing or empty file is a new table; a stump of a header is
    // rejected and kept aside like any other file the load did not take.
    if (got != length || (length > 0 && length < SiteTableHeader::Size) || image[0] != 0 || image[1] > 1) {
        ::close(fd);
        if (length < SiteTableHeader::Size) setHeader(SiteTableHeader{});
        image[0] = 0;
        image[1] = 0;
        XH_LOG(107, 0, CorruptedTableText);
        return fail(TableLoadResult::Rejected);
    }
    size_t records = length >= SiteTableHeader::Size ? (length - SiteTableHeader::Size) / RecordSize : 0;
    count_ = static_cast<uint32_t>(std::min<size_t>(records, NoRecord - 1));
    resizeSlots();
    fileNotTaken_ = false;
    syncedWith(fd, length);
    ::close(fd);
    return lastLoad_ = TableLoadResult::Loaded;
}

TableLoadResult SiteTable::LoadSiteTable() {
    TableLoadResult r = readFile();
    SaveSiteTable();
    return r;
}

bool SiteTable::keepRejectedFile() {
    // A second name for the old file costs nothing and keeps it exactly;
    // where links are not possible, a copy.
    const std::string bad = path_ + ".bad";
    const std::string fresh = bad + ".new";
    ::unlink(fresh.c_str());
    if (::link(path_.c_str(), fresh.c_str()) == 0) {
        if (::rename(fresh.c_str(), bad.c_str()) == 0) {
            int fd = ::open(bad.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
            }
            rejectedCopyPath_ = bad;
            return true;
        }
        ::unlink(fresh.c_str());
    }
    std::string bytes;
    AtomicWriteOptions o = secretFileOptions();
    if (!readWholeFile(path_, bytes) || !atomicWriteFile(bad, bytes, o)) return false;
    rejectedCopyPath_ = bad;
    return true;
}

SiteTable::SaveBatch::~SaveBatch() {
    // Every batch ends with its save, an inner one too: an event inside a
    // tick reaches the disk when the event returns.
    --table_.batchDepth_;
    table_.flushPendingSave();
}

void SiteTable::flushPendingSave() {
    if (!pending_) return;
    pending_ = false;
    saveNow();
}

TableSaveResult SiteTable::SaveSiteTable() {
    if (batchDepth_ > 0) {
        pending_ = true;
        return TableSaveResult::Saved;
    }
    return saveNow();
}

TableSaveResult SiteTable::saveNow() {
    lastSaveError_.clear();
    const TableSaveResult result = saveFile();
    if (result == TableSaveResult::ReadOnly && lastSaveError_.empty()) lastSaveError_ = readOnlyReason_;
    if (saveObserver_) saveObserver_(result, lastSaveError_);
    return result;
}

TableSaveResult SiteTable::saveFile() {
    lastSaveBytes_ = 0;
    if (count_ == 0) {
        image_[0] = 0;
        image_[1] = 1;
    }
    if (refuseLink(path_)) {
        lastSaveError_ = path_ + " is a symbolic link, which is not followed";
        showMessage(CannotOpenFileText);
        return TableSaveResult::CannotOpen;
    }
    TableSaveResult result = TableSaveResult::Saved;
    if (saveInPlace(result)) return result;
    return saveWhole();
}

bool SiteTable::saveInPlace(TableSaveResult& result) {
    if (fileNotTaken_ || !inSync_ || journalUnusable_) return false;
    int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A file replaced or cut behind the table's back is written whole.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !(fileId_ == JournalIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) ||
        static_cast<uint64_t>(st.st_size) < SiteTableHeader::Size + uint64_t{RecordSize} * savedCount_) {
        ::close(fd);
        return false;
    }
    ownerOnly(fd, st);

    // The pieces: the header when it changed, then runs of changed slots.
    std::vector<JournalPiece> pieces;
    uint64_t total = 0;
    if (std::memcmp(savedHeader_.data(), image_, SiteTableHeader::Size) != 0) {
        pieces.push_back(JournalPiece{0, image_, SiteTableHeader::Size});
        total += SiteTableHeader::Size;
    }
    std::vector<std::pair<uint32_t, uint64_t>> changed;  // slot, check of its bytes
    for (uint32_t slot : marks_.marked()) {
        if (slot >= savedCount_ || slot >= count_) continue;
        const uint64_t crc = Crc64Update(0, std::as_const(*this).record(slot).data(), RecordSize);
        if (!crcKnown_[slot] || savedCrc_[slot] != crc) changed.emplace_back(slot, crc);
    }
    for (uint32_t slot = savedCount_; slot < count_; ++slot)
        changed.emplace_back(slot, Crc64Update(0, std::as_const(*this).record(slot).data(), RecordSize));
    std::sort(changed.begin(), changed.end());
    for (size_t i = 0; i < changed.size();) {
        size_t j = i + 1;
        while (j < changed.size() && changed[j].first == changed[j - 1].first + 1) ++j;
        const uint32_t first = changed[i].first;
        const auto slots = static_cast<uint32_t>(j - i);
        pieces.push_back(JournalPiece{SiteTableHeader::Size + uint64_t{RecordSize} * first,
                                      image_ + SiteTableHeader::Size + RecordSize * first,
                                      static_cast<uint32_t>(RecordSize * slots)});
        total += uint64_t{RecordSize} * slots;
        i = j;
    }
    if (pieces.empty()) {
        ::close(fd);
        marks_.clear();
        return true;
    }
    // Written twice (journal and table), a large change costs more than one
    // atomic rewrite.
    if (total > imageSize() / 2) {
        ::close(fd);
        return false;
    }

    auto failed = [&](int reason) {
        XH_LOG(107, static_cast<uint32_t>(reason), CorruptedTableText);
        result = TableSaveResult::WriteFailed;
        return true;
    };

    // 1. The entry, durable before the table is touched.
    int jfd = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (jfd < 0) {
        ::close(fd);
        if (errno == ELOOP) {
            refuseLink(journalPath_);
            journalUnusable_ = true;
        }
        return false;
    }
    struct stat jst {};
    if (::fstat(jfd, &jst) == 0) {
        ownerOnly(jfd, jst);
        if (static_cast<uint64_t>(jst.st_size) != journalSize_)
            journalSize_ = static_cast<uint64_t>(jst.st_size);
    }
    const std::string entry = encodeJournalEntry(runId_, ++sequence_, fileId_, pieces);
    size_t length = entry.size();
    bool injected = false;
    if (gJournalFailAfter >= 0) {
        length = std::min<size_t>(length, static_cast<size_t>(gJournalFailAfter));
        injected = true;
        gJournalFailAfter = -1;
    }
    if (!writeAt(jfd, reinterpret_cast<const uint8_t*>(entry.data()), length, journalSize_) || injected ||
        ::fdatasync(jfd) != 0) {
        const int e = injected ? ENOSPC : errno;
        // A torn entry would hide every later one from the replay.
        if (::ftruncate(jfd, static_cast<off_t>(journalSize_)) != 0) journalUnusable_ = true;
        ::close(jfd);
        ::close(fd);
        --sequence_;
        lastSaveError_ = saveErrorText(journalPath_, e);
        return failed(e);
    }
    journalSize_ += entry.size();
    if (!journalDirSynced_) {
        // The journal's own name must survive a crash too.
        const std::string& j = journalPath_;
        const auto slash = j.find_last_of('/');
        journalDirSynced_ = syncDirectoryEntries(slash == std::string::npos ? "." : j.substr(0, slash + 1));
    }

    // 2. The pieces in place; the journal covers them until the next checkpoint.
    for (const JournalPiece& p : pieces) {
        if (gInPlacePauseUs) ::usleep(gInPlacePauseUs);
        if (!writeAt(fd, p.bytes, p.length, p.offset)) {
            const int e = errno;
            ::close(jfd);
            ::close(fd);
            inSync_ = false;  // the next save rewrites the file whole
            lastSaveError_ = saveErrorText(path_, e);
            return failed(e);
        }
    }
    for (const auto& [slot, crc] : changed) {
        savedCrc_[slot] = crc;
        crcKnown_[slot] = 1;
    }
    savedCount_ = count_;
    std::memcpy(savedHeader_.data(), image_, SiteTableHeader::Size);
    marks_.clear();
    lastSaveBytes_ = total;
    clearLinkRefusal(path_);
    clearLinkRefusal(journalPath_);
    ++savesWritten_;

    // 3. From time to time the journal is emptied behind a sync of the table.
    if (journalSize_ >= CheckpointBytes && ::fdatasync(fd) == 0 && ::ftruncate(jfd, 0) == 0) journalSize_ = 0;
    ::close(jfd);
    ::close(fd);
    return true;
}

void SiteTable::checkpoint() {
    if (journalSize_ == 0 || journalUnusable_) return;
    int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (::fdatasync(fd) == 0) emptyJournal();
    ::close(fd);
}

void SiteTable::emptyJournal() {
    int jfd = ::open(journalPath_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (jfd < 0) {
        if (errno == ENOENT) journalSize_ = 0;
        return;
    }
    if (::ftruncate(jfd, 0) == 0 && ::fsync(jfd) == 0) journalSize_ = 0;
    ::close(jfd);
}

TableSaveResult SiteTable::saveWhole() {
    uint8_t* image = image_;
    const size_t size = imageSize();
    size_t tail = 0;
    std::unique_ptr<uint8_t[]> joined;  // only when the tail does not fit behind the image
    const uint8_t* out = image;

    auto failed = [&](int reason) {
        XH_LOG(107, static_cast<uint32_t>(reason), CorruptedTableText);
        return TableSaveResult::WriteFailed;
    };

    // Read only, never created here: a link that appeared meanwhile is refused.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        const int e = errno;
        lastSaveError_ = saveErrorText(path_, e);
        if (e == ELOOP) refuseLink(path_);
        showMessage(CannotOpenFileText);
        return TableSaveResult::CannotOpen;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        lastSaveError_ = path_ + " is not a regular file";
        showMessage(CannotOpenFileText);
        return TableSaveResult::CannotOpen;
    }
    size_t oldLength = fd >= 0 ? static_cast<size_t>(st.st_size) : 0;

    if (fileNotTaken_) {
        if (fd >= 0) ::close(fd);
        if (oldLength > 0 && !keepRejectedFile()) {
            const int e = errno;
            lastSaveError_ = saveErrorText(path_ + ".bad", e);
            return failed(e);
        }
    } else {
        // What an overwrite in place would leave behind the table stays there.
        if (oldLength > size) {
            tail = oldLength - size;
            uint8_t* at;
            if (capacity_ >= size + tail) {
                at = image + size;
            } else {
                joined.reset(new (std::nothrow) uint8_t[size + tail]);
                if (!joined) {
                    ::close(fd);
                    lastSaveError_ = saveErrorText(path_, ENOMEM);
                    return failed(ENOMEM);
                }
                std::memcpy(joined.get(), image, size);
                out = joined.get();
                at = joined.get() + size;
            }
            if (readAt(fd, at, tail, static_cast<off_t>(size)) != tail) {
                int e = errno;
                ::close(fd);
                lastSaveError_ = saveErrorText(path_, e);
                return failed(e);
            }
        }
        if (fd >= 0) ::close(fd);
    }

    int err = 0;
    if (!atomicWriteFile(path_, std::string_view(reinterpret_cast<const char*>(out), size + tail),
                         secretFileOptions(), &err)) {
        lastSaveError_ = saveErrorText(path_, err);
        return failed(err);
    }
    fileNotTaken_ = false;
    // Entries made for the replaced file no longer apply (and would not be
    // replayed into the new one, which has another inode).
    if (journalSize_ > 0 || fileExists(journalPath_)) emptyJournal();
    journalUnusable_ = journalSize_ != 0 || refuseLink(journalPath_);
    // The records just written are the ones likely to be written again soon:
    // their checks let an unchanged rewrite be skipped (a few, not the table).
    std::vector<std::pair<uint32_t, uint64_t>> known;
    if (marks_.marked().size() <= 64)
        for (uint32_t slot : marks_.marked())
            if (slot < count_)
                known.emplace_back(slot,
                                   Crc64Update(0, std::as_const(*this).record(slot).data(), RecordSize));
    fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        syncedWith(fd, size + tail);
        for (const auto& [slot, crc] : known) {
            savedCrc_[slot] = crc;
            crcKnown_[slot] = 1;
        }
        ::close(fd);
    } else {
        inSync_ = false;
    }
    lastSaveBytes_ = size + tail;
    ++savesWritten_;
    return TableSaveResult::Saved;
}

std::string SiteTable::rejectionMessage() const {
    std::string text;
    switch (lastLoad_) {
        case TableLoadResult::Loaded:
            return {};
        case TableLoadResult::CannotOpen:
            text = CannotOpenFileText;
            break;
        case TableLoadResult::NoMemory:
            text = NoMemoryText;
            break;
        case TableLoadResult::Rejected:
            text = CorruptedTableText;
            break;
    }
    if (!rejectedCopyPath_.empty()) text += "\nThe previous file was kept as \"" + rejectedCopyPath_ + "\".";
    return text;
}

bool SiteTable::FindFreeRecord(uint32_t& index) const {
    for (uint32_t i = 0; i < count_; ++i) {
        if (record(i).kind() == static_cast<uint8_t>(RecordKind::Free)) {
            index = i;
            return true;
        }
    }
    index = count_;
    return false;
}

bool SiteTable::FindRegionByName(std::string_view name, uint32_t& index) const {
    for (uint32_t i = 0; i < count_; ++i) {
        ConstSiteRecordRef r = record(i);
        if (r.inUse() && r.name() == name) {
            index = i;
            return true;
        }
    }
    index = count_;
    return false;
}

bool SiteTable::FindSiteBySerial(uint16_t serial, uint32_t& index) const {
    for (uint32_t i = 0; i < count_; ++i) {
        ConstSiteRecordRef r = record(i);
        if (r.isSite() && r.serial() == serial) {
            index = i;
            return true;
        }
    }
    index = count_;
    return false;
}

bool SiteTable::RemoveRecord(uint32_t id) {
    bool any = false;
    for (uint32_t i = 0; i < count_; ++i) {
        SiteRecordRef r = record(i);
        // A slot already free is not freed (and logged) again.
        if (!r.inUse()) continue;
        if (r.ownId() == id || (r.isSite() && r.parentId() == id)) {
            r.setKind(RecordKind::Free);
            appendSiteLog(i, SiteRemovedText);
            any = true;
        }
    }
    return any;
}

bool SiteTable::placeRecord(uint32_t& index) {
    if (!FindFreeRecord(index)) {
        if (count_ >= NoRecord - 1 || !reserve(imageSize() + RecordSize)) {
            XH_LOG(107, 0, NoMemoryText);
            return false;
        }
        index = count_++;
        resizeSlots();
    }
    SiteRecordRef r = record(index);
    r.copyFrom(scratch_->data());
    r.setOwnId(index);
    return true;
}

bool SiteTable::CreateRegionRecord(uint32_t& index) {
    if (!placeRecord(index)) return false;
    SiteRecordRef r = record(index);
    r.setKind(RecordKind::Region);
    r.setState(1);
    SaveSiteTable();
    return true;
}

bool SiteTable::CreateSiteRecord(std::optional<uint32_t> region, uint32_t& index,
                                 const std::function<void(SiteTable&, uint32_t)>& applySettings) {
    if (!placeRecord(index)) return false;
    {
        SiteRecordRef r = record(index);
        r.setKind(RecordKind::Site);
        r.setState(static_cast<uint8_t>(AlarmLevel::NeverConnected));
        r.setFailureClass(0);
    }
    if (applySettings) applySettings(*this, index);

    SiteRecordRef r = record(index);
    if (region) {
        // Every region has its tree item; a slot that is no region leaves the
        // site without a parent.
        if (*region < count_ && record(*region).isRegion()) r.setParentId(*region);
    } else if (selected_ < count_) {
        ConstSiteRecordRef selected = record(selected_);
        if (selected.isRegion())
            r.setParentId(selected_);
        else if (selected.isSite())
            r.setParentId(selected.parentId());
    }
    SaveSiteTable();
    appendSiteLog(index, SiteCreatedText);
    return true;
}

void SiteTable::appendSiteLog(uint32_t i, const std::string& text) {
    ConstSiteRecordRef r = record(i);
    const std::string path = r.logFile();
    if (path.empty()) return;
    if (logWriter_)
        logWriter_(path, r.name(), r.serial(), text);
    else
        AppendLogLine(path, r.name(), r.serial(), text);
}

}  // namespace tavrel
