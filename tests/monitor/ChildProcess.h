#pragma once
// Runs part of a test in a child process, for what is process-wide: a
// file-size limit, the user the program runs as.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tavrel {

// Stops the child until the parent has done its part (between, below).
using ChildPause = std::function<void()>;

// Runs body in a child and gives what it says: its failures, "" when it
// behaved. Where body calls its pause, the parent runs between and the child
// goes on (never, when the child does not pause).
inline std::string runInChildSaying(const std::function<std::string(const ChildPause& pause)>& body,
                                    const std::function<void()>& between = {}) {
    int out[2], paused[2], resume[2];
    if (::pipe(out) != 0 || ::pipe(paused) != 0 || ::pipe(resume) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(out[0]);
        ::close(paused[0]);
        ::close(resume[1]);
        const std::string said = body([&] {
            char c = 'p';
            if (::write(paused[1], &c, 1) != 1 || ::read(resume[0], &c, 1) != 1) ::_exit(2);
        });
        size_t done = 0;
        while (done < said.size()) {
            const ssize_t n = ::write(out[1], said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(paused[1]);
    ::close(resume[0]);
    char c = 0;
    if (::read(paused[0], &c, 1) == 1) {
        if (between) between();
        c = 'r';
        [[maybe_unused]] const ssize_t n = ::write(resume[1], &c, 1);
    }
    ::close(paused[0]);
    ::close(resume[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "; the child did not end well";
    return said;
}

}  // namespace tavrel
