#pragma once
// Fixtures for the engine tests: a recording receiver, a fixed settings source,
// a far end of the line that speaks the link protocol (typed here from the wire
// format, not taken from the link's code), and a journal reader.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comm/ConnectionEvent.h"
#include "comm/Kermit.h"
#include "comm/ReadData.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"
#include "platform/XH.h"

namespace tavrel::test {

using Bytes = std::vector<uint8_t>;

struct Event {
    uint32_t code;
    uint32_t job;
    bool operator==(const Event&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{0x" << std::hex << e.code << ", " << std::dec << e.job << "}";
}

struct RecordingSink : ConnectionEventSink {
    std::vector<Event> events;
    std::function<void(uint32_t, uint32_t)> onEvent;
    uint32_t OnConnectionEvent(uint32_t code, uint32_t job) override {
        events.push_back({code, job});
        if (onEvent) onEvent(code, job);
        return 0;
    }
    std::vector<Event> take() {
        auto e = std::move(events);
        events.clear();
        return e;
    }
};

struct FixedComSettings : ComSettingsSource {
    ComSettings s;
    ComSettings readCom() override { return s; }
};

// "!" "!" LEN+0x20 SEQTYPE+0x20 data CHECK+0x20 with LEN = data + 2 and
// CHECK = LEN ^ SEQTYPE ^ every data byte.
inline Bytes linkFrame(uint8_t seq, uint8_t type, const Bytes& data) {
    uint8_t len = static_cast<uint8_t>(data.size() + 2);
    uint8_t seqType = static_cast<uint8_t>(seq << 4 | type);
    uint8_t check = len ^ seqType;
    for (uint8_t b : data) check ^= b;
    Bytes out = {0x21, 0x21, static_cast<uint8_t>(len + 0x20), static_cast<uint8_t>(seqType + 0x20)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<uint8_t>(check + 0x20));
    return out;
}

// Answer telegram: a word, code, job number, device status, data; big-endian.
inline Bytes answerTelegram(uint16_t code, uint16_t job, uint8_t deviceStatus, const Bytes& data = {}) {
    Bytes m = {0x00,
               0x00,
               static_cast<uint8_t>(code >> 8),
               static_cast<uint8_t>(code),
               static_cast<uint8_t>(job >> 8),
               static_cast<uint8_t>(job),
               deviceStatus};
    m.insert(m.end(), data.begin(), data.end());
    return m;
}

struct Request {
    uint16_t length;
    uint16_t code;
    uint16_t job;
    Bytes payload;
};

// The far end: takes the host's packets apart, acknowledges every data packet
// at once, collects whole messages, and sends one-packet messages of its own.
struct LinkFarEnd : LinePeer {
    EmulatedLine& line;
    bool autoAck = true;
    Bytes raw;                    // bytes not yet taken apart
    Bytes assembling;             // pieces of the message being received
    std::vector<Bytes> messages;  // whole messages from the host
    uint8_t nextSeq = 0;

    explicit LinkFarEnd(EmulatedLine& l) : line(l) {}

