#include "monitor/SiteTable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "comm/Iic.h"
#include "platform/AtomicFile.h"
#include "platform/LinkRefusal.h"
#include "platform/RegularFile.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

bool gAllocationFails = false;
long long gJournalFailAfter = -1;
long long gInPlaceFailAfter = -1;
unsigned gInPlacePauseUs = 0;

// The journal is emptied once it holds this much (about 120 records).
constexpr uint64_t CheckpointBytes = 8u << 20;

constexpr const char* ReplacedSuffix = ".replaced";
// The table as a start found it beside a journal it could not use.
constexpr const char* UncheckedSuffix = ".unchecked";
constexpr const char* ReplacedJournalText = "Tavrel.tvc replaced: kept as .replaced!!!";
constexpr const char* ReplacedNotKeptText = "Tavrel.tvc replaced, not kept: not saved!!!";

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

// Why a file the program writes in place or replays from is not this user's
// alone, in words; "" when it is. Its owner would read every password saved
// into it, and whoever may write it would choose what the next start replays.
std::string notOursAlone(const struct stat& st) {
    if (st.st_uid != ::geteuid())
        return "belongs to another user (user ID " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("can be written by other users (mode ") + mode + ")";
    }
    return {};
}

// The error journal's word for that (its text has room for 50 characters).
const char* notOursJournalText(const struct stat& st, bool table) {
    if (st.st_uid != ::geteuid())
        return table ? "Tavrel.tvc of another user: replaced!!!" : "Journal of another user: kept as .bad!!!";
    return table ? "Tavrel.tvc writable by others: replaced!!!"
                 : "Journal writable by others: kept as .bad!!!";
}

// A file's time of last change as the operator reads it.
std::string localTimeText(const struct timespec& at) {
    struct tm local {};
    const time_t seconds = at.tv_sec;
    char text[32] = "an unknown time";
    if (::localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%d/%m/%y %H:%M:%S", &local);
    return text;
}

// Why a save failed, in words for the operator: the file and the system's reason.
std::string saveErrorText(const std::string& path, int error) {
    return path + ": " + (error != 0 ? std::strerror(error) : "not completely written");
}

// A failed save in the error journal with its reason (the entry's text has room for 50 characters).
void journalSaveFailure(int error) {
    const std::string why = error != 0 ? std::strerror(error) : "not completely written";
    XH_LOG(107, static_cast<uint32_t>(error), ("Tavrel.tvc not saved: " + why.substr(0, 25) + "!!!").c_str());
}

// A write that would end past the file-size limit (RLIMIT_FSIZE) stops at the
// limit, inside whatever it writes.
bool passesSizeLimit(uint64_t end) {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur;
}

size_t pageRound(size_t n) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

JournalIdentity identityOf(const struct stat& st) {
    return JournalIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int64_t changedNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool deniesWriting(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

bool notRegular(int error) {
    return error == EINVAL || error == EISDIR;
}

// A second name elsewhere would get every in-place write and mode change too.
bool hasOtherNames(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 1;
}

// Owner-only, unless the file has other names, whose mode is not ours to change.
void keepOwnerOnly(const std::string& path) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return;
    if (!hasOtherNames(fd)) ::fchmod(fd, 0600);
    ::close(fd);
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// Why the entries of a journal are not to go into the table open as fd: the
// error journal's text (and the words for the operator), or nullptr.
const char* journalRefusal(const JournalScan& scan, int fd, std::string& words) {
    if (scan.state == JournalState::TooLarge) {
        words = "is larger than any save writes; it was not read";
        return "Journal too large: kept as .bad!!!";
    }
    if (scan.state == JournalState::OldFormat) {
        words = "was written by an older version of the program and can not be checked; it was not read";
        return "Journal of an older version: kept as .bad!!!";
    }
    if (scan.state == JournalState::NotASave) {
        words = "holds what no save writes; it was not used";
        return "Journal holds no save: kept as .bad!!!";
    }
    if (scan.entries == 0) return nullptr;
    // Only onto the bytes the entries were made for: not into a file replaced
    // since, nor into a backup copied over it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(scan.table == identityOf(st))) {
        words = "was made for another file; it was not used";
        return "Journal for another file: kept as .bad!!!";
    }
    if (!journalFitsFile(scan, [fd](uint64_t at, uint8_t* out, size_t n) {
            return readAt(fd, out, n, static_cast<off_t>(at));
        })) {
        words = "does not fit the table; it was not used";
        return "Journal does not fit the table: kept as .bad!!!";
    }
    return nullptr;
}

// Opens the table for writing. A file whose mode lets nobody write is taken as
// read-only also by a user the system would let write it (root): someone chose
// that mode. -1 with errno set; noWriteBits tells that case.
int openForWriting(const std::string& path, int flags, bool& noWriteBits) {
    noWriteBits = false;
    // Only a regular file, and never a blocking open: a FIFO put there would hang the window.
    int fd = openRegularFile(path, O_RDWR | flags, 0600);
    // The opener writes no file of several names; read it, and the caller,
    // seeing its other names, writes nothing through it.
    if (fd < 0 && errno == EMLINK) fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        ::close(fd);
        noWriteBits = true;
        errno = EACCES;
        return -1;
    }
    return fd;
}

// A quick check of a record's bytes, kept in memory only, to tell a real change
// from bytes written as they were: four lanes of multiply and rotate, each step
// a bijection, so that any change of one 8-byte word always changes the result.
// A tenth of the cost of a CRC.
uint64_t recordCheck(const uint8_t* p) {
    constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL;
    uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
    size_t n = SiteTable::RecordSize;
    for (; n >= 32; n -= 32, p += 32) {
        for (int i = 0; i < 4; ++i) {
            uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            lane[i] = std::rotl(lane[i] + w * P2, 31) * P1;
        }
    }
    uint64_t h =
        std::rotl(lane[0], 1) + std::rotl(lane[1], 7) + std::rotl(lane[2], 12) + std::rotl(lane[3], 18);
    for (; n > 0; --n) h = (h ^ *p++) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    return h;
}

}  // namespace

