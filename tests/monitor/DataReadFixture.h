#pragma once
// The data read and the firmware branch against the emulated modem and logger.
// The call is set up by hand and the read started directly, so these tests do
// not depend on what the chain does between the login and the read.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/DeviceCommand.h"
#include "datafiles/HexDump.h"
#include "datafiles/LoggerImage.h"
#include "monitor/SequencerFixture.h"

namespace tavrel {

// Reaches the entry of the data read without the steps before it.
struct SequencerDataAccess {
    static void StartDataRead(Sequencer& s) { s.StartDataRead(); }
};

namespace test {

namespace fs = std::filesystem;

class DataReadFixture : public SequencerFixture {
  protected:
    uint32_t region = 0;

    void SetUp() override {
        SequencerFixture::SetUp();
        region = addRegion("North");
        seq->setDataDirectory(dir.string());
        startUp();
    }

    // A logger that needs no login: the read is reached without the chain.
    SimLogger& addOpenLogger(const std::string& phone, uint16_t serial, int64_t answerLatencyMs = 0) {
        SimLoggerConfig cfg;
        cfg.serialNumber = serial;
        cfg.requireLogin = false;
        cfg.answerLatencyMs = answerLatencyMs;
        return network.addSite(phone, cfg, 5000);
    }

    // Dials the site and serves it, as the chain would have it after the login.
    void dialAndServe(uint32_t slot) {
        // Through the line's owner, whose record of the call opens the link to it.
        ASSERT_EQ(seq->line().Dial(rec(slot).phoneNumber(), IdentityOf(*table, slot)),
                  LineOwner::DialOutcome::Dialled)
            << display.status;
        seq->link.LinkState = LinkUp;
        seq->ReloadKeepAlive();
        seq->ServeSite(slot);
        rec(slot).setLastCallTime(static_cast<uint32_t>(clock.wallSeconds()));
        display.reset();
    }
    // A whole connection from the read to the hang-up.
    void readSite(uint32_t slot, int maxTicks = 8000) {
        dialAndServe(slot);
        SequencerDataAccess::StartDataRead(*seq);
        ASSERT_TRUE(runToEnd(maxTicks));
        ticks(5);
    }

    // ---- images and hex files ---------------------------------------------------
    static LoggerImage imageOf(const SimLogger& logger) {
        LoggerImage image;
        std::memcpy(image.data(), logger.memory().data(), LoggerImageSize);
        return image;
    }
    static void writeHexFile(const std::string& file, const LoggerImage& image) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << formatHexDump(image, false, 0);
    }
    // Every ring byte from a seeded generator; the period headers stay.
    static void fillRing(SimLogger& logger, uint32_t seed) {
        uint32_t x = seed;
        for (size_t i = 0; i < PeriodHeaderBase; ++i) {
            x = x * 1103515245u + 12345u;
            logger.memory().setByte(i, static_cast<uint8_t>(x >> 16));
        }
    }
    // The logger's memory as the site's saved image, and the record's position at p.
    void primeStartingImage(uint32_t slot, const SimLogger& logger, uint32_t savedPosition) {
        writeHexFile(rec(slot).winFile(), imageOf(logger));
        rec(slot).setRingPosition(savedPosition);
    }
    bool imageEqualsLogger(const SimLogger& logger) const {
        return std::memcmp(engine->image().data(), logger.memory().data(), LoggerImageSize) == 0;
    }

    // ---- expected requests ------------------------------------------------------
    static std::vector<uint16_t> headerBlocks() {
        std::vector<uint16_t> b;
        for (uint16_t i = 896; i < 1024; ++i) b.push_back(i);
        return b;
    }
    static std::vector<uint16_t> blocks(uint16_t first, uint16_t last) {
        std::vector<uint16_t> b;
        for (uint32_t i = first; i <= last; ++i) b.push_back(static_cast<uint16_t>(i));
        return b;
    }
    static std::vector<uint16_t> concat(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Files of an extension anywhere below the temporary directory.
    std::vector<fs::path> filesWithExtension(const std::string& extension) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
        return out;
    }
    std::vector<fs::path> filesNamed(const std::string& name) const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().filename() == name) out.push_back(e.path());
        return out;
    }
    static std::string firstLine(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    bool activeAlarm(uint32_t slot, AlarmSource source) {
        return rec(slot).alarmEntry(static_cast<unsigned>(source)).active();
    }
};

}  // namespace test
}  // namespace tavrel
