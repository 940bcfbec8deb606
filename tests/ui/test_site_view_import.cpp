// View Data and the hex import from the site view.
#include <gmock/gmock.h>

#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <array>

#include "datafiles/HexDump.h"
#include "datafiles/Statistics.h"
#include "dialogs/MXR_Read.h"
#include "monitor/ui/FilePicker.h"
#include "monitor/ui/MessageBoxes.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"
#include "test_site_view.h"

namespace tavrel::test {
namespace {

// Adds to SiteViewTest the helpers that build logger images, select a tree item and drive the
// Upload dialog.
class SiteViewImport : public SiteViewTest {
  protected:
    LoggerImage historyImage(uint32_t seed) {
        // The simulated logger runs on its own clock, fixed at 1'800'000'000 seconds, and the
        // weather is seeded. The same seed therefore always yields the same image.
        SimClock own(1'800'000'000);
        SimLogger logger(own);
        SimWeather weather(seed);
        FillLoggerHistory(logger, weather, 14, 7);
        LoggerImage image;
        // Only the first LoggerImageSize bytes of the logger's memory go into the image.
        std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
        return image;
    }
    void select(uint32_t slot) {
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        // Selecting the tree item alone is not enough; GetSelectedRecord makes the view take the
        // selection as its current record.
        view->GetSelectedRecord();
    }
    // Runs Upload with the files picked in turn.
    void upload(std::vector<std::string> files) {
        // Every message box raised during the upload is answered IDOK.
        ScopedMessageBoxes boxes(IDOK);
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            // The picker starts with a default answer. Before each click on button 105 it is given
            // the next file, so each click imports one file in the listed order. Cancel then
            // closes the dialog, and its result goes back to the view.
            ScopedFileOpen picker(FileOpenResult{});
            for (const std::string& f : files) {
                picker.setAnswer(FileOpenResult{true, f, 0});
                d.control<QPushButton>(105)->click();
            }
            d.control<QPushButton>(IDCANCEL)->click();
            return d.result();
        });
        view->CmUpload();
    }
    // The block as a build from image over the block as it was leaves it.
    std::vector<uint8_t> statisticsOf(const LoggerImage& image, std::vector<uint8_t> block) {
        // The block is taken by value, so the build changes a copy and the caller's bytes stay as
        // they were.
        BuildStatistics(image, std::span<uint8_t, SiteStatisticsSize>(block.data(), SiteStatisticsSize),
                        false);
        return block;
    }
    std::vector<uint8_t> savedStatistics(uint32_t slot) {
        // Reads the statistics from the table as saved to disk, not from the view's copy in
        // memory.
        auto t = saved();
        auto bytes = t->record(slot).statisticsBytes();
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(SiteViewImport, StatisticsComeFromTheLastGoodImportOnly) {
    const uint32_t north = region("north");
    const uint32_t s1 = site(north, "SIMSITE", 12345);
    const LoggerImage good = historyImage(4);
    std::ofstream(path("good.hex"), std::ios::binary) << formatHexDump(good, false, 1'800'000'000);
    std::ofstream(path("bad.hex"), std::ios::binary) << "Hexdump of ORVI-RC Data\r\nnothing\r\n";
    setUpView();
    select(s1);
    const std::vector<uint8_t> before = savedStatistics(s1);

    upload({path("bad.hex")});  // nothing read: the statistics stay
    EXPECT_EQ(savedStatistics(s1), before);

    upload({path("good.hex"), path("bad.hex")});
    // The expected block is built from the good image alone over the statistics from before. This
    // shows that the bad file read after the good one leaves the good statistics in place.
    const std::vector<uint8_t> expected = statisticsOf(good, before);
    EXPECT_NE(before, expected);
    EXPECT_EQ(savedStatistics(s1), expected);
    // The import writes below the view's directory.
    EXPECT_TRUE(std::filesystem::exists(path("SIMSITE_12345")));
}

TEST_F(SiteViewImport, WithARegionSelectedNothingIsBuilt) {
    const uint32_t north = region("north");
    site(north, "SIMSITE", 12345);
    std::ofstream(path("good.hex"), std::ios::binary) << formatHexDump(historyImage(5), false, 1'800'000'000);
    setUpView();
    select(north);
    // The whole table file is compared byte for byte: with a region selected, the import saves
    // nothing.
    const std::string before = fileBytes();
    upload({path("good.hex")});
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SiteViewImport, ViewDataOkReadsTheViewSettingsAgain) {
    setUpView();
    // Cancel runs first and OK second. After Cancel both settings are still 0; after OK they hold
    // 17 and 2, as chosen by radio buttons 117 and 104.
    for (int answer : {IDCANCEL, IDOK}) {
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            d.control<QRadioButton>(117)->click();
            d.control<QRadioButton>(104)->click();
            d.control<QPushButton>(answer)->click();
            return d.result();
        });
        view->CmViewData();
        EXPECT_EQ(view->settings().Detailed, answer == IDOK ? 17 : 0);
        EXPECT_EQ(view->settings().MainWindow, answer == IDOK ? 2 : 0);
    }
}

}  // namespace
}  // namespace tavrel::test
