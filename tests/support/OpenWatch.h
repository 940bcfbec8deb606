#pragma once
// Tells whether a file (a FIFO, a device node) was opened at all while the
// watch stood, by any name: an open that is refused afterwards has already
// happened, and opening a serial port raises its lines.

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace tavrel::test {

class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_DONT_FOLLOW) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd_ >= 0; }
    // Whether an open was seen since the watch began.
    bool opened() {
        char events[4096];
        bool any = false;
        while (fd_ >= 0 && ::read(fd_, events, sizeof events) > 0) any = true;
        return any;
    }

  private:
    int fd_;
};

// How many times a file was opened while the watch stood. The closes are watched
// too: two opens in a row would come as one event.
class OpenCount {
  public:
    explicit OpenCount(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenCount() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    bool watching() const { return fd_ >= 0; }
    size_t count() {
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = ::read(fd_, events, sizeof events)) > 0)
            for (char* p = events; p < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_OPEN) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        return count_;
    }

  private:
    int fd_;
    size_t count_ = 0;
};

}  // namespace tavrel::test
