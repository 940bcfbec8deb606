#include "monitor/SiteLogTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/RegularFile.h"
#include "platform/XH.h"

namespace tavrel {

namespace {

constexpr uint16_t kComponent = 107;
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpoch = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10'000'000;

struct timespec setBack(const struct timespec& t) {
    int64_t units = static_cast<int64_t>(t.tv_sec) * kUnitsPerSecond + t.tv_nsec / 100 + kFileTimeEpoch;
    units &= ~static_cast<int64_t>(0xFFFFFFFF);
    units -= kFileTimeEpoch;
    int64_t sec = units / kUnitsPerSecond;
    int64_t rest = units % kUnitsPerSecond;
    if (rest < 0) {
        rest += kUnitsPerSecond;
        --sec;
    }
    struct timespec out {};
    out.tv_sec = static_cast<time_t>(sec);
    out.tv_nsec = static_cast<long>(rest * 100);
    return out;
}

}  // namespace

void SetBackSiteLogTimes(const std::string& path) {
    // The log's own times only: a planted link is not followed, a FIFO not opened.
    int fd = openRegularFile(path, O_WRONLY);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const struct timespec times[2] = {setBack(st.st_atim), setBack(st.st_mtim)};
        if (::futimens(fd, times) != 0)
            XH_LOG(kComponent, static_cast<uint32_t>(errno), "Can not set file time!!!");
    }
    ::close(fd);
}

bool MarkSiteLogRead(const std::string& path, Clock& clock) {
    if (fileKindAt(path) != FileKind::Regular) return false;
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(clock.wallSeconds());
    times[1].tv_nsec = UTIME_OMIT;
    // Should a link take the file's place meanwhile, the link's own time is set, not its target's.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

SiteLogCheck CheckSiteLogRead(const std::string& path, int64_t since, int& systemError) {
    systemError = 0;
    // Attributes only: no read permission needed, and no access recorded. Those of
    // the log itself: a link in its place is not followed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        systemError = errno;
        return SiteLogCheck::CannotOpen;
    }
    SiteLogCheck result;
    if (!S_ISREG(st.st_mode)) {
        systemError = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        result = SiteLogCheck::CannotOpen;
    } else {
        std::tm utc{};
        std::time_t accessed = st.st_atim.tv_sec;
        if (gmtime_r(&accessed, &utc) == nullptr) {
            systemError = errno;
            result = SiteLogCheck::NoConversion;
        } else {
            result =
                static_cast<int64_t>(accessed) >= since ? SiteLogCheck::ReadSince : SiteLogCheck::NotRead;
        }
    }
    return result;
}

}  // namespace tavrel
