// A file dropped on the text view: a regular file (also behind a link, the
// operator's own choice) is shown; a FIFO, a device or a directory in its place
// is refused at once and the view keeps its text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/TProj0002EditFile.h"
#include "platform/AtomicFile.h"
#include "support/PlantedFiles.h"
#include "support/test_shell_app.h"

namespace tavrel {
namespace {

TEST(TextViewFile, OnlyARegularFileIsLoadedAndNothingBlocks) {
    test::ApplicationFirst application;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel_text_view_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string kept = (dir / "kept.txt").string();
    ASSERT_TRUE(atomicWriteFile(kept, "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\n"));
    const std::string path = (dir / "Hill7.log").string();
    for (const test::PlantedKind& k : test::PlantedKinds) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(path);
        ASSERT_TRUE(test::plant(k.kind, path, kept));
        const bool file = test::readsAsTheFile(k.kind);
        TProj0002EditFile view;
        view.setPlainText("before");
        bool loaded = false;
        EXPECT_TRUE(
            test::returnsPromptly(path, [&] { loaded = view.LoadFile(QString::fromStdString(path)); }));
        EXPECT_EQ(loaded, file);
        EXPECT_EQ(view.toPlainText(),
                  file ? "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\n" : "before");
    }
    std::filesystem::remove_all(dir);
}

// A file above the bound is not read at all (a sparse file of that size costs no disk).
TEST(TextViewFile, AFileLargerThanTheBoundIsNotLoaded) {
    test::ApplicationFirst application;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel_text_view_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "big.log").string();
    ASSERT_TRUE(atomicWriteFile(path, "12/14/2026 09:30:05 Hill7_00007 : Site created!!!\n"));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(DroppedFileLimit + 1)), 0);
    TProj0002EditFile view;
    view.setPlainText("before");
    EXPECT_FALSE(view.LoadFile(QString::fromStdString(path)));
    EXPECT_EQ(view.toPlainText(), "before");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
