#include "monitor/SiteTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "comm/Iic.h"
#include "comm/XH.h"
#include "platform/AtomicFile.h"

namespace tavrel {

namespace {

bool gAllocationFails = false;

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

AtomicWriteOptions secretFileOptions() {
    AtomicWriteOptions o;
    o.mode = 0600;  // user IDs, passwords and the PIN are held in clear
    return o;
}

}  // namespace

void SiteTable::setAllocationFailsForTest(bool fails) {
    gAllocationFails = fails;
}

SiteTable::SiteTable(std::string directory)
    : path_(joinPath(directory, SiteTableFileName)), scratch_(std::make_unique<SiteRecord>()) {
    capacity_ = SiteTableHeader::Size + RecordSize;
    image_.reset(new uint8_t[capacity_]);
    resetEmpty();
}

void SiteTable::resetEmpty() {
    count_ = 0;
    setHeader(SiteTableHeader{});
}

SiteTableHeader SiteTable::header() const {
    SiteTableHeader h;
    std::memcpy(h.bytes.data(), image_.get(), SiteTableHeader::Size);
    return h;
}

void SiteTable::setHeader(const SiteTableHeader& header) {
    std::memcpy(image_.get(), header.bytes.data(), SiteTableHeader::Size);
}

bool SiteTable::reserve(size_t bytes) {
    if (bytes <= capacity_) return true;
    if (gAllocationFails) return false;
    size_t newCapacity = std::max(bytes, capacity_ + capacity_ / 2);
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[newCapacity]);
    if (!fresh) return false;
    std::memcpy(fresh.get(), image_.get(), imageSize());
    image_ = std::move(fresh);
    capacity_ = newCapacity;
    return true;
}

void SiteTable::showMessage(const std::string& text) {
    if (messageBox_) messageBox_(text, WarningCaption);
}

TableLoadResult SiteTable::readFile() {
    resetEmpty();
    rejectedCopyPath_.clear();
    fileNotTaken_ = true;
    auto fail = [&](TableLoadResult r) { return lastLoad_ = r; };

    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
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
    uint8_t* image = image_.get();
    size_t got = readAt(fd, image, length, 0);
    ::close(fd);

    if (length < SiteTableHeader::Size) setHeader(SiteTableHeader{});
    if (got != length || image[0] != 0 || image[1] > 1) {
        image[0] = 0;
        image[1] = 0;
        XH_LOG(107, 0, CorruptedTableText);
        return fail(TableLoadResult::Rejected);
    }
    size_t records = length >= SiteTableHeader::Size ? (length - SiteTableHeader::Size) / RecordSize : 0;
    count_ = static_cast<uint32_t>(std::min<size_t>(records, NoRecord - 1));
    fileNotTaken_ = false;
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
            rejectedCopyPath_ = bad;
            return true;
        }
        ::unlink(fresh.c_str());
    }
    std::string bytes;
    AtomicWriteOptions o = secretFileOptions();
    o.keepModeOfExisting = false;
    if (!readWholeFile(path_, bytes) || !atomicWriteFile(bad, bytes, o)) return false;
    rejectedCopyPath_ = bad;
    return true;
}

TableSaveResult SiteTable::SaveSiteTable() {
    uint8_t* image = image_.get();
    if (count_ == 0) {
        image[0] = 0;
        image[1] = 1;
    }
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        showMessage(CannotOpenFileText);
        return TableSaveResult::CannotOpen;
    }
    struct stat st {};
    size_t oldLength = ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    const size_t size = imageSize();
    size_t tail = 0;
    std::unique_ptr<uint8_t[]> joined;  // only when the tail does not fit behind the image
    const uint8_t* out = image;

    auto failed = [&](int reason) {
        XH_LOG(107, static_cast<uint32_t>(reason), CorruptedTableText);
        return TableSaveResult::WriteFailed;
    };

    if (fileNotTaken_) {
        ::close(fd);
        if (oldLength > 0 && !keepRejectedFile()) return failed(errno);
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
                    return failed(ENOMEM);
                }
                std::memcpy(joined.get(), image, size);
                out = joined.get();
                at = joined.get() + size;
            }
            if (readAt(fd, at, tail, static_cast<off_t>(size)) != tail) {
                int e = errno;
                ::close(fd);
                return failed(e);
            }
        }
        ::close(fd);
    }

    int err = 0;
    if (!atomicWriteFile(path_, std::string_view(reinterpret_cast<const char*>(out), size + tail),
                         secretFileOptions(), &err)) {
        return failed(err);
    }
    fileNotTaken_ = false;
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
