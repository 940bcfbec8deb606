// Link receiver and telegram decode: bytes from the logger's side of an
// emulated line reach the engine's poll; whatever they are, answers come only
// for jobs that were posted and under their own commands, the job table never
// holds more than its slots, and the engine keeps working.
//
// Input: a list of steps. 0: raw bytes (length, bytes). 1: a link packet with a
// correct check (sequence-and-type, length, data). 2: an answer telegram in a
// packet (sequence, code, job, status, length, data). 3: post a job (code, payload
// length). 4: ticks (count).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "comm/ConnectionEvent.h"
#include "comm/ReadData.h"
#include "platform/Clock.h"
#include "platform/EmulatedLine.h"
#include "platform/PortMap.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

constexpr int kPort = 4;

struct Silent : LinePeer {
    void onHostBytes(int64_t, const uint8_t*, size_t) override {}
};

struct Settings : ComSettingsSource {
    ComSettings s;
    ComSettings readCom() override { return s; }
};

struct Sink : ConnectionEventSink {
    ReadData* engine = nullptr;
    std::map<JobNumber, uint32_t> posted;  // job number → code
    uint32_t OnConnectionEvent(uint32_t code, uint32_t job) override {
        const bool line = code >= CE_LineModemReady && code <= CE_LineDirectLogger;
        if (line) {
            FUZZ_CHECK(job == 0, "line events carry no job");
            return 0;
        }
        const auto it = posted.find(static_cast<JobNumber>(job));
        FUZZ_CHECK(it != posted.end(), "answers only for posted jobs");
        // An answer reaches its job only under the job's own command, as does a job that ran out.
        FUZZ_CHECK(code == it->second, "an event carries its job's command");
        uint8_t data[std::max(JobPayloadMax, AnswerDataSize)];  // FetchAnswer's size
        bool valid = false;
        const AnswerStatus status = engine->FetchAnswer(static_cast<JobNumber>(job), data, &valid);
        FUZZ_CHECK(status <= 8, "answer status");
        FUZZ_CHECK(!valid || status == 0, "valid data only with success");
        return 0;
    }
};

std::string frame(uint8_t seqType, std::string_view data) {
    data = data.substr(0, 94);  // the length byte stays printable
    const auto len = static_cast<uint8_t>(data.size() + 2);
    uint8_t check = len ^ seqType;
    for (char c : data) check ^= static_cast<uint8_t>(c);
    std::string out = "!!";
    out += static_cast<char>(len + 0x20);
    out += static_cast<char>(seqType + 0x20);
    out += data;
    out += static_cast<char>(check + 0x20);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)workDirectory();
    Input in(data, size);
    SimClock clock;
    EmulatedLine line(clock, "fuzz");
    Silent far;
    line.attach(&far);
    bindPortToLine(kPort, &line);
    Settings settings;
    settings.s.port.portNumber = kPort;
    Sink sink;
    {
        ReadData engine(&sink);
        sink.engine = &engine;
        engine.SetComSettingsSource(&settings);
        line.setCts(true);
        line.setDsr(true);
        engine.OpenPort(&sink, 0);
        PollState state = PollIdle;
        auto tick = [&] {
            engine.Poll(state);
            clock.advance(100);
            size_t busy = 0;
            for (size_t i = 0; i < JobTableSize; ++i) busy += engine.jobSlot(i).busy() ? 1 : 0;
            FUZZ_CHECK(busy <= JobTableSize, "job table");
        };
        tick();
        int steps = 0;
        while (in.left() > 0 && ++steps < 200) {
            switch (in.byte() % 5) {
                case 0: {
                    std::string_view raw = in.bytes(in.byte());
                    line.sendToHost(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
                    break;
                }
                case 1: {
                    const uint8_t seqType = in.byte() % 0x5F;
                    line.sendToHost(frame(seqType, in.bytes(in.byte())));
                    break;
                }
                case 2: {
                    const uint8_t seq = in.byte() & 0x0F;
                    std::string t(2, '\0');
                    const uint16_t code = static_cast<uint16_t>(0x8000 | (in.word() & 0x7F));
                    const uint16_t job = in.word() & 0x0F;
                    t += static_cast<char>(code >> 8);
                    t += static_cast<char>(code);
                    t += static_cast<char>(job >> 8);
                    t += static_cast<char>(job);
                    t += static_cast<char>(in.byte() % 9);
                    t += in.bytes(in.byte() % 80);
                    line.sendToHost(frame(static_cast<uint8_t>(seq << 4 | 2), t));
                    break;
                }
                case 3: {
                    const uint32_t code = 0x8000 | (in.word() & 0x7F);
                    uint8_t payload[JobPayloadMax] = {};
                    JobNumber job = 0;
                    if (engine.PostJob(code, in.byte() % (JobPayloadMax + 2), job, payload) == 1) {
                        sink.posted[job] = code;
                        state = PollJobsToSend;
                    }
                    break;
                }
                default:
                    for (int n = in.byte() % 50; n >= 0; --n) tick();
                    break;
            }
        }
        // Long enough for every job sent to run out (four tries of 100 ticks).
        for (int i = 0; i < 450; ++i) tick();
        engine.ClosePort();
    }
    bindPortToLine(kPort, nullptr);
    line.attach(nullptr);
    return 0;
}
