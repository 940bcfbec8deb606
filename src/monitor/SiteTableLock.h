#pragma once
// One program at a time keeps a site table. The first takes this lock on the
// file "Tavrel.tvc.lock" beside the table for as long as it runs; a second one
// on the same table finds it taken and ends before it reads anything. The lock
// is an flock, which the system lets go however the holder ends (a kill too),
// so it is never stale; the file stays. It holds no secret, only the holder's
// process number: other users may read it, since their programs on the same
// table must see the lock too.

#include <string>

namespace tavrel {

inline constexpr const char* SiteTableLockName = "Tavrel.tvc.lock";

class SiteTableLock {
  public:
    // The lock of the table in that directory ("" is the current directory).
    explicit SiteTableLock(std::string directory = {});
    ~SiteTableLock();
    SiteTableLock(const SiteTableLock&) = delete;
    SiteTableLock& operator=(const SiteTableLock&) = delete;

    // True when this object holds the lock (now or already). Each object opens
    // the file anew, so a second one refuses also within one process.
    bool take();
    bool held() const { return taken_; }
    // Why take() failed, in words for the operator (a box and stderr).
    const std::string& refusal() const { return refusal_; }
    const std::string& path() const { return path_; }

  private:
    std::string directory_;
    std::string path_;
    int fd_ = -1;
    bool taken_ = false;
    std::string refusal_;
};

}  // namespace tavrel
