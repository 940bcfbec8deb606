#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/LinkRefusal.h"

namespace tavrel {

namespace {
long long gFailAfter = -1;
std::function<void(const std::string&)> gBeforeRename;

// Temporaries are "<name>.tmp" and six letters or digits: four chosen at random
// and two that check them against the name, so that a copy someone named so by
// hand ("Tavrel.tvc.tmpCOPY01") is almost never taken for one.
constexpr std::string_view TemporaryInfix = ".tmp";
constexpr size_t RandomLetters = 4;
constexpr size_t CheckLetters = 2;
constexpr std::string_view Letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string checkLetters(std::string_view base, std::string_view random) {
    uint32_t h = 2166136261u;  // FNV-1a
    auto mix = [&h](std::string_view s) {
        for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    };
    mix(base);
    mix(TemporaryInfix);
    mix(random);
    std::string out;
    for (size_t i = 0; i < CheckLetters; ++i, h /= Letters.size()) out += Letters[h % Letters.size()];
    return out;
}

bool isTemporaryName(std::string_view name, std::string_view base) {
    if (name.size() != base.size() + TemporaryInfix.size() + RandomLetters + CheckLetters ||
        name.substr(0, base.size()) != base ||
        name.substr(base.size(), TemporaryInfix.size()) != TemporaryInfix)
        return false;
    const std::string_view letters = name.substr(base.size() + TemporaryInfix.size());
    for (char c : letters)
        if (Letters.find(c) == std::string_view::npos) return false;
    return letters.substr(RandomLetters) == checkLetters(base, letters.substr(0, RandomLetters));
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

void setAtomicWriteBeforeRename(std::function<void(const std::string&)> hook) {
    gBeforeRename = std::move(hook);
}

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
        // An owner-only mode asked for means secrets: a wider old mode is not kept. Nor are
        // the set-ID bits or write access for everyone of a file someone else put there.
        if (options.keepModeOfExisting && (options.mode & 077) != 0)
            mode = st.st_mode & options.keptModeBits & KeptModeBits;
    }

    removeStaleTemporaries(path);
    std::string tmp;
    // Owner-only while it is written; held until the rename, so no one takes it for stale.
    const int fd = createTemporaryBeside(path, tmp);
    if (fd < 0) return fail(errno);
    auto abandon = [&](int e) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return fail(e);
    };
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) return abandon(errno);
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    if (gBeforeRename) gBeforeRename(tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(errno);
    // The bytes are on disk (fsync); what close could still say changes nothing.
    ::close(fd);
    if (options.syncDirectory) syncDirectoryEntries(directoryOf(path));
    clearLinkRefusal(path);
    if (errnoOut) *errnoOut = 0;
    return true;
}

int createTemporaryBeside(const std::string& path, std::string& temporary) {
    const std::string base = baseName(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[RandomLetters];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::string letters;
        for (unsigned char r : random) letters += Letters[r % Letters.size()];
        const std::string name = path + std::string(TemporaryInfix) + letters + checkLetters(base, letters);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // Between the create and the lock another instance may have taken it for stale:
        // then it is gone, or someone else's by now, and a new name is tried.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(name.c_str(), &named) == 0 && sameFile(opened, named)) {
            temporary = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

size_t removeStaleTemporaries(const std::string& path) {
    const std::string directory = directoryOf(path);
    const std::string base = baseName(path);
    DIR* d = ::opendir(directory.c_str());
    if (!d) return 0;
    size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporaryName(e->d_name, base)) continue;
        const std::string at = joinPath(directory, e->d_name);
        struct stat named {};
        if (::lstat(at.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
            named.st_nlink != 1)
            continue;
        const int fd = ::open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // A write in progress (of this or another instance) holds its temporary.
        struct stat opened {};
        struct stat still {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && sameFile(opened, named) &&
            ::lstat(at.c_str(), &still) == 0 && sameFile(still, named) && ::unlink(at.c_str()) == 0)
            ++removed;
        ::close(fd);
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
