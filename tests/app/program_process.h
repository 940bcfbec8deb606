#pragma once
// The built program run as a process in a temporary directory of its own
// (off screen, its own home), for what only the whole program shows: how it
// ends on signals, its exit status, what it leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#ifdef TAVREL_PROGRAM

namespace tavrel::test {

class ProgramProcess : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_program_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        std::filesystem::create_directories(dir / "home");
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    static uint64_t sizeOf(const std::filesystem::path& p) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(p, ec);
        return ec ? 0 : n;
    }
    std::string fileText(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the program wrote to stderr so far.
    std::string errors() const { return fileText("stderr.txt"); }

    void start() {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            const std::string home = (dir / "home").string();
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            if (fileSizeLimit != RLIM_INFINITY) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // A group of its own, as a service manager starts it.
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_WRONLY);
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(null, 1);
            ::dup2(err >= 0 ? err : null, 2);
            ::execl(TAVREL_PROGRAM, TAVREL_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(121);
        }
    }
    void signal(int number) { ::kill(child, number); }
    // The child's wait status, or -1 when it did not end in time.
    int waitForEnd(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (true) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return status;
            }
            if (Clock::now() >= until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool running() { return waitForEnd(std::chrono::milliseconds(0)) == -1; }
    // Waits until done() holds; false when it did not in time.
    static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool waitForBytes(const std::string& name, std::chrono::milliseconds limit) const {
        return waitUntil([&] { return sizeOf(dir / name) > 0; }, limit);
    }
    static std::string howItEnded(int status) {
        if (status == -1) return "still running";
        return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    static bool endedWell(int status) {
        return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path dir;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE of the program
    pid_t child = -1;
};

}  // namespace tavrel::test

#endif