void SiteTable::setAllocationFailsForTest(bool fails) {
    gAllocationFails = fails;
}

void SiteTable::setJournalFailureAfterForTest(long long bytes) {
    gJournalFailAfter = bytes;
}

void SiteTable::setInPlaceFailureAfterForTest(long long bytes) {
    gInPlaceFailAfter = bytes;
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
    marks_.setFirstMark(&SiteTable::firstWrite, this);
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
    generation_.resize(count_, 0);
    savedCheck_.resize(count_, 0);
    checkKnown_.resize(count_, 0);
}

void SiteTable::firstWrite(void* table, uint32_t slot) {
    auto& t = *static_cast<SiteTable*>(table);
    // Before its first write since a save the record holds what the file holds:
    // its check from now on tells a real change from bytes written as they were.
    if (t.inSync_ && slot < t.savedCount_ && slot < t.count_ && !t.checkKnown_[slot]) {
        t.savedCheck_[slot] = recordCheck(t.image_ + SiteTableHeader::Size + RecordSize * slot);
        t.checkKnown_[slot] = 1;
    }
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

void SiteTable::showSaveFailure() {
    // An observer is told every save's result and reason and tells the operator itself.
    if (!saveObserver_) showMessage(CannotOpenFileText);
}

bool SiteTable::refuseLink(const std::string& path) {
    if (!isSymbolicLink(path)) return false;
    // Someone else's choice of file behind the link is never written.
    reportLinkRefusal(path);
    return true;
}

void SiteTable::noteFile(const struct stat& st) {
    fileId_ = identityOf(st);
    fileSize_ = static_cast<uint64_t>(st.st_size);
    fileChangedNs_ = changedNs(st);
}

bool SiteTable::isReplacement(const struct stat& st) const {
    return inSync_ && !fileNotTaken_ &&
           (!(identityOf(st) == fileId_) || static_cast<uint64_t>(st.st_size) != fileSize_ ||
            changedNs(st) != fileChangedNs_);
}

void SiteTable::syncedWith(int fd, uint64_t length, bool wholeLoad) {
    struct stat st {};
    inSync_ = ::fstat(fd, &st) == 0 && length >= SiteTableHeader::Size;
    noteFile(st);
    savedCount_ = count_;
    std::memcpy(savedHeader_.data(), image_, SiteTableHeader::Size);
    if (wholeLoad) {
        std::fill(checkKnown_.begin(), checkKnown_.end(), 0);
    } else {
        // The others still hold the bytes their checks were taken of; these are
        // taken again before their next write.
        for (uint32_t slot : marks_.marked())
            if (slot < checkKnown_.size()) checkKnown_[slot] = 0;
    }
    marks_.clear();
}

bool SiteTable::keepBadJournal(const char* why, const std::string& words, const std::string& more,
                               bool quietWhenKept) {
    XH_LOG(107, 0, why);
    const std::string bad = journalPath_ + ".bad";
    std::string text = quoted(journalPath_) + " " + words + ". ";
    if (::rename(journalPath_.c_str(), bad.c_str()) == 0) {
        keepOwnerOnly(bad);
        if (!quietWhenKept) showMessage(text + "It was kept as " + quoted(bad) + "." + more);
        return true;
    }
    // Where it cannot be moved it stays as it is: never emptied, never used.
    const int e = errno;
    journalLeftAlone_ = true;
    journalUnusable_ = true;
    journalToldUnwritable_ = true;
    showMessage(text + "It could not be moved aside (" + std::strerror(e) +
                ") and is left as it is: every save rewrites the whole table until it is removed." + more);
    return false;
}

std::string SiteTable::keepUncheckedTable(const struct stat& journal) {
    // The journal would have said which record its save was writing; without it
    // the table as found and the journal are kept for a start that can read it.
    XH_LOG(107, 0, "Table may hold a cut save: kept as .unchecked!!!");
    const std::string kept = keepFileAs(path_ + UncheckedSuffix);
    const int e = errno;
    std::string text =
        " If the program was ended while it saved, a record of the table may be half-written: "
        "one saved at " +
        localTimeText(journal.st_mtim) + ", when the journal was last written.";
    if (kept.empty()) return text + " The table could not be kept aside as it is (" + std::strerror(e) + ").";
    return text + " The table as it was loaded was kept as " + quoted(kept) +
           ". To mend it, end the program, make the journal this user's with mode 0600, put both files back "
           "under their names and start again (changes made meanwhile are then lost).";
}

void SiteTable::journalNotWritable(int error, bool movedAfterSave) {
    journalUnusable_ = true;
    if (journalToldUnwritable_) return;
    journalToldUnwritable_ = true;
    if (movedAfterSave) {
        // Moved aside once the table is saved whole: only a journal that cannot
        // be moved then leaves every save whole, and that is told then.
        showMessage(quoted(journalPath_) + " can not be written (" + std::strerror(error) +
                    "). The saves it holds were taken into the table; once the table is saved whole, the "
                    "journal is moved aside as " +
                    quoted(journalPath_ + ".bad") + " and a new one takes the changes.");
        return;
    }
    XH_LOG(107, static_cast<uint32_t>(error), "Journal not writable: saves are whole!!!");
    showMessage(quoted(journalPath_) + " can not be written (" + std::strerror(error) +
                "): every save rewrites the whole table instead of the changed records.");
}

void SiteTable::tellTableNotOurs(const struct stat& st, const std::string& words) {
    // Once for each file found so: the save that follows gives it one of its own.
    if (identityOf(st) == notOursTold_) return;
    notOursTold_ = identityOf(st);
    XH_LOG(107, st.st_uid, notOursJournalText(st, true));
    showMessage(
        quoted(path_) + " " + words +
        ". It is not written in place: the next save puts a file of its own under this name, which only "
        "this user can read, and the file there now keeps what it holds.");
}

int SiteTable::journalOfOurOwn(int tableFd, const struct stat& journal, const std::string& words) {
    // Its entries are this run's: in the table for good before the journal goes.
    if (journalSize_ > 0 && ::fdatasync(tableFd) != 0) return -1;
    if (!keepBadJournal(notOursJournalText(journal, false), words + "; it takes no more changes",
                        " A new journal of this user's takes them."))
        return -1;
    journalSize_ = 0;
    journalDirSynced_ = false;
    return openRegularFile(journalPath_, O_RDWR | O_CREAT | O_EXCL, 0600);
}

void SiteTable::replayJournal(int fd, bool intoFile, bool tableWritable, JournalLeft& left) {
    replayedEntries_ = 0;
    journalSize_ = 0;
    struct stat jst {};
    if (::lstat(journalPath_.c_str(), &jst) != 0) return;
    if (!tableWritable) {
        // Read, when it can be, for the table in memory; otherwise left as it is.
        journalLeftAlone_ = true;
        journalUnusable_ = true;
        if (!S_ISREG(jst.st_mode) || jst.st_nlink > 1 || isSymbolicLink(journalPath_)) return;
        const int jfd = openRegularFile(journalPath_, O_RDONLY);
        if (jfd < 0) return;
        // Not even in memory from a journal that is not ours alone.
        if (::fstat(jfd, &jst) != 0 || !notOursAlone(jst).empty()) {
            ::close(jfd);
            return;
        }
        const JournalRead readJournal = [jfd](uint64_t at, uint8_t* out, size_t n) {
            return readAt(jfd, out, n, static_cast<off_t>(at));
        };
        JournalScan scan =
            scanJournal(readJournal, ::fstat(jfd, &jst) == 0 ? static_cast<uint64_t>(jst.st_size) : 0);
        std::string words;
        if (scan.entries > 0 && !journalRefusal(scan, fd, words)) {
            replayedEntries_ = scan.entries;
            left.fd = jfd;
            left.scan = std::move(scan);
            fileBehind_ = true;
            return;
        }
        ::close(jfd);
        return;
    }
    if (refuseLink(journalPath_)) {
        journalUnusable_ = true;
        return;
    }
    // Nothing but a regular file of one name is opened, let alone truncated.
    if (!S_ISREG(jst.st_mode)) {
        keepBadJournal("Journal is no regular file: kept as .bad!!!", "is not a regular file");
        return;
    }
    if (jst.st_nlink > 1) {
        keepBadJournal("Journal has other names: kept as .bad!!!",
                       "has more than one name (a hard link); it was not read");
        return;
    }
    bool noWriteBits = false;
    int jfd = openForWriting(journalPath_, 0, noWriteBits);
    const int writeError = jfd < 0 ? errno : 0;
    if (jfd < 0) jfd = openRegularFile(journalPath_, O_RDONLY);
    if (jfd < 0 || ::fstat(jfd, &jst) != 0 || !S_ISREG(jst.st_mode) || jst.st_nlink > 1) {
        const int e = jfd < 0 ? errno : EINVAL;
        if (jfd >= 0) ::close(jfd);
        std::string words = std::string("can not be read (") + std::strerror(e);
        if (jst.st_uid != ::geteuid()) words += "; it belongs to user ID " + std::to_string(jst.st_uid);
        keepBadJournal("Journal can not be read: kept as .bad!!!", words + ")",
                       jst.st_size > 0 ? keepUncheckedTable(jst) : std::string());
        return;
    }
    // Judged on what was opened: someone else's entries are never replayed,
    // and the next save makes a journal of our own.
    if (const std::string notOurs = notOursAlone(jst); !notOurs.empty()) {
        ::close(jfd);
        keepBadJournal(notOursJournalText(jst, false), notOurs + "; it was not read",
                       " The next save makes a new journal of this user's." +
                           (jst.st_size > 0 ? keepUncheckedTable(jst) : std::string()));
        return;
    }
    // A journal this program cannot write is read, then moved aside so that
    // a fresh one takes the next entries.
    auto unwritable = [&] {
        keepBadJournal("Journal not writable: kept as .bad!!!",
                       std::string("can not be written (") +
                           (noWriteBits ? "its mode allows no writing" : std::strerror(writeError)) + ")");
    };
    const auto size = static_cast<uint64_t>(jst.st_size);
    if (size == 0) {
        ::close(jfd);
        if (writeError) unwritable();
        return;
    }
    const JournalRead readJournal = [jfd](uint64_t at, uint8_t* out, size_t n) {
        return readAt(jfd, out, n, static_cast<off_t>(at));
    };
    JournalScan scan = scanJournal(readJournal, size);
    std::string words;
    const char* why = journalRefusal(scan, fd, words);
    if (why) {
        ::close(jfd);
        keepBadJournal(why, words + ", and the table was loaded as the file holds it");
        return;
    }
    if (scan.entries > 0) {
        replayedEntries_ = scan.entries;
        // A write past the file-size limit stops inside a piece: a replay that
        // would pass it is not begun, and the entries stay for memory.
        uint64_t end = 0;
        for (const JournalPieceAt& p : scan.pieces) end = std::max(end, p.offset + p.length);
        if (intoFile && !writeError && passesSizeLimit(end)) {
            XH_LOG(107, EFBIG, "Journal not replayed: kept in memory!!!");
            intoFile = false;
        }
        const bool written = intoFile && !writeError &&
                             applyJournal(scan, readJournal,
                                          [fd](uint64_t offset, const uint8_t* data, size_t n) {
                                              return writeAt(fd, data, n, offset);
                                          }) &&
                             ::fdatasync(fd) == 0;
        if (!written) {
            // A full disk, a size limit, a file that must not be written in
            // place: the entries are laid over the table in memory, which holds
            // them until a whole save succeeds; the journal stays until then.
            if (intoFile && !writeError)
                XH_LOG(107, static_cast<uint32_t>(errno), "Journal not replayed: kept in memory!!!");
            left.fd = jfd;
            left.scan = std::move(scan);
            fileBehind_ = true;
            journalSize_ = size;
            journalUnusable_ = true;
            if (writeError) {
                // Moved aside only once the file holds its saves.
                journalLeftAlone_ = true;
                moveJournalAfterSave_ = true;
                journalNotWritable(writeError, true);
            }
            return;
        }
    }
    if (writeError) {
        ::close(jfd);
        unwritable();
        return;
    }
    if (::ftruncate(jfd, 0) == 0) ::fsync(jfd);
    ::close(jfd);
}

void SiteTable::tableIsReadOnly(int error, bool noWriteBits) {
    readOnlyReason_ =
        "\"" + path_ + "\" can be read but not written (" +
        (noWriteBits ? std::string("its mode allows no writing") : std::string(std::strerror(error))) +
        "): changes to regions and sites are not saved.";
    XH_LOG(107, static_cast<uint32_t>(error), TableReadOnlyJournalText);
    showMessage(readOnlyReason_);
}

TableLoadResult SiteTable::readFile() {
    resetEmpty();
    rejectedCopyPath_.clear();
    readOnlyReason_.clear();
    fileNotTaken_ = true;
    inSync_ = false;
    fileBehind_ = false;
    fileLength_ = 0;
    journalUnusable_ = false;
    journalLeftAlone_ = false;
    journalToldUnwritable_ = false;
    moveJournalAfterSave_ = false;
    auto fail = [&](TableLoadResult r) { return lastLoad_ = r; };

    if (refuseLink(path_)) {
        showMessage(CannotOpenFileText);
        return fail(TableLoadResult::CannotOpen);
    }
    bool noWriteBits = false;
    int writeError = 0;
    int fd = openForWriting(path_, O_CREAT, noWriteBits);
    if (fd < 0 && deniesWriting(errno)) {
        // What can be read is loaded; nothing replaces or renames it.
        writeError = errno;
        fd = openRegularFile(path_, O_RDONLY);
        if (fd < 0 && !notRegular(errno)) errno = writeError;
    }
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP) refuseLink(path_);
        if (notRegular(e)) XH_LOG(107, static_cast<uint32_t>(e), "Tavrel.tvc no regular file: not opened!!!");
        showMessage(CannotOpenFileText);
        return fail(TableLoadResult::CannotOpen);
    }
    if (writeError) {
        tableIsReadOnly(writeError, noWriteBits);
    } else {
        // Left by whole saves that were killed before their rename.
        removeStaleTemporaries(path_);
    }
    // A table with a second name (a backup linked to it) is read, never
    // written in place: the first save gives it a file of its own.
    const bool otherNames = hasOtherNames(fd);
    if (otherNames) {
        XH_LOG(107, 0, "Tavrel.tvc has other names: replaced!!!");
        // The other name may be the copy a start kept beside a journal it could
        // not use, which that start told.
        struct stat own {
        }, kept{};
        const bool keptCopy = ::fstat(fd, &own) == 0 && own.st_nlink == 2 &&
                              ::lstat((path_ + UncheckedSuffix).c_str(), &kept) == 0 &&
                              identityOf(kept) == identityOf(own);
        if (!writeError && !keptCopy)
            showMessage(quoted(path_) +
                        " has more than one name (a hard link). It is not written in place: the first save "
                        "puts a file of its own under this name, and the other names keep what they hold.");
    }
    // Another user's table, or one others may write, is read and never written
    // in place either: whoever holds it open would read every later save.
    struct stat tst {};
    const std::string notOurs = !writeError && ::fstat(fd, &tst) == 0 ? notOursAlone(tst) : std::string();
    if (!notOurs.empty()) tellTableNotOurs(tst, notOurs);
    JournalLeft left;
    replayJournal(fd, !writeError && !otherNames && notOurs.empty(), !writeError, left);

    struct stat st {};
    const size_t length = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    // With entries only in memory, the table is the file as they leave it.
    const uint64_t wanted = left.fd >= 0 ? journalEnd(left.scan, length) : length;
    if (wanted > SIZE_MAX - 2 * RecordSize ||
        !reserve(std::max<size_t>(static_cast<size_t>(wanted), SiteTableHeader::Size) + RecordSize)) {
        if (left.fd >= 0) ::close(left.fd);
        ::close(fd);
        XH_LOG(107, 0, NoMemoryText);
        return fail(TableLoadResult::NoMemory);
    }
    uint8_t* image = image_;
    size_t got = readAt(fd, image, length, 0);
    size_t loaded = length;
    if (left.fd >= 0) {
        if (got == length) {
            std::memset(image + length, 0, static_cast<size_t>(wanted) - length);
            const bool laid = applyJournal(
                left.scan,
                [jfd = left.fd](uint64_t at, uint8_t* out, size_t n) {
                    return readAt(jfd, out, n, static_cast<off_t>(at));
                },
                [this](uint64_t offset, const uint8_t* data, size_t n) {
                    std::memcpy(image_ + offset, data, n);
                    return true;
                });
            if (laid) {
                loaded = static_cast<size_t>(wanted);
            } else {
                // The journal could not be read after all: the file as it is, the journal kept.
                got = readAt(fd, image, length, 0);
                fileBehind_ = false;
                journalLeftAlone_ = true;
            }
        }
        ::close(left.fd);
    }

    if (length == 0) setHeader(SiteTableHeader{});
    // Only a missing or empty file is a new table; a stump of a header is
    // rejected and kept aside like any other file the load did not take.
    if (got != length || (loaded > 0 && loaded < SiteTableHeader::Size) || image[0] != 0 || image[1] > 1) {
        ::close(fd);
        fileBehind_ = false;
        if (loaded < SiteTableHeader::Size) setHeader(SiteTableHeader{});
        image[0] = 0;
        image[1] = 0;
        XH_LOG(107, 0, CorruptedTableText);
        return fail(TableLoadResult::Rejected);
    }
    size_t records = loaded >= SiteTableHeader::Size ? (loaded - SiteTableHeader::Size) / RecordSize : 0;
    count_ = static_cast<uint32_t>(std::min<size_t>(records, NoRecord - 1));
    resizeSlots();
    fileNotTaken_ = false;
    fileLength_ = loaded;
    syncedWith(fd, loaded, true);
    // The file lags behind the table: written whole at the next save.
    if (fileBehind_) inSync_ = false;
    ::close(fd);
    return lastLoad_ = TableLoadResult::Loaded;
}