    void onHostBytes(int64_t, const uint8_t* data, size_t count) override {
        raw.insert(raw.end(), data, data + count);
        for (;;) {
            while (raw.size() >= 2 && !(raw[0] == 0x21 && raw[1] == 0x21)) raw.erase(raw.begin());
            if (raw.size() < 4) return;
            uint8_t len = static_cast<uint8_t>(raw[2] - 0x20);
            size_t total = static_cast<size_t>(len) + 3;
            if (len < 2) {
                raw.erase(raw.begin());
                continue;
            }
            if (raw.size() < total) return;
            uint8_t seqType = static_cast<uint8_t>(raw[3] - 0x20);
            Bytes payload(raw.begin() + 4, raw.begin() + 4 + (len - 2));
            uint8_t check = len ^ seqType;
            for (uint8_t b : payload) check ^= b;
            bool good = static_cast<uint8_t>(raw[total - 1] - 0x20) == check;
            raw.erase(raw.begin(), raw.begin() + total);
            uint8_t type = seqType & 0x0F;
            if (!good || (type != 2 && type != 4)) continue;
            assembling.insert(assembling.end(), payload.begin(), payload.end());
            if (type == 4) {
                messages.push_back(assembling);
                assembling.clear();
            }
            if (autoAck) {
                Bytes ack = linkFrame(static_cast<uint8_t>(seqType >> 4), 6, {});
                line.sendToHost(ack.data(), ack.size());
            }
        }
    }
    void sendMessage(const Bytes& message) {
        Bytes f = linkFrame(nextSeq, 4, message);
        nextSeq = static_cast<uint8_t>((nextSeq + 1) % 16);
        line.sendToHost(f.data(), f.size());
    }
    std::vector<Request> takeRequests() {
        std::vector<Request> out;
        for (const Bytes& m : messages) {
            EXPECT_GE(m.size(), 6u);
            if (m.size() < 6) continue;
            Request r;
            r.length = static_cast<uint16_t>(m[0] << 8 | m[1]);
            r.code = static_cast<uint16_t>(m[2] << 8 | m[3]);
            r.job = static_cast<uint16_t>(m[4] << 8 | m[5]);
            r.payload.assign(m.begin() + 6, m.end());
            out.push_back(r);
        }
        messages.clear();
        return out;
    }
};

struct JournalEntry {
    uint32_t component;
    uint32_t reason;
    std::string text;
};

// Entries of the journal in the given directory, oldest first.
inline std::vector<JournalEntry> readJournal(const std::filesystem::path& dir) {
    std::ifstream in(dir / "xh_log.txt", std::ios::binary);
    std::vector<std::pair<uint32_t, JournalEntry>> numbered;
    std::string line;
    uint32_t number = 0;
    JournalEntry e{};
    auto valueOf = [](const std::string& l) {
        std::string v = l.substr(l.find(':') + 1);
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(' ') + 1);
        return v;
    };
    while (std::getline(in, line)) {
        if (line.rfind(" Number of Exception Entry:", 0) == 0) {
            number = static_cast<uint32_t>(std::stoul(valueOf(line)));
            e = JournalEntry{};
        } else if (line.rfind(" Number of BB:", 0) == 0) {
            e.component = static_cast<uint32_t>(std::stoul(valueOf(line)));
        } else if (line.rfind(" Reason of Exception:", 0) == 0) {
            e.reason = static_cast<uint32_t>(std::stoul(valueOf(line)));
        } else if (line.rfind(" User Diagnostic:", 0) == 0) {
            e.text = valueOf(line);
            if (number > 0) numbered.emplace_back(number, e);
        }
    }
    std::sort(numbered.begin(), numbered.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<JournalEntry> out;
    for (auto& [n, entry] : numbered) out.push_back(entry);
    return out;
}

inline std::vector<std::string> journalTexts(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const JournalEntry& e : readJournal(dir)) out.push_back(e.text);
    return out;
}

// An engine on an emulated line behind COM4 (a port number above the link's
// channel count), 100 ms of simulated time per tick.
class EngineFixture : public ::testing::Test {
  protected:
    static constexpr int kPort = 4;
    SimClock clock;
    EmulatedLine line{clock, "engine"};
    LinkFarEnd far{line};
    RecordingSink sink;
    FixedComSettings com;
    std::unique_ptr<ReadData> rd;
    std::filesystem::path journalDir;
    PollState ps = PollIdle;

    void SetUp() override {
        char tmpl[] = "/tmp/tavrel-engine-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        journalDir = tmpl;
        XH_SetDirectory(journalDir.string());
        line.attach(&far);
        bindPortToLine(kPort, &line);
        com.s.port.portNumber = kPort;
        rd = std::make_unique<ReadData>(&sink);
        rd->SetComSettingsSource(&com);
    }
    void TearDown() override {
        rd.reset();
        bindPortToLine(kPort, nullptr);
        line.attach(nullptr);
        XH_SetDirectory("");
        std::filesystem::remove_all(journalDir);
    }
    void setLines(bool cts, bool dsr, bool dcd) {
        line.setCts(cts);
        line.setDsr(dsr);
        line.setDcd(dcd);
    }
    // A modem with CTS and DSR on, the port opened in modem mode and the first
    // line event (0x700) taken.
    void openModem() {
        setLines(true, true, false);
        ASSERT_EQ(rd->OpenPort(&sink, 0), V24_OK);
        tick();
        ASSERT_EQ(sink.take(), (std::vector<Event>{{CE_LineModemReady, 0}}));
        clearJournal();
    }
    void tick(PollState& state) {
        rd->Poll(state);
        clock.advance(100);
    }
    void tick() { tick(ps); }
    // The link writes what KermitSend queued at its next poll; this runs only
    // that part, so requests reach the far end without another engine tick.
    void flushLink() {
        uint8_t status = 0;
        KermitPoll(0, 0, status);
        EXPECT_EQ(status, 0) << "flushLink would swallow a message";
        clock.advance(1);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    JobNumber post(uint32_t code, const Bytes& payload = {}) {
        JobNumber job = 0xDEAD;
        EXPECT_EQ(rd->PostJob(code, static_cast<uint32_t>(payload.size()), job, payload.data()), 1);
        return job;
    }
    // Runs the job counter up to n with jobs posted and fetched at once.
    void advanceJobCounter(JobNumber n) {
        while (rd->jobCounter() != n) {
            JobNumber j = post(0x8008);
            rd->FetchAnswer(j, nullptr);
        }
    }
    void answer(uint16_t code, uint16_t job, uint8_t status, const Bytes& data = {}) {
        far.sendMessage(answerTelegram(code, job, status, data));
    }
    void clearJournal() { std::filesystem::remove(journalDir / "xh_log.txt"); }
    std::vector<std::string> journal() { return journalTexts(journalDir); }
};

}  // namespace tavrel::test
