#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/LinkRefusal.h"

namespace tavrel {

namespace {
long long gFailAfter = -1;

std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = bytes.size() - done;
        if (gFailAfter >= 0) {
            if (static_cast<long long>(done) >= gFailAfter) {
                gFailAfter = -1;
                errno = ENOSPC;
                return false;
            }
            chunk = std::min<size_t>(chunk, static_cast<size_t>(gFailAfter - static_cast<long long>(done)));
        }
        ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

void setAtomicWriteFailureAfter(long long bytes) { gFailAfter = bytes; }

bool atomicWriteFile(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options,
                     int* errnoOut) {
    auto fail = [&](int e) {
        if (errnoOut) *errnoOut = e;
        return false;
    };
    unsigned mode = options.mode;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        // The rename would replace the link, and a caller that opened the path first would
        // have followed it: neither is ours to do.
        if (S_ISLNK(st.st_mode)) {
            reportLinkRefusal(path);
            return fail(ELOOP);
        }
        // A FIFO, device or directory in its place is someone else's, not replaced.
        if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // An owner-only mode asked for means secrets: a wider old mode is not kept.
        if (options.keepModeOfExisting && (options.mode & 077) != 0) mode = st.st_mode & 07777;
    }

    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail(errno);
    ::fchmod(fd, mode);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(e);
    }
    if (options.syncDirectory) syncDirectoryEntries(directoryOf(path));
    clearLinkRefusal(path);
    if (errnoOut) *errnoOut = 0;
    return true;
}

bool syncDirectoryEntries(const std::string& directory) {
    int dfd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd < 0) return false;
    const bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool makeDirectory(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), mode) == 0) return true;
    struct stat st{};
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tavrel