TableLoadResult SiteTable::LoadSiteTable() {
    TableLoadResult r = readFile();
    SaveSiteTable();
    return r;
}

std::string SiteTable::keepFileAs(const std::string& kept) {
    // A second name for the old file costs nothing and keeps it exactly;
    // where links are not possible, a copy.
    const std::string fresh = kept + ".new";
    ::unlink(fresh.c_str());
    if (::link(path_.c_str(), fresh.c_str()) == 0) {
        if (::rename(fresh.c_str(), kept.c_str()) == 0) {
            const int fd = openRegularFile(kept, O_RDONLY);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
            }
            return kept;
        }
        ::unlink(fresh.c_str());
    }
    std::string bytes;
    AtomicWriteOptions o = secretFileOptions();
    if (!readWholeFile(path_, bytes) || !atomicWriteFile(kept, bytes, o)) return {};
    return kept;
}

bool SiteTable::keepRejectedFile() {
    rejectedCopyPath_ = keepFileAs(path_ + ".bad");
    return !rejectedCopyPath_.empty();
}

bool SiteTable::keepReplacement() {
    const std::string kept = keepFileAs(path_ + ReplacedSuffix);
    if (kept.empty()) {
        const int e = errno;
        XH_LOG(107, static_cast<uint32_t>(e), ReplacedNotKeptText);
        lastSaveError_ = "\"" + path_ +
                         "\" was changed or replaced outside the program and could not be kept aside (" +
                         std::strerror(e) + "): the table was not saved over it.";
        errno = e;
        return false;
    }
    replacedCopyPath_ = kept;
    XH_LOG(107, 0, ReplacedJournalText);
    showMessage("\"" + path_ + "\" was changed or replaced outside the program. It was kept as \"" + kept +
                "\", and the regions and sites as the program holds them were saved in its place. To use the "
                "kept file, end the program and put it back as \"" +
                SiteTableFileName + "\".");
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
    if (saveObserver_) saveObserver_(result, lastSaveError_);
    return result;
}

