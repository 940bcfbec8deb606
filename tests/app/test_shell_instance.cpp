// One program per site table: a second one started on the table a running one
// keeps says why (stderr and a box) and ends with a failure before it reads
// the table; the first goes on.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/TableInUse.h"
#include "monitor/SiteTable.h"
#include "platform/RegularFile.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ShellInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "tavrel_instance_XXXXXX").string();
        dir = ::mkdtemp(t.data());
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    fs::path dir;
    pid_t child = -1;
};

TEST_F(ShellInstance, ASecondProgramOnOneTableIsToldWhyAndEnds) {
    SiteTableLock running(dir.string());
    ASSERT_FALSE(RefuseSecondProgram(running)) << "the first program keeps the table";
    SiteTableLock second(dir.string());
    ScopedMessageBoxes boxes(IDOK);
    ::testing::internal::CaptureStderr();
    const std::optional<int> refused = RefuseSecondProgram(second);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(refused);
    EXPECT_NE(*refused, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, WarningCaption);
    EXPECT_THAT(boxes.shown()[0].text, HasSubstr("is in use by another running Tavrel"));
    EXPECT_EQ(stderrText, boxes.shown()[0].text + "\n");
}

#ifdef TAVREL_PROGRAM
// The program itself: started where a running one keeps the table, it says so
// before it reads, makes or opens anything there.
TEST_F(ShellInstance, TheProgramRefusesToStartOnATableInUse) {
    std::ofstream(dir / "Tavrel.ini")
        << "[COM]\nPortNumber=1\n[Ports]\nCOM1=" << (dir / "no-such-tty").string() << "\n";
    SiteTableLock running(dir.string());
    ASSERT_TRUE(running.take());
    const fs::path said = dir / "stderr.txt";
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        const std::string home = (dir / "home").string();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execl(TAVREL_PROGRAM, TAVREL_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(121);
    }
    // The box waits for its OK, which no one gives here: what it says is on stderr.
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find("in use") == std::string::npos && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
            readWholeFile(said.string(), text);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        readWholeFile(said.string(), text);
    }
    EXPECT_THAT(text,
                HasSubstr((dir / SiteTableFileName).string() + "\" is in use by another running Tavrel"));
    EXPECT_FALSE(fs::exists(dir / SiteTableFileName)) << "the table was read (and made)";
    EXPECT_FALSE(fs::exists(dir / "xh_log.txt"));
}
#endif

}  // namespace
}  // namespace tavrel
