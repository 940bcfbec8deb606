#pragma once
// What someone else can put where the program opens a file: a FIFO (an open
// without a peer blocks), a device (reads without end; /dev/zero even passes as
// a firmware image), a symbolic or a hard link to a file of the user's, a
// directory. plant() puts one there; returnsPromptly() runs a call that opens
// it and tells whether it came back at once, letting a call blocked on a FIFO
// go on afterwards so that the test can end.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tavrel::test {

enum class Planted { Regular, Fifo, Device, Symlink, HardLink, Directory };

struct PlantedKind {
    Planted kind;
    const char* name;
};
// Regular first: the call works on a plain file, so a failure below means the refusal.
inline constexpr PlantedKind PlantedKinds[] = {
    {Planted::Regular, "regular file"},  {Planted::Fifo, "FIFO"},          {Planted::Device, "device"},
    {Planted::Symlink, "symbolic link"}, {Planted::HardLink, "hard link"}, {Planted::Directory, "directory"},
};

// What a reader that follows a final link finds there: the user's file itself.
inline bool readsAsTheFile(Planted kind) {
    return kind == Planted::Regular || kind == Planted::Symlink || kind == Planted::HardLink;
}

// Puts the kind at path (nothing may be there); the regular file is a copy of
// target's bytes, the links point at target. False when this user cannot make
// it (a device node needs the right to mknod), and the case is then left out.
inline bool plant(Planted kind, const std::string& path, const std::string& target) {
    namespace fs = std::filesystem;
    switch (kind) {
        case Planted::Regular: {
            std::error_code error;
            return fs::copy_file(target, path, error);
        }
        case Planted::Fifo:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case Planted::Device:
            // The zero device: endless zeros to read, anything taken to write.
            return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
        case Planted::Symlink:
            return ::symlink(target.c_str(), path.c_str()) == 0;
        case Planted::HardLink:
            return ::link(target.c_str(), path.c_str()) == 0;
        case Planted::Directory:
            return ::mkdir(path.c_str(), 0700) == 0;
    }
    return false;
}

// Runs call and tells whether it came back by itself. Only a FIFO can be let go
// from outside: when one is at path and the call has not returned after a long
// while (a hang detector, not a time limit: a refusal takes microseconds), a peer
// at both ends, draining it and feeding it line breaks, lets a blocked open, read
// or write go on, and the call counts as blocked. Anything else runs as it is.
inline bool returnsPromptly(const std::string& path, const std::function<void()>& call) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
        call();
        return true;
    }
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done{false};
    std::atomic<bool> blocked{false};
    std::thread watch([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done) return;
        blocked = true;
        while (!done) {
            const int peer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
            char drain[4096];
            for (int i = 0; i < 20 && !done; ++i) {
                while (peer >= 0 && ::read(peer, drain, sizeof drain) > 0) {
                }
                // A reader that holds a write end itself sees no end of file: give it lines.
                if (peer >= 0 && ::write(peer, "\n\n\n\n\n\n\n\n", 8) < 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (peer >= 0) ::close(peer);
        }
    });
    call();
    done = true;
    watch.join();
    ::signal(SIGPIPE, oldPipe);
    return !blocked;
}

}  // namespace tavrel::test