TableSaveResult SiteTable::saveFile() {
    lastSaveBytes_ = 0;
    if (!readOnlyReason_.empty()) {
        lastSaveError_ = readOnlyReason_;
        return TableSaveResult::ReadOnly;
    }
    if (count_ == 0) {
        image_[0] = 0;
        image_[1] = 1;
    }
    if (refuseLink(path_)) {
        lastSaveError_ = path_ + " is a symbolic link, which is not followed";
        showSaveFailure();
        return TableSaveResult::CannotOpen;
    }
    TableSaveResult result = TableSaveResult::Saved;
    if (saveInPlace(result)) return result;
    return saveWhole();
}

bool SiteTable::saveInPlace(TableSaveResult& result) {
    if (fileNotTaken_ || fileBehind_ || !inSync_ || journalUnusable_) return false;
    int fd = openRegularFile(path_, O_RDWR);
    if (fd < 0) return false;
    struct stat st {};
    // A file replaced, changed or cut behind the table's back is written whole
    // (and kept aside first); one with a second name too (it gets one of its own).
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || isReplacement(st) ||
        static_cast<uint64_t>(st.st_size) < SiteTableHeader::Size + uint64_t{RecordSize} * savedCount_) {
        ::close(fd);
        return false;
    }
    // Where the file system keeps no modes (a FAT stick) it stays as it is.
    if (notOursAlone(st).empty()) ownerOnly(fd, st);

    // The pieces: the header when it changed, then runs of changed slots.
    std::vector<JournalPiece> pieces;
    uint64_t total = 0;
    if (std::memcmp(savedHeader_.data(), image_, SiteTableHeader::Size) != 0) {
        pieces.push_back(JournalPiece{0, image_, SiteTableHeader::Size});
        total += SiteTableHeader::Size;
    }
    // Written twice (journal and table), a large change costs more than one
    // atomic rewrite; counted as found, so that the checks stop there.
    const uint64_t half = imageSize() / 2;
    std::vector<std::pair<uint32_t, uint64_t>> changed;  // slot, check of its bytes
    for (uint32_t slot = savedCount_; slot < count_; ++slot) {
        changed.emplace_back(slot, 0);
        total += RecordSize;
    }
    for (uint32_t slot : marks_.marked()) {
        if (total > half) break;
        if (slot >= savedCount_ || slot >= count_) continue;
        const uint64_t check = recordCheck(image_ + SiteTableHeader::Size + RecordSize * slot);
        if (checkKnown_[slot] && savedCheck_[slot] == check) continue;
        changed.emplace_back(slot, check);
        total += RecordSize;
    }
    if (total > half) {
        ::close(fd);
        return false;
    }
    for (auto& [slot, check] : changed)
        if (slot >= savedCount_) check = recordCheck(image_ + SiteTableHeader::Size + RecordSize * slot);
    std::sort(changed.begin(), changed.end());
    for (size_t i = 0; i < changed.size();) {
        size_t j = i + 1;
        while (j < changed.size() && changed[j].first == changed[j - 1].first + 1) ++j;
        const uint32_t first = changed[i].first;
        const auto slots = static_cast<uint32_t>(j - i);
        pieces.push_back(JournalPiece{SiteTableHeader::Size + uint64_t{RecordSize} * first,
                                      image_ + SiteTableHeader::Size + RecordSize * first,
                                      static_cast<uint32_t>(RecordSize * slots)});
        i = j;
    }
    if (pieces.empty()) {
        ::close(fd);
        marks_.clear();
        return true;
    }
    // Judged on what was opened, before every save that writes: a file that
    // became someone else's, or writable by others, gets a file of its own instead.
    if (const std::string notOurs = notOursAlone(st); !notOurs.empty()) {
        tellTableNotOurs(st, notOurs);
        ::close(fd);
        return false;
    }
    const uint64_t entrySize = journalEntrySize(pieces);
    if (entrySize > JournalEntryLimit) {
        ::close(fd);
        return false;
    }

    auto failed = [&](int reason) {
        journalSaveFailure(reason);
        result = TableSaveResult::WriteFailed;
        return true;
    };
    // 1. The entry, durable before the table is touched.
    bool noWriteBits = false;
    int jfd = openForWriting(journalPath_, 0, noWriteBits);
    // A new journal is made only where nothing stands, so it is ours alone.
    if (jfd < 0 && errno == ENOENT) jfd = openRegularFile(journalPath_, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (jfd >= 0 && hasOtherNames(jfd)) {
        // Planted: its other file is neither written nor truncated.
        ::close(jfd);
        ::close(fd);
        keepBadJournal("Journal has other names: kept as .bad!!!",
                       "has more than one name (a hard link); it was not written");
        return false;
    }
    // Judged on what was opened (on the name where nothing could be opened): a
    // journal that became someone else's, or writable by others, takes no
    // entry, and a new one of our own does.
    struct stat jst {};
    if (jfd >= 0 || deniesWriting(errno)) {
        const int openError = errno;
        if (jfd >= 0 ? ::fstat(jfd, &jst) == 0 : ::lstat(journalPath_.c_str(), &jst) == 0) {
            if (const std::string notOurs = notOursAlone(jst); !notOurs.empty()) {
                if (jfd >= 0) ::close(jfd);
                jfd = journalOfOurOwn(fd, jst, notOurs);
                if (jfd < 0) {
                    ::close(fd);
                    return false;
                }
            } else if (jfd >= 0) {
                ownerOnly(jfd, jst);
            }
        }
        errno = openError;
    }
    if (jfd < 0) {
        const int e = errno;
        ::close(fd);
        if (e == ELOOP) {
            refuseLink(journalPath_);
            journalUnusable_ = true;
        } else {
            journalNotWritable(e);
        }
        return false;
    }
    if (::fstat(jfd, &jst) == 0 && static_cast<uint64_t>(jst.st_size) != journalSize_)
        journalSize_ = static_cast<uint64_t>(jst.st_size);
    // A write past the file-size limit stops at the limit, inside a record:
    // a save that would pass it is not begun (nor its entry written).
    {
        uint64_t end = 0;
        for (const JournalPiece& p : pieces) end = std::max(end, p.offset + p.length);
        const bool journalPasses = passesSizeLimit(journalSize_ + entrySize);
        if (journalPasses || passesSizeLimit(end)) {
            ::close(jfd);
            ::close(fd);
            lastSaveError_ = saveErrorText(journalPasses ? journalPath_ : path_, EFBIG);
            return failed(EFBIG);
        }
    }
    // The journal never passes its limit: emptied first, or the save is whole.
    if (journalSize_ + entrySize > JournalSizeLimit) {
        if (::fdatasync(fd) != 0 || ::ftruncate(jfd, 0) != 0) {
            ::close(jfd);
            ::close(fd);
            return false;
        }
        journalSize_ = 0;
    }
    uint64_t written = 0;
    long long failAfter = gJournalFailAfter;
    gJournalFailAfter = -1;
    const bool entryWritten = writeJournalEntry(
        [&](const uint8_t* data, size_t n) {
            size_t k = n;
            if (failAfter >= 0 && written + n > static_cast<uint64_t>(failAfter))
                k = static_cast<size_t>(static_cast<uint64_t>(failAfter) - written);
            const bool ok = writeAt(jfd, data, k, journalSize_ + written);
            written += k;
            if (ok && k < n) errno = ENOSPC;
            return ok && k == n;
        },
        runId_, ++sequence_, fileId_, pieces,
        [fd](uint64_t at, uint8_t* out, size_t n) { return readAt(fd, out, n, static_cast<off_t>(at)); },
        static_cast<uint64_t>(st.st_size));
    if (!entryWritten || ::fdatasync(jfd) != 0) {
        const int e = errno;
        // A torn entry would hide every later one from the replay.
        if (::ftruncate(jfd, static_cast<off_t>(journalSize_)) != 0) journalUnusable_ = true;
        ::close(jfd);
        ::close(fd);
        --sequence_;
        lastSaveError_ = saveErrorText(journalPath_, e);
        return failed(e);
    }
    journalSize_ += entrySize;
    if (!journalDirSynced_) {
        // The journal's own name must survive a crash too.
        const std::string& j = journalPath_;
        const auto slash = j.find_last_of('/');
        journalDirSynced_ = syncDirectoryEntries(slash == std::string::npos ? "." : j.substr(0, slash + 1));
    }

    // 2. The pieces in place; the journal covers them until the next checkpoint.
    long long growthLeft = gInPlaceFailAfter;
    gInPlaceFailAfter = -1;
    const auto oldEnd = static_cast<uint64_t>(st.st_size);
    for (const JournalPiece& p : pieces) {
        if (gInPlacePauseUs) ::usleep(gInPlacePauseUs);
        size_t length = p.length;
        if (growthLeft >= 0 && p.offset + p.length > oldEnd) {
            // Only what the file grows by needs room on the disk.
            const uint64_t inside = oldEnd > p.offset ? oldEnd - p.offset : 0;
            length =
                static_cast<size_t>(std::min<uint64_t>(p.length, inside + static_cast<uint64_t>(growthLeft)));
            growthLeft -= static_cast<long long>(length - inside);
        }
        const bool cut = length < p.length;
        if (!writeAt(fd, p.bytes, length, p.offset) || cut) {
            if (cut) errno = ENOSPC;
            const int e = errno;
            ::close(jfd);
            ::close(fd);
            inSync_ = false;  // the next save rewrites the file whole
            lastSaveError_ = saveErrorText(path_, e);
            return failed(e);
        }
    }
    for (const auto& [slot, check] : changed) {
        savedCheck_[slot] = check;
        checkKnown_[slot] = 1;
    }
    savedCount_ = count_;
    std::memcpy(savedHeader_.data(), image_, SiteTableHeader::Size);
    marks_.clear();
    if (::fstat(fd, &st) == 0) noteFile(st);
    fileLength_ = std::max<uint64_t>(fileLength_, imageSize());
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
    if (journalSize_ == 0 || journalUnusable_ || fileBehind_) return;
    int fd = openRegularFile(path_, O_RDWR);
    if (fd < 0) return;
    if (::fdatasync(fd) == 0) emptyJournal();
    ::close(fd);
}

