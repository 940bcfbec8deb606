// View Data and the hex import from the site view.
#include <gmock/gmock.h>

#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <array>

#include "datafiles/HexDump.h"
#include "datafiles/Statistics.h"
#include "dialogs/MXR_Read.h"
#include "sim/SimLogger.h"
#include "sim/SimWeather.h"
#include "test_site_view.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"

namespace tavrel::test {
namespace {

// Adds helpers that make hex dumps from simulated logger histories and drive Upload through its
// dialog.
class SiteViewImport : public SiteViewTest {
  protected:
    LoggerImage historyImage(uint32_t seed, uint16_t serial = 12345, const char* name = "SIMSITE") {
        // A clock of its own, so making the image does not move the fixture's clock.
        SimClock own(1'800'000'000);
        SimLoggerConfig config;
        config.serialNumber = serial;
        config.siteName = name;
        SimLogger logger(own, config);
        SimWeather weather(seed);
        FillLoggerHistory(logger, weather, 14, 7);
        LoggerImage image;
        // Only the first LoggerImageSize bytes of the logger's memory form the image.
        std::copy_n(logger.memory().data(), LoggerImageSize, image.data());
        return image;
    }
    void select(uint32_t slot) {
        view->tree()->setCurrentItem(tree().itemOf(itemOf(slot)));
        view->GetSelectedRecord();
    }
    // Runs Upload with the files picked in turn.
    void upload(std::vector<std::string> files) {
        ScopedMessageBoxes boxes(IDOK);
        // For each file the picker's next answer is set before button 105 is clicked, so each
        // click imports that file; Cancel then closes the dialog and its result goes back to
        // CmUpload.
        view->setDialogRunner([&](TavrelDialog& d) {
            d.Create();
            // Holds an empty answer until the loop sets one.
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
        // BuildStatistics writes into the copy of block passed in, so the result is what the build
        // makes of the earlier bytes, not of a zeroed block.
        BuildStatistics(image, std::span<uint8_t, SiteStatisticsSize>(block.data(), SiteStatisticsSize),
                        false);
        return block;
    }
    std::vector<uint8_t> savedStatistics(uint32_t slot) {
        // Read from the file, not from the view's table, so only statistics that were saved count.
        auto t = saved();
        auto bytes = t->record(slot).statisticsBytes();
        return {bytes.begin(), bytes.end()};
    }
};

// The bad dump alone leaves the saved block as it was; good then bad must give exactly what a
// build from the good image makes over the earlier block, so the later failed file undoes nothing.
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
    const std::vector<uint8_t> expected = statisticsOf(good, before);
    // Without this the equality below could hold with no build at all.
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
    // The whole table file, compared byte for byte after the upload.
    const std::string before = fileBytes();
    upload({path("good.hex")});
    EXPECT_EQ(fileBytes(), before);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second,
              "The file holds the data of SIMSITE (serial number 12345); no site is selected, so no "
              "statistics were built!!!");
}

// Another logger's dump: its files go to its own directory, its statistics into no site.
TEST_F(SiteViewImport, AnotherLoggersDumpStaysOutOfTheSelectedSite) {
    // The dump comes from logger 1001 named SYLT while Ruegen, 1003, is selected.
    const uint32_t baltic = region("baltic");
    const uint32_t ruegen = site(baltic, "Ruegen", 1003);
    const uint32_t sylt = site(baltic, "Sylt", 1001);
    const LoggerImage syltImage = historyImage(6, 1001, "SYLT");
    std::ofstream(path("sylt.hex"), std::ios::binary) << formatHexDump(syltImage, false, 1'800'000'000);
    setUpView();
    select(ruegen);
    const std::string before = fileBytes();
    const std::vector<uint8_t> ruegenBefore = savedStatistics(ruegen);
    upload({path("sylt.hex")});
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(savedStatistics(ruegen), ruegenBefore);
    // The view's record in memory is unchanged too, not just the saved file.
    EXPECT_TRUE(std::equal(ruegenBefore.begin(), ruegenBefore.end(),
                           view->table().record(ruegen).statisticsBytes().begin()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "WARNING");
    EXPECT_EQ(messages[0].second,
              "The file holds the data of SYLT (serial number 1001), not of the selected site Ruegen (serial "
              "number 1003): its statistics are left as they were!!!");
    // The files go to a directory named from the dump's site name and serial, not from the
    // selected site's.
    EXPECT_TRUE(std::filesystem::exists(path("SYLT____1001")));
    EXPECT_FALSE(std::filesystem::exists(path("Ruegen__1003")));

    // With its own site selected the same dump gives that site its statistics.
    messages.clear();
    select(sylt);
    // Worked out before the upload, from the statistics Sylt had saved until then.
    const std::vector<uint8_t> expected = statisticsOf(syltImage, savedStatistics(sylt));
    upload({path("sylt.hex")});
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(savedStatistics(sylt), expected);
    EXPECT_EQ(savedStatistics(ruegen), ruegenBefore);
}

TEST_F(SiteViewImport, ViewDataOkReadsTheViewSettingsAgain) {
    setUpView();
    // Cancel comes first, so the zero defaults must survive it; then OK, after which clicking 117
    // and 104 leaves Detailed 17 and MainWindow 2.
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
