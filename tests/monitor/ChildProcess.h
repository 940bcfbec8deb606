#pragma once
// Runs part of a test in a child process, for what is process-wide: a
// file-size limit, the user the program runs as.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace tavrel {

// Runs body in a child and gives what it says: its failures, "" when it behaved.
inline std::string runInChildSaying(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(fds[0]);
        const std::string said = body();
        size_t done = 0;
        while (done < said.size()) {
            const ssize_t n = ::write(fds[1], said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "; the child did not end well";
    return said;
}

}  // namespace tavrel
