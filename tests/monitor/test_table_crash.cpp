// A child process saves the site table in a loop with random changes and is
// killed with SIGKILL at a random moment; the file must then load as one of
// the tables the child had saved (the last one, or the one it was saving), and
// the next save must work. TAVREL_TABLE_CRASH_ITERATIONS=N runs N kills
// without the time bound of the default run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

struct Fingerprint {
    uint64_t crc = 0;
    uint64_t size = 0;
    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint(const SiteTable& t) {
    // The library's hash is built optimised, so a debug build stays quick.
    const std::string_view bytes(reinterpret_cast<const char*>(t.image()), t.imageSize());
    return Fingerprint{std::hash<std::string_view>{}(bytes), t.imageSize()};
}

void change(SiteTable& t, std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
    auto scribble = [&](uint32_t slot) {
        // Anywhere in the record but its kind and ids, so the table stays a table.
        SiteRecordRef r = t.record(slot);
        const size_t at = 12 + pick(SiteRecord::Size - 12);
        r.setByteAt(at, static_cast<uint8_t>(rng()));
        r.setLastCallTime(static_cast<uint32_t>(rng()));
    };
    switch (pick(8)) {
        case 0:
        case 1:
        case 2:
            scribble(pick(t.count()));  // one record
            break;
        case 3:
            for (int i = 0; i < 4; ++i) scribble(pick(t.count()));  // a few
            break;
        case 4:
            for (uint32_t i = 0; i < t.count(); ++i) scribble(i);  // all: a whole rewrite
            break;
        case 5:
        case 6: {
            if (t.count() >= 40) {
                t.RemoveRecord(1 + pick(t.count() - 1));
                break;
            }
            // Appended (or a freed slot reused); its save waits for the caller's batch.
            InitRegionRecord("R" + std::to_string(rng() % 1000), t.scratch());
            uint32_t index = 0;
            t.CreateRegionRecord(index);
            break;
        }
        default:
            t.RemoveRecord(1 + pick(t.count() - 1));  // freed, never region 0
            break;
    }
}

[[noreturn]] void childLoop(const std::string& dir, int announce, uint32_t seed) {
    ::alarm(30);  // never outlives a parent that failed
    // Widens the moments between the journal and the table that a kill can hit.
    SiteTable::setInPlacePauseForTest(1500);
    SiteTable t(dir);
    t.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
    if (t.readFile() != TableLoadResult::Loaded) ::_exit(3);
    std::mt19937 rng(seed);
    const Fingerprint ready{};  // loaded: the parent's clock for the kill starts now
    if (::write(announce, &ready, sizeof ready) != static_cast<ssize_t>(sizeof ready)) ::_exit(4);
    for (;;) {
        SiteTable::SaveBatch batch(t);  // the change's own saves wait for the announcement
        change(t, rng);
        const Fingerprint f = fingerprint(t);
        if (::write(announce, &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(4);
        t.SaveSiteTable();
        t.flushPendingSave();
    }
}

TEST(TableCrash, AKilledSaveLeavesATableTheChildHadSaved) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel_crash_XXXXXX").string();
    const std::string dir = ::mkdtemp(tmpl.data());
    XH_SetDirectory(dir);

    const char* env = std::getenv("TAVREL_TABLE_CRASH_ITERATIONS");
    const int iterations = env ? std::atoi(env) : 300;
    const bool bounded = env == nullptr;
    const auto started = std::chrono::steady_clock::now();

    Fingerprint current;
    {
        SiteTable t(dir);
        t.LoadSiteTable();
        for (int i = 0; i < 6; ++i) {
            InitRegionRecord("Start" + std::to_string(i), t.scratch());
            uint32_t index = 0;
            ASSERT_TRUE(t.CreateRegionRecord(index));
        }
        current = fingerprint(t);
    }

    std::mt19937 rng(20261215);
    int kills = 0, midSave = 0, replayed = 0;
    // Kills land anywhere up to this long after the child's start: wider while
    // they find no save completed (a slow build, sanitizers), narrower while
    // they find many.
    useconds_t window = 15000;
    for (int i = 0; i < iterations; ++i) {
        if (bounded && i >= 40 && std::chrono::steady_clock::now() - started > std::chrono::seconds(4)) break;
        const uint32_t seed = static_cast<uint32_t>(rng());
        SCOPED_TRACE("iteration " + std::to_string(i) + ", seed " + std::to_string(seed));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            childLoop(dir, fds[1], seed);
        }
        ::close(fds[1]);
        Fingerprint ready{1, 1};
        ASSERT_EQ(::read(fds[0], &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
        ASSERT_EQ(ready, Fingerprint{});
        ::usleep(std::uniform_int_distribution<useconds_t>(200, window)(rng));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
        ++kills;

        std::vector<Fingerprint> announced{current};
        Fingerprint f;
        while (::read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f)) announced.push_back(f);
        ::close(fds[0]);
        if (announced.size() <= 2) window = std::min<useconds_t>(2 * window, 400000);  // no save completed
        if (announced.size() > 12) window = std::max<useconds_t>(window / 2, 15000);

        SiteTable t(dir);
        t.setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        ASSERT_EQ(t.readFile(), TableLoadResult::Loaded);
        // The journal was made for this file: never set aside as not fitting it.
        ASSERT_FALSE(std::filesystem::exists(t.journalPath() + ".bad"));
        const Fingerprint loaded = fingerprint(t);
        const Fingerprint& last = announced.back();
        const Fingerprint& previous = announced.size() > 1 ? announced[announced.size() - 2] : last;
        ASSERT_TRUE(loaded == last || loaded == previous)
            << "after " << announced.size() - 1 << " announced saves the file holds neither of the last two";
        if (announced.size() > 1 && loaded == previous && !(previous == last)) ++midSave;
        if (t.replayedEntries() > 0) ++replayed;

        // The next save works, and reads back.
        t.record(0).setLastCallTime(static_cast<uint32_t>(i));
        ASSERT_EQ(t.SaveSiteTable(), TableSaveResult::Saved);
        current = fingerprint(t);
        if (i % 8 == 0) {  // else the next child's start and the next check read it back
            SiteTable again(dir);
            ASSERT_EQ(again.readFile(), TableLoadResult::Loaded);
            ASSERT_EQ(fingerprint(again), current);
        }
    }
    EXPECT_GE(kills, 40);
    // Not an assertion on timing: how often a kill fell before a save completed.
    std::printf("[ crash ] %d kills, %d before the announced save completed, %d loads replayed the journal\n",
                kills, midSave, replayed);
    EXPECT_GT(replayed, 0);
    XH_SetDirectory("");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrel
