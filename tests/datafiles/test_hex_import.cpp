// A hex dump written at the end of a read imports into the files that read wrote.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "datafiles/HexDump.h"
#include "datafiles/HexImport.h"
#include "datafiles/ImageBuilder.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/Clock.h"
#include "platform/XH.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Every file below root by its path relative to root, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& root, const std::string& skipName = {}) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().filename() == skipName) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[fs::relative(e.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

class HexImportTest : public ::testing::Test {
  protected:
    SimClock clock{1'800'000'000};
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-heximport-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        XH_SetDirectory(dir.string());
        setAppClock(&clock);
        fs::create_directories(dir / "read");
        fs::create_directories(dir / "import");
    }
    void TearDown() override {
        setAppClock(nullptr);
        XH_SetDirectory("");
        fs::remove_all(dir);
    }
    LoggerImage loggerImage(bool mxrRecords) {
        SimLoggerConfig config;
        config.mxrRecords = mxrRecords;
        SimLogger logger(clock, config);
        SimWeather weather(9);
        FillLoggerHistory(logger, weather, 21, 7);
        LoggerImage image;
        std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
        return image;
    }
};

TEST_F(HexImportTest, ADumpImportsIntoTheFilesOfTheReadThatWroteIt) {
    for (bool cable : {false, true}) {
        SCOPED_TRACE(cable ? "direct-cable dump" : "modem read");
        fs::remove_all(dir / "read");
        fs::remove_all(dir / "import");
        fs::create_directories(dir / "read");
        fs::create_directories(dir / "import");
        const LoggerImage image = loggerImage(cable);
        const uint8_t flag = cable ? 1 : 0;
        const std::string read = (dir / "read").string();
        // What a completed read writes: the data files and the site's hex dump.
        ASSERT_EQ(WriteTvdFiles(image, flag, read, clock), 0);
        ASSERT_EQ(WriteStaFiles(image, flag, read, clock), 0);
        ASSERT_EQ(WriteTxtFiles(image, flag, read, clock), 0);
        ASSERT_EQ(WriteHexDump(image, std::nullopt, flag, read), HexWriteOk);

        std::optional<fs::path> dump;
        for (const auto& e : fs::recursive_directory_iterator(read))
            if (e.path().filename() == HexDumpDefaultName) dump = e.path();
        ASSERT_TRUE(dump);
        const ImportedDump imported = ReadImportFile(dump->string());
        ASSERT_TRUE(imported.image);
        EXPECT_EQ(imported.mxrLayout, cable);
        EXPECT_EQ(WriteImportedFiles(*imported.image, imported.mxrLayout, 15, (dir / "import").string()), 0);

        const auto wrote = filesBelow(dir / "read", HexDumpDefaultName);
        EXPECT_GT(wrote.size(), 6u);
        EXPECT_EQ(filesBelow(dir / "import"), wrote);  // the hex dump itself is not written again
    }
}

TEST_F(HexImportTest, OnlyCompleteDumpsWithATitleAreTaken) {
    const std::string good = formatHexDump(loggerImage(false), false, clock.wallSeconds());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no title", "Something\r\n" + good.substr(good.find('\n') + 1)},
        {"short", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, good.find("0000"))},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream((dir / "f.hex").string(), std::ios::binary) << c.bytes;
        EXPECT_FALSE(ReadImportFile((dir / "f.hex").string()).image);
    }
    EXPECT_FALSE(ReadImportFile((dir / "missing.hex").string()).image);
    EXPECT_FALSE(ReadImportFile(dir.string()).image);
    std::ofstream((dir / "f.hex").string(), std::ios::binary) << good;
    EXPECT_TRUE(ReadImportFile((dir / "f.hex").string()).image);
}

// The operator picks the file: a link picked is followed, as for every chosen file
// (a dump kept elsewhere), also a chain of them; a link to nothing or to a FIFO is
// not a dump.
TEST_F(HexImportTest, ALinkTheOperatorPickedIsFollowed) {
    const std::string kept = (dir / "kept").string() + ".hex";
    std::ofstream(kept, std::ios::binary) << formatHexDump(loggerImage(false), false, clock.wallSeconds());
    fs::create_symlink(kept, dir / "picked.hex");
    fs::create_symlink(dir / "picked.hex", dir / "picked again.hex");
    EXPECT_TRUE(ReadImportFile((dir / "picked.hex").string()).image);
    EXPECT_TRUE(ReadImportFile((dir / "picked again.hex").string()).image);
    fs::create_symlink(dir / "nothing.hex", dir / "dangling.hex");
    EXPECT_FALSE(ReadImportFile((dir / "dangling.hex").string()).image);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "to a fifo.hex");
    EXPECT_FALSE(ReadImportFile((dir / "to a fifo.hex").string()).image);
}

// Whose dump it is comes from the current period block, as its data directory does.
TEST(DumpOwner, TheCurrentPeriodBlockNamesTheLogger) {
    struct Case {
        uint8_t periodIndex;
        const char* name;  // of the current block
        uint16_t serial;
        const char* shown;
        const char* directory;
    } cases[] = {
        {5, "SYLT", 1001, "SYLT", "SYLT____1001"},
        {0, "WS-1", 5, "WS_1", "WS_1____5"},
        {13, "FEHMARN1", 1005, "FEHMARN1", "FEHMARN11005"},
        {200, "RUN0", 3, "RUN0", "RUN0____3"},  // no current period: block 0, as the hex writer takes it
        {2, "", 0, "________", "________0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ImageBuilder b;
        // Block 0 and the other blocks name another logger.
        for (unsigned k = 0; k <= 14; ++k) b.period(k).name("OTHER").serial(77);
        b.image().bytes()[PeriodHeaderBase + hdr::PeriodIndex] = c.periodIndex;
        const unsigned block = c.periodIndex <= 13 ? c.periodIndex + 1u : 0u;
        b.period(block).name(c.name).serial(c.serial);
        const DumpOwner owner = OwnerOfDump(b.image());
        EXPECT_EQ(owner.serial, c.serial);
        EXPECT_EQ(owner.shownName(), c.shown);
        EXPECT_EQ(owner.directoryName(), c.directory);
    }
}

}  // namespace
}  // namespace tavrel
