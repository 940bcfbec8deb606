#pragma once
// Files of other local users. As root the tests give a file to one uid and run
// the program's code as a third one in a forked child (setresgid/setresuid), so
// that neither root's rights nor the file's owner's stand in for the program's
// user. Without root nothing can be given away and such cases skip.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tavrel::test {

// Numeric ids that no account needs to have.
inline constexpr uid_t ProgramUid = 46101;  // the user the program runs as
inline constexpr uid_t OtherUid = 46102;    // another local user
inline constexpr gid_t ProgramGid = 46101;
inline constexpr gid_t OtherGid = 46102;

inline bool canActAsOtherUsers() {
    return ::geteuid() == 0;
}

// Gives path (not following a final link) to uid and gid.
inline bool giveTo(const std::string& path, uid_t uid, gid_t gid) {
    return ::lchown(path.c_str(), uid, gid) == 0;
}

// Runs call in a forked child, as ProgramUid when asProgramUser (root only; else
// as this user), and returns the text it returned; nullopt when the child could
// not drop to that user or did not end by itself. What the call changes in memory
// (what was told once, fixed paths) stays in the child.
inline std::optional<std::string> inChild(bool asProgramUser, const std::function<std::string()>& call) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipeFds[0]);
        // Root stays the saved user, so that asRoot() can plant what another user would.
        if (asProgramUser && (::setgroups(0, nullptr) != 0 || ::setresgid(ProgramGid, ProgramGid, 0) != 0 ||
                              ::setresuid(ProgramUid, ProgramUid, 0) != 0))
            ::_exit(250);
        const std::string text = call();
        std::fflush(nullptr);
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(251);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// Within inChild(true, ...): runs what another user (or the test) does meanwhile
// with root's rights, then goes back to the program's user.
inline void asRoot(const std::function<void()>& what) {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) return;
    what();
    if (::setegid(ProgramGid) != 0 || ::seteuid(ProgramUid) != 0) ::_exit(252);
}

// Whose a stored file is, the three cases every stored file is tried with.
enum class Owner { Ours, AnotherUsers, WritableByOthers };
struct OwnerCase {
    Owner owner;
    const char* name;
};
inline constexpr OwnerCase OwnerCases[] = {
    {Owner::Ours, "ours"},
    {Owner::AnotherUsers, "another user's"},
    {Owner::WritableByOthers, "group/world-writable"},
};

// Makes the file at path the case's: the program user's (mode kept), another
// user's (mode kept: one the program may read but not write), or the program
// user's with mode 0666. False when it cannot be done here.
inline bool makeOwner(Owner owner, const std::string& path) {
    switch (owner) {
        case Owner::Ours:
            return giveTo(path, ProgramUid, ProgramGid);
        case Owner::AnotherUsers:
            return giveTo(path, OtherUid, OtherGid);
        case Owner::WritableByOthers:
            return giveTo(path, ProgramUid, ProgramGid) && ::chmod(path.c_str(), 0666) == 0;
    }
    return false;
}

// A directory the program user may write in, as a shared data folder is.
inline bool openToEveryone(const std::string& directory) {
    return ::chmod(directory.c_str(), 0777) == 0;
}

}  // namespace tavrel::test