void SiteTable::emptyJournal() {
    if (journalLeftAlone_) return;
    int jfd = openRegularFile(journalPath_, O_RDWR);
    if (jfd < 0 && errno == EMLINK) jfd = openRegularFile(journalPath_, O_RDONLY);
    if (jfd < 0) {
        if (errno == ENOENT) journalSize_ = 0;
        return;
    }
    struct stat jst {};
    if (hasOtherNames(jfd) || ::fstat(jfd, &jst) != 0 || !notOursAlone(jst).empty()) {
        // Our name for it goes; the file behind its other names, or someone
        // else's file, stays as it is.
        ::close(jfd);
        if (::unlink(journalPath_.c_str()) == 0) journalSize_ = 0;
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
        journalSaveFailure(reason);
        return TableSaveResult::WriteFailed;
    };

    // Read only, never created here: a link, FIFO or device that appeared
    // meanwhile is refused (and a FIFO does not block the open).
    int fd = openRegularFile(path_, O_RDONLY);
    if (fd < 0 && errno != ENOENT) {
        const int e = errno;
        lastSaveError_ = notRegular(e) ? path_ + " is not a regular file" : saveErrorText(path_, e);
        if (e == ELOOP) refuseLink(path_);
        showSaveFailure();
        return TableSaveResult::CannotOpen;
    }
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        lastSaveError_ = saveErrorText(path_, e);
        showSaveFailure();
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
    } else if (fd >= 0 && isReplacement(st)) {
        // Someone else's table: kept whole, and none of its bytes mixed into ours.
        ::close(fd);
        if (!keepReplacement()) {
            const int e = errno;
            if (lastSaveError_.empty()) lastSaveError_ = saveErrorText(path_ + ".replaced", e);
            return failed(e);
        }
    } else if (fileBehind_) {
        // The file lags behind: what it would hold behind the records is in memory behind them.
        if (fd >= 0) ::close(fd);
        if (fileLength_ > size) tail = static_cast<size_t>(fileLength_) - size;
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
        // The entries since the last checkpoint go with the file they were
        // made for: synced into it and emptied before it is replaced, so that
        // none is left for another file.
        if (fd >= 0 && inSync_ && journalSize_ > 0 && ::fdatasync(fd) == 0) emptyJournal();
        if (fd >= 0) ::close(fd);
    }

    int err = 0;
    if (!atomicWriteFile(path_, std::string_view(reinterpret_cast<const char*>(out), size + tail),
                         secretFileOptions(), &err)) {
        lastSaveError_ = saveErrorText(path_, err);
        return failed(err);
    }
    fileNotTaken_ = false;
    fileBehind_ = false;
    fileLength_ = size + tail;
    if (moveJournalAfterSave_) {
        // The file holds the saves of the journal that could not be written.
        moveJournalAfterSave_ = false;
        journalLeftAlone_ = false;
        keepBadJournal("Journal not writable: kept as .bad!!!", "can not be written", {}, true);
    }
    // Entries made for the replaced file no longer apply (and would not be
    // replayed into the new one, which has another inode).
    if (journalSize_ > 0 || fileExists(journalPath_)) emptyJournal();
    journalUnusable_ = journalSize_ != 0 || journalLeftAlone_ || refuseLink(journalPath_);
    fd = openRegularFile(path_, O_RDONLY);
    if (fd >= 0) {
        syncedWith(fd, size + tail, false);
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
            ++generation_[i];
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
    ++generation_[index];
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
