/*
 * Keeps one process-wide set of paths whose writes were refused. reportLinkRefusal calls the
 * installed reporter only when a path first enters the set, and clearLinkRefusal removes the path
 * so its next refusal is reported again. The mutex guards only the set, and the reporter pointer
 * is atomic.
 */
#include "platform/LinkRefusal.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>

namespace tavrel {

namespace {
std::atomic<LinkRefusalReporter> gReporter{nullptr};
std::mutex gMutex;
std::set<std::string>& refused() {
    static std::set<std::string> paths;
    return paths;
}
}  // namespace

LinkRefusalReporter setLinkRefusalReporter(LinkRefusalReporter reporter) { return gReporter.exchange(reporter); }

void reportLinkRefusal(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!refused().insert(path).second) return;
    }
    // Outside the lock: the reporter may write files of its own.
    if (LinkRefusalReporter r = gReporter.load()) r(path);
}

void clearLinkRefusal(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    refused().erase(path);
}

bool isSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace tavrel
