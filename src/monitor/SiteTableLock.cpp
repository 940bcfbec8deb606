#include "monitor/SiteTableLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace tavrel {

namespace {

// The table's path as the operator finds it: absolute.
std::string shownTablePath(const std::string& directory) {
    if (!directory.empty()) return joinPath(directory, SiteTableFileName);
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? joinPath(here, SiteTableFileName) : SiteTableFileName;
}

bool deniesWriting(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The process number the holder wrote, or "" (digits only, whatever the file holds).
std::string holderOf(int fd) {
    char text[16] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string digits;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) digits += text[i];
    return digits;
}

}  // namespace

SiteTableLock::SiteTableLock(std::string directory)
    : directory_(std::move(directory)), path_(joinPath(directory_, SiteTableLockName)) {}

SiteTableLock::~SiteTableLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool SiteTableLock::take() {
    if (taken_) return true;
    refusal_.clear();
    const std::string table = "\"" + shownTablePath(directory_) + "\"";
    // Made only where nothing stands, and readable by every user's program.
    int fd = openRegularFile(path_, O_RDWR);
    if (fd < 0 && errno == ENOENT) {
        fd = openRegularFile(path_, O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);
        } else if (errno == EEXIST) {
            fd = openRegularFile(path_, O_RDWR);
        } else if (deniesWriting(errno)) {
            // A folder this user cannot write (a read-only file system): no lock
            // file and no whole save there, so the table itself is locked; with
            // no table there is nothing any program could write.
            fd = openRegularFile(joinPath(directory_, SiteTableFileName), O_RDONLY);
            if (fd < 0 && errno == ENOENT) return taken_ = true;
        }
    }
    // Another user's lock file, or one with a second name, still locks: read-only.
    if (fd < 0 && (deniesWriting(errno) || errno == EMLINK)) fd = openRegularFile(path_, O_RDONLY);
    if (fd < 0) {
        const int e = errno;
        const bool notAFile = e == ELOOP || e == EISDIR || e == EINVAL;
        refusal_ = "\"" + path_ + "\", which keeps a second program off " + table + ", " +
                   (notAFile ? std::string("is not a regular file")
                             : "can not be opened (" + std::string(std::strerror(e)) + ")") +
                   ". This program ends without reading the table.";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        const std::string holder = holderOf(fd);
        ::close(fd);
        if (e == EWOULDBLOCK) {
            refusal_ = table + " is in use by another running Tavrel" +
                       (holder.empty() ? std::string() : " (process " + holder + ")") +
                       ". One program at a time keeps a site table, so this one ends. Close the other one "
                       "first, or start this one in another directory.";
        } else {
            refusal_ = "\"" + path_ + "\" can not be locked (" + std::strerror(e) + "), so " + table +
                       " could be in use by another program. This program ends without reading the table.";
        }
        return false;
    }
    // The holder's number, for a second start to name: only into a file of ours alone.
    struct stat st {};
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        st.st_nlink == 1 && ::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    return taken_ = true;
}

}  // namespace tavrel
