#include "platform/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavrel {

namespace {

std::function<void(const std::string&)> gFollowedOpenHook;

int refusal(mode_t mode) {
    if (S_ISLNK(mode)) return ELOOP;
    if (S_ISDIR(mode)) return EISDIR;
    return EINVAL;
}

bool writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY;
}

// errno of a refusal of what was opened (or looked at), 0 when it may be used.
int refusalOf(const struct stat& st, bool writing) {
    if (!S_ISREG(st.st_mode)) return refusal(st.st_mode);
    if (writing && st.st_nlink > 1) return EMLINK;
    return 0;
}

int closeWith(int fd, int error) {
    ::close(fd);
    errno = error;
    return -1;
}

// Reads from fd (and closes it) at most limit bytes into out.
template <typename Bytes>
bool readFrom(int fd, Bytes& out, size_t limit) {
    char buffer[65536];
    while (out.size() < limit) {
        const size_t want = limit - out.size() < sizeof buffer ? limit - out.size() : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            out.clear();
            closeWith(fd, error);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

template <typename Bytes>
bool readInto(const std::string& path, Bytes& out, FinalLink link, size_t limit) {
    out.clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, link);
    if (fd < 0) return false;
    return readFrom(fd, out, limit);
}

}  // namespace

FileKind fileKindAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    return FileKind::Other;
}

namespace {

// A followed link could be swapped between a look at the path and its open, and the
// open would then reach whatever it names by then: opening a serial port raises its
// lines, even if the open is refused afterwards. So the path is resolved once into a
// descriptor that opens nothing (O_PATH), that descriptor is looked at, and the file
// it names is opened through it, not through the path again.
int openFollowed(const std::string& path, int flags) {
    const int pathFd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (pathFd < 0) return -1;
    struct stat looked {};
    if (::fstat(pathFd, &looked) != 0) return closeWith(pathFd, errno);
    if (const int error = refusalOf(looked, false)) return closeWith(pathFd, error);
    if (gFollowedOpenHook) gFollowedOpenHook(path);
    char through[48];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", pathFd);
    int fd = ::open(through, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Without /proc: the file the links lead to, by its own name, never through a
        // link again; what is opened is compared with what was looked at below.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            fd = ::open(real, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
            std::free(real);
        }
        if (fd < 0 && errno == ENOENT) errno = ESTALE;  // it was there: not a missing file
    }
    const int error = errno;
    ::close(pathFd);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return closeWith(fd, errno);
    if (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) return closeWith(fd, EINVAL);
    if (const int refused = refusalOf(opened, false)) return closeWith(fd, refused);
    return fd;
}

}  // namespace

int openRegularFile(const std::string& path, int flags, unsigned mode, FinalLink link) {
    const bool writing = writes(flags);
    const bool follow = link == FinalLink::Followed && !writing;
    int fd = -1;
    struct stat st {};
    if (follow) {
        fd = openFollowed(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL));
        if (fd < 0) return -1;
    } else {
        // Looked at first, so that no device is opened at all (opening a serial port raises its lines).
        if (::lstat(path.c_str(), &st) == 0) {
            if (const int error = refusalOf(st, writing)) {
                errno = error;
                return -1;
            }
        }
        // Checked again on what was opened: the path may have changed in between. A FIFO
        // put there meanwhile opens at once without a peer (or fails with ENXIO) and is
        // refused below; a link is not followed at all.
        const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
        fd = ::open(path.c_str(), openFlags, mode);
        if (fd < 0) return -1;
        if (::fstat(fd, &st) != 0) return closeWith(fd, errno);
        if (const int error = refusalOf(st, writing)) return closeWith(fd, error);
    }
    // A regular file does not block anyway; its descriptor behaves as usual without the flag.
    if (const int status = ::fcntl(fd, F_GETFL); status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if ((flags & O_TRUNC) != 0 && !follow && st.st_size != 0 && ::ftruncate(fd, 0) != 0)
        return closeWith(fd, errno);
    return fd;
}

std::FILE* openRegularFileForReading(const std::string& path, FinalLink link) {
    const int fd = openRegularFile(path, O_RDONLY, 0, link);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) closeWith(fd, errno);
    return f;
}

bool canReadRegularFile(const std::string& path, FinalLink link) {
    const int fd = openRegularFile(path, O_RDONLY, 0, link);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, FinalLink link, size_t limit) {
    return readInto(path, out, link, limit);
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, FinalLink link, size_t limit) {
    return readInto(path, out, link, limit);
}

bool readWholeFileWithin(const std::string& path, std::string& out, FinalLink link, size_t limit) {
    out.clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, link);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return closeWith(fd, errno) == 0;
    if (static_cast<unsigned long long>(st.st_size) > limit) return closeWith(fd, EFBIG) == 0;
    // One byte more than the bound tells a file that grew past it meanwhile.
    if (!readFrom(fd, out, limit < std::numeric_limits<size_t>::max() ? limit + 1 : limit)) return false;
    if (out.size() > limit) {
        out.clear();
        errno = EFBIG;
        return false;
    }
    return true;
}

int openRegularFileForAppend(const std::string& path, unsigned mode) {
    return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

Ownership ownershipOf(const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return Ownership::AnotherUser;
    if (st.st_mode & S_IWOTH) return Ownership::WorldWritable;
    if (st.st_mode & S_IWGRP) return Ownership::GroupWritable;
    return Ownership::Own;
}

void setFollowedOpenHook(std::function<void(const std::string&)> hook) {
    gFollowedOpenHook = std::move(hook);
}

int createRegularFile(const std::string& path, unsigned mode, Creation creation) {
    return openRegularFile(path, O_WRONLY | O_CREAT | (creation == Creation::New ? O_EXCL : O_TRUNC), mode);
}

}  // namespace tavrel
