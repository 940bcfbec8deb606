#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/LinkRefusal.h"

namespace tavrel {

namespace {
long long gFailAfter = -1;

// mkstemp replaces the six X by letters and digits.
constexpr const char* TemporarySuffix = ".tmpXXXXXX";
constexpr size_t TemporaryLetters = 6;

bool isTemporaryName(std::string_view name, std::string_view base) {
    const std::string_view tmp = std::string_view(TemporarySuffix).substr(0, 4);
    if (name.size() != base.size() + tmp.size() + TemporaryLetters || name.substr(0, base.size()) != base ||
        name.substr(base.size(), tmp.size()) != tmp)
        return false;
    for (char c : name.substr(base.size() + tmp.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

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

    std::string tmp = path + TemporarySuffix;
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

size_t removeStaleTemporaries(const std::string& path) {
    const std::string directory = directoryOf(path);
    const auto slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = ::opendir(directory.c_str());
    if (!d) return 0;
    size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name, base)) continue;
        struct stat st {};
        const std::string at = joinPath(directory, e->d_name);
        if (::lstat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_nlink == 1 && ::unlink(at.c_str()) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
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
