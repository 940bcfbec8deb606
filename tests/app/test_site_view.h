/*
 * Gives each site-view test a fresh temporary directory with a Tavrel.ini that names port 7, a PIN
 * string and an init string. It binds that port to an emulated line served by a simulated modem
 * network and sets the application clock to a simulated one. Tests build the site table through
 * table(), region() and site(), which save after every record. makeView, setUpView or setUpInFrame
 * then drop that builder and open the view on the same directory, so the view reads what was
 * saved. Setup stops the view's timer, leaving tick() to drive EvTimer and the clock together, and
 * TearDown undoes the global settings in reverse order and deletes the directory.
 */
#pragma once
// The site view on a temporary working directory: the table made through the
// site table's own operations, the port bound to an emulated line with the
// emulated modem and its loggers, everything on simulated time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ORVI_SiteView.h"
#include "app/TTestApp.h"
#include "comm/ModemDialogue.h"
#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "resources/DialogTemplate.h"
#include "sim/SimNetwork.h"
#include "support/test_shell_app.h"

namespace tavrel::test {

class SiteViewTest : public ::testing::Test {
  protected:
    static constexpr int kPort = 7;
    static constexpr const char* kPin = "AT+CPIN=1234";
    static constexpr const char* kInit = "AT&FE0S0=2";

    // Declared first, so it is constructed before and destroyed after every other member; line and
    // network likewise follow clock because they are built with references to it.
    ApplicationFirst application;
    SimClock clock{1'800'000'000};
    EmulatedLine line{clock, "siteview"};
    SimModemNetwork network{line, clock};
    std::filesystem::path dir;
    std::unique_ptr<SiteTable> builder;
    std::unique_ptr<ORVI_SiteView> view;
    std::vector<std::pair<std::string, std::string>> messages;  // (caption, text)

    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so tmpl then
        // holds the real name; a null return ends SetUp through the fatal assertion.
        char tmpl[] = "/tmp/tavrel-siteview-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        XH_SetDirectory(dir.string());
        SetTavrelIniPath(path("Tavrel.ini"));
        setAppClock(&clock);
        SetModemPinString("");
        bindPortToLine(kPort, &line);
        // The ini goes to the path given to SetTavrelIniPath; with kPort 7 its text is
        // "[COM]\nPortNumber=7\nPINString=AT+CPIN=1234\nInitString=AT&FE0S0=2\n".
        std::ofstream(path("Tavrel.ini"))
            << "[COM]\nPortNumber=" << kPort << "\nPINString=" << kPin << "\nInitString=" << kInit << "\n";
    }

