#pragma once
// Tells whether, and how often, a file (a FIFO, a device node, a settings file)
// was opened while the watch stood, by any name: an open that is refused
// afterwards has already happened, and opening a serial port raises its lines.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace tavrel::test {

class OpenWatch {
  public:
    // The closes are watched too: two opens in a row would come as one event.
    explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE | IN_DONT_FOLLOW) < 0) {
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
    // How many opens were seen since the watch began.
    size_t count() {
        alignas(inotify_event) char events[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = ::read(fd_, events, sizeof events)) > 0) {
            for (char* p = events; p < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->mask & IN_OPEN) ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return count_;
    }
    bool opened() { return count() > 0; }

  private:
    int fd_;
    size_t count_ = 0;
};

}  // namespace tavrel::test
