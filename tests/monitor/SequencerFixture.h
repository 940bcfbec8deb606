#pragma once
// The whole connection chain headless: the engine on an emulated line behind a
// port, the emulated modem with its loggers, the site table in a temporary
// directory, the sequencer with a recording display, the scheduler over an
// in-memory tree, all on simulated time in a zone with daylight saving.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/Iic.h"
#include "comm/ModemDialogue.h"
#include "comm/ReadData.h"
#include "comm/readdata_support.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "monitor/Scheduler.h"
#include "monitor/Sequencer.h"
#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "monitor/SiteTree.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"
#include "sim/SimNetwork.h"

namespace tavrel::test {

// Pins TZ for the life of the object.
class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        set(zone);
    }
    ~ScopedZone() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void set(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

inline constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The view's "Site Connection" group as text.
struct RecordingDisplay : SequencerDisplay {
    std::string siteName, serial, status;
    std::vector<std::string> history;  // every status text as it stood when it was emptied
    std::vector<uint32_t> gauge;
    int refreshes = 0;

    void setServedSiteName(const std::string& t) override { siteName = t; }
    void setServedSerial(const std::string& t) override { serial = t; }
    void clearStatus() override {
        if (!status.empty()) history.push_back(status);
        status.clear();
    }
    void appendStatus(const std::string& t) override { status += t; }
    void setGauge(uint32_t p) override { gauge.push_back(p); }
    void UpdateSiteDisplay() override { ++refreshes; }

    // Every status text shown, the present one last.
    std::vector<std::string> texts() const {
        std::vector<std::string> all = history;
        if (!status.empty()) all.push_back(status);
        return all;
    }
    bool showed(const std::string& text) const {
        for (const std::string& t : texts())
            if (t == text) return true;
        return false;
    }
    void reset() { *this = RecordingDisplay{}; }
};

class SequencerFixture : public ::testing::Test {
  protected:
    static constexpr int kPort = 6;
    // 2027-01-15 08:00:00 UTC, 09:00 in Central Europe (winter).
    static constexpr int64_t kStart = 1'800'000'000;

    ScopedZone zone{CentralEurope};
    SimClock clock{kStart};
    EmulatedLine line{clock, "sequencer"};
    SimModemNetwork network{line, clock};
    FixedComSettings com;
    std::filesystem::path dir;
    std::unique_ptr<ReadData> engine;
    std::unique_ptr<SiteTable> table;
    SiteViewSettings settings;
    RecordingDisplay display;
    InMemorySiteTree tree;
    std::unique_ptr<Sequencer> seq;
    std::unique_ptr<Scheduler> scheduler;

    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-sequencer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        XH_SetDirectory(dir.string());
        SetTavrelIniPath((dir / "Tavrel.ini").string());
        setAppClock(&clock);
        SetModemPinString("");
        bindPortToLine(kPort, &line);
        com.s.port.portNumber = kPort;

        settings.UpdateCycle = 1;
        settings.UpdateTime = static_cast<uint32_t>(kStart - 10 * 86400);
        startProgram();
    }

    // The engine, the table read from its file, the sequencer and the scheduler, as at a start.
    void startProgram() {
        engine = std::make_unique<ReadData>();
        engine->SetComSettingsSource(&com);
        engine->ReadComSettings();
        table = std::make_unique<SiteTable>(dir.string());
        // Relative log paths (those of new records) land in the temporary directory.
        table->setSiteLogWriter(
            [this](const std::string& path, const std::string& name, uint16_t serial,
                   const std::string& text) { AppendLogLine(resolve(path), name, serial, text); });
        table->LoadSiteTable();
        seq = std::make_unique<Sequencer>(*engine, *table, settings, display, clock);
        seq->setTree(&tree);
        seq->setDataDirectory(dir.string());  // data files and relative hex files in the temporary directory
        scheduler = std::make_unique<Scheduler>(*seq, tree);
    }

    void TearDown() override {
        scheduler.reset();
        seq.reset();
        engine->ClosePort();
        engine.reset();
        bindPortToLine(kPort, nullptr);
        SetModemPinString("");
        setAppClock(nullptr);
        SetTavrelIniPath("");
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string resolve(const std::string& p) const {
        return p.empty() || p[0] == '/' ? p : (dir / p).string();
    }

    // ---- table -------------------------------------------------------------
    void refillTree() {
        tree.fill(*table);
        scheduler->resetCursor();
    }
    uint32_t addRegion(const std::string& name) {
        table->scratch().clear();
        InitRegionRecord(name, table->scratch());
        uint32_t slot = 0;
        EXPECT_TRUE(table->CreateRegionRecord(slot));
        refillTree();
        return slot;
    }
    // A site with its own log in the temporary directory, as the site dialog would place it.
    uint32_t addSite(uint32_t region, uint16_t serial, const std::string& phone,
                     DeviceType type = DeviceType::OrviRc) {
        table->scratch().clear();
        InitSiteRecord(type, serial, table->scratch(), clock);
        table->scratch().setPhoneNumber(phone);
        table->scratch().setLogFile(path("site" + std::to_string(serial) + ".log"));
        table->scratch().setWinFile(path("site" + std::to_string(serial) + ".hex"));
        uint32_t slot = 0;
        EXPECT_TRUE(table->CreateSiteRecord(region, slot));
        refillTree();
        return slot;
    }
    SiteRecordRef rec(uint32_t slot) { return table->record(slot); }
    void select(uint32_t slot) {
        table->setSelectedIndex(slot);
        tree.select(tree.findBySlot(slot));
    }

    // ---- loggers -------------------------------------------------------------
    SimLogger& addLogger(const std::string& phone, uint16_t serial, int connectDelayMs = 5000) {
        SimLoggerConfig cfg;
        cfg.serialNumber = serial;
        return network.addSite(phone, cfg, connectDelayMs);
    }
    static std::vector<uint16_t> requestCodes(const SimLogger& logger) {
        std::vector<uint16_t> codes;
        for (const SimLoggerRequest& r : logger.counters().log) codes.push_back(r.code);
        return codes;
    }
    // Payload of the last request with that code ({} when none).
    static Bytes lastPayload(const SimLogger& logger, uint16_t code) {
        Bytes out;
        for (const SimLoggerRequest& r : logger.counters().log)
            if (r.code == code) out = r.payload;
        return out;
    }
    static Bytes loginBytes(const std::string& text) {
        Bytes b(8, 0);
        for (size_t i = 0; i < text.size() && i < 8; ++i) b[i] = static_cast<uint8_t>(text[i]);
        return b;
    }

    // ---- time ------------------------------------------------------------------
    void tick() {
        scheduler->EvTimer();
        clock.advance(100);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks until done() holds; false when it did not within maxTicks.
    bool tickUntil(const std::function<bool()>& done, int maxTicks = 3000) {
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            tick();
        }
        return done();
    }
    // Runs a connection that is up to its end (LinkState back to 0).
    bool runToEnd(int maxTicks = 3000) {
        return tickUntil([this] { return seq->link.LinkState == LinkIdle; }, maxTicks);
    }
    // The view's start-up: the modem reset, then the first ticks, which find the
    // modem and initialise it again (0x700).
    void startUp() {
        seq->line().ModemReset();
        ticks(3);
        display.reset();
    }

    // ---- files -----------------------------------------------------------------
    // Texts of a site log's lines (after "name_serial : ").
    std::vector<std::string> siteLog(uint32_t slot) { return logTexts(resolve(rec(slot).logFile())); }
    static std::vector<std::string> logTexts(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string all = ss.str();
        std::vector<std::string> out;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            const std::string line = all.substr(at, end - at);
            size_t sep = line.find(" : ");
            out.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
            at = end + 2;
        }
        return out;
    }
    std::vector<std::string> journal() const { return journalTexts(dir); }
    void clearJournal() { std::filesystem::remove(dir / "xh_log.txt"); }

    // Jobs in the table, by command code.
    std::vector<uint32_t> queuedCodes() const {
        std::vector<uint32_t> codes;
        for (size_t i = 0; i < JobTableSize; ++i)
            if (engine->jobSlot(i).busy()) codes.push_back(engine->jobSlot(i).code);
        return codes;
    }
};

}  // namespace tavrel::test