    void TearDown() override {
        // View and builder go first, while the port binding, clock and directory they were made
        // with still exist.
        view.reset();
        builder.reset();
        bindPortToLine(kPort, nullptr);
        SetModemPinString("");
        setAppClock(nullptr);
        SetTavrelIniPath("");
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // ---- the table file, before the view reads it ------------------------------
    SiteTable& table() {
        // Built and loaded on first use; later calls reuse it until makeView, setUpInFrame or a
        // test resets builder, after which the next call loads the file afresh.
        if (!builder) {
            builder = std::make_unique<SiteTable>(dir.string());
            builder->LoadSiteTable();
        }
        return *builder;
    }
    // Fills the shared scratch record, returns the slot CreateRegionRecord reports, sets state and
    // shown state to the same value and saves at once, so the file holds every record made so far.
    uint32_t region(const std::string& name, uint8_t state = 0) {
        table().scratch().clear();
        InitRegionRecord(name, table().scratch());
        uint32_t slot = 0;
        EXPECT_TRUE(table().CreateRegionRecord(slot));
        table().record(slot).setState(state);
        table().record(slot).setShownState(state);
        table().SaveSiteTable();
        return slot;
    }
    // As region, for a site under regionSlot; its log and hex files are named after the site
    // inside the test directory, e.g. "Sylt" gives Sylt.log and Sylt.hex there.
    uint32_t site(uint32_t regionSlot, const std::string& name, uint16_t serial, uint8_t state = 5,
                  const std::string& phone = "0") {
        table().scratch().clear();
        InitSiteRecord(DeviceType::OrviRc, serial, table().scratch(), clock);
        table().scratch().setName(name);
        table().scratch().setPhoneNumber(phone);
        table().scratch().setLogFile(path(name + ".log"));
        table().scratch().setWinFile(path(name + ".hex"));
        uint32_t slot = 0;
        EXPECT_TRUE(table().CreateSiteRecord(regionSlot, slot));
        table().record(slot).setState(state);
        table().record(slot).setShownState(state);
        table().SaveSiteTable();
        return slot;
    }
    // The table as the file holds it now.
    std::unique_ptr<SiteTable> saved() const {
        // A separate table that only reads the file, so checks see what reached the disk rather
        // than the view's records in memory.
        auto t = std::make_unique<SiteTable>(dir.string());
        t->readFile();
        return t;
    }
    static std::string fileText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string fileBytes() const { return fileText(path(SiteTableFileName)); }
    // The log file of the record at slot, as the view's table names it.
    std::string siteLog(uint32_t slot) const { return fileText(view->table().record(slot).logFile()); }

    // ---- the view --------------------------------------------------------------
    void makeView() {
        builder.reset();
        view = std::make_unique<ORVI_SiteView>(nullptr, dir.string(), clock);
        view->setMessageBox([this](const std::string& text, const std::string& caption) {
            messages.emplace_back(caption, text);
        });
    }
    // The view as the program has it, the client of the main frame of an
    // application object; set up, with the timer left to the test. Its boxes
    // go to `messages`, or with realBoxes through the program's message boxes.
    ORVI_SiteView* setUpInFrame(TTestApp& app, bool realBoxes = false) {
        builder.reset();
        app.setCommandLine({});
        ORVI_SiteView* client = nullptr;
        // InitMainWindow asks the factory for the frame's client, which fills client before
        // SetupWindow is called on it.
        app.setClientFactory([&] {
            client = new ORVI_SiteView(nullptr, dir.string(), clock);
            if (!realBoxes)
                client->setMessageBox([this](const std::string& text, const std::string& caption) {
                    messages.emplace_back(caption, text);
                });
            return client;
        });
        app.InitMainWindow();
        client->SetupWindow();
        client->timer()->stop();
        return client;
    }
    // Set up, with the timer left to the test.
    void setUpView() {
        makeView();
        view->SetupWindow();
        view->timer()->stop();
    }
    void showView() {
        view->resize(view->minimumSize());
        view->show();
        view->tree()->expandAll();
        QCoreApplication::processEvents();
    }
    SiteTreeWidget& tree() { return view->siteTree(); }
    TreeItemId itemOf(uint32_t slot) {
        TreeItemId node = NoTreeItem;
        return view->FindTreeItemByRecord(slot, node) ? node : NoTreeItem;
    }
    // Viewport position of an item's middle.
    QPoint at(uint32_t slot) { return view->tree()->visualItemRect(tree().itemOf(itemOf(slot))).center(); }
    std::vector<std::string> childTexts(TreeItemId parent) {
        std::vector<std::string> texts;
        for (TreeItemId i = parent == NoTreeItem ? tree().firstRoot() : tree().firstChild(parent);
             i != NoTreeItem; i = tree().nextSibling(i))
            texts.push_back(tree().text(i));
        return texts;
    }
    std::string editText(int id) { return control<QLineEdit>(view.get(), id)->text().toStdString(); }

    void tick() {
        view->EvTimer();
        clock.advance(ORVI_SiteView::TimerPeriodMs);
    }
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 3000) {
        // Stops at the first tick after which done holds, or after maxTicks ticks; the final
        // done() lets callers assert on the outcome.
        for (int i = 0; i < maxTicks && !done(); ++i) tick();
        return done();
    }
    std::vector<std::string> modemCommands() {
        std::vector<std::string> texts;
        for (const SimModem::Record& r : network.modem().commandLog()) texts.push_back(r.text);
        return texts;
    }
};

}  // namespace tavrel::test
