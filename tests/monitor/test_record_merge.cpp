// An edited copy of a record merged onto the record as the program left it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "monitor/RecordMerge.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

using L = SiteRecordLayout;

TEST(RecordUnits, EveryByteOfTheRecordLiesInExactlyOneUnit) {
    size_t next = 0;
    for (const RecordUnit& u : RecordUnits()) {
        ASSERT_EQ(u.offset, next);
        ASSERT_GT(u.width, 0u);
        next += u.width;
    }
    EXPECT_EQ(next, SiteRecord::Size);
}

class RecordMerge : public ::testing::Test {
  public:  // also for the cases' functions
    SimClock clock{1'800'000'000};
    std::string dir;
    std::unique_ptr<SiteTable> table;
    uint32_t slot = 0;

    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_merge_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        table = std::make_unique<SiteTable>(dir);
        table->setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        table->LoadSiteTable();
        slot = addSite(1001);
    }
    void TearDown() override {
        table.reset();
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }
    uint32_t addSite(uint16_t serial) {
        InitSiteRecord(DeviceType::OrviRc, serial, table->scratch(), clock);
        uint32_t s = 0;
        EXPECT_TRUE(table->CreateSiteRecord(std::nullopt, s));
        return s;
    }
};

// What a completed read writes into a record while its dialog is open.
void readCompleted(SiteRecordRef r) {
    r.setRingPosition(8640);
    r.setAlarm(AlarmAction::Clear, 0, AlarmSource::Heartbeat);
    r.setNextCallTime(1'800'086'400);
    r.setLastCallTime(1'800'000'100);
    r.setState(static_cast<uint8_t>(r.state() | UnreadDataBit));
    r.statisticsBytes()[100] = 0x5A;
    r.setWindrun(3, 742);  // the logger's anemometer 4
}

TEST_F(RecordMerge, TheOperatorsFieldsGoOntoTheRecordAsItIsNow) {
    struct Case {
        const char* name;
        std::function<void(SiteRecord&)> operate;    // on the dialog's copy
        std::function<void(SiteRecordRef)> program;  // on the record meanwhile
        std::function<void(ConstSiteRecordRef)> check;
    };
    const Case cases[] = {
        {"phone number beside a read", [](SiteRecord& e) { e.setPhoneNumber("0303333"); }, readCompleted,
         [](ConstSiteRecordRef r) {
             EXPECT_EQ(r.phoneNumber(), "0303333");
             EXPECT_EQ(r.ringPosition(), 8640u);
             EXPECT_FALSE(r.alarmEntry(0).active());
             EXPECT_EQ(r.nextCallTime(), 1'800'086'400u);
             EXPECT_TRUE(r.unreadData());
             EXPECT_EQ(r.statisticsBytes()[100], 0x5A);
             EXPECT_EQ(r.windrun(3), 742);
         }},
        {"both changed the phone number: the operator's", [](SiteRecord& e) { e.setPhoneNumber("0404444"); },
         [](SiteRecordRef r) { r.setPhoneNumber("0999"); },
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.phoneNumber(), "0404444"); }},
        {"a two-byte field is one unit, never mixed",
         [](SiteRecord& e) { e.setWindrun(0, 0x0103); },    // was 0x0102: low byte changed
         [](SiteRecordRef r) { r.setWindrun(0, 0x0202); },  // high byte changed
         [](ConstSiteRecordRef r) { EXPECT_EQ(r.windrun(0), 0x0103); }},
        {"an alarm mask entry is one unit",
         [](SiteRecord& e) {
             AlarmMaskEntry m = e.alarmMask(8);
             m.setSeverity(2);
             e.storeAlarmMask(8, m);
         },
         [](SiteRecordRef r) {
             AlarmMaskEntry m = r.alarmMask(9);
             m.setThresholdA(77);
             r.storeAlarmMask(9, m);
         },
         [](ConstSiteRecordRef r) {
             EXPECT_EQ(r.alarmMask(8).severity(), 2);
             EXPECT_EQ(r.alarmMask(9).thresholdA(), 77);
         }},
        {"a name cut shorter clears its whole field", [](SiteRecord& e) { e.setName("PC_1"); },
         [](SiteRecordRef r) { r.setName("RC_1001_LONGER"); },
         [](ConstSiteRecordRef r) {
             EXPECT_EQ(r.name(), "PC_1");
             EXPECT_EQ(r.byteAt(L::Name.offset + 6), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->record(slot).setWindrun(0, 0x0102);
        const auto opened = std::make_unique<SiteRecord>();
        opened->copyFrom(table->record(slot).data());
        const RecordEdit edit = BeginRecordEdit(*table, slot);
        const auto edited = std::make_unique<SiteRecord>(*opened);
        c.operate(*edited);
        c.program(table->record(slot));
        EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *edited), RecordMergeResult::Merged);
        c.check(table->record(slot));
    }
}

TEST_F(RecordMerge, NothingChangedLeavesTheRecordAndTheSaveAlone) {
    const auto opened = std::make_unique<SiteRecord>();
    opened->copyFrom(table->record(slot).data());
    const RecordEdit edit = BeginRecordEdit(*table, slot);
    readCompleted(table->record(slot));
    table->SaveSiteTable();
    const uint64_t saves = table->savesWritten();
    const auto now = std::make_unique<SiteRecord>();
    now->copyFrom(table->record(slot).data());
    EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *opened), RecordMergeResult::Unchanged);
    EXPECT_EQ(std::memcmp(now->data(), table->record(slot).data(), SiteRecord::Size), 0);
    table->SaveSiteTable();
    EXPECT_EQ(table->savesWritten(), saves) << "no slot marked";
}

TEST_F(RecordMerge, ARecordDeletedOrItsSlotReusedIsNotWrittenOver) {
    struct Case {
        const char* name;
        std::function<void(RecordMerge&)> meanwhile;
    };
    const Case cases[] = {
        {"deleted", [](RecordMerge& t) { t.table->RemoveRecord(t.slot); }},
        {"deleted, its slot given to another site",
         [](RecordMerge& t) {
             t.table->RemoveRecord(t.slot);
             EXPECT_EQ(t.addSite(2002), t.slot);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = std::make_unique<SiteRecord>();
        opened->copyFrom(table->record(slot).data());
        const RecordEdit edit = BeginRecordEdit(*table, slot);
        const auto edited = std::make_unique<SiteRecord>(*opened);
        edited->setPhoneNumber("0303333");
        c.meanwhile(*this);
        const auto now = std::make_unique<SiteRecord>();
        now->copyFrom(table->record(slot).data());
        EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *edited), RecordMergeResult::Gone);
        EXPECT_EQ(std::memcmp(now->data(), table->record(slot).data(), SiteRecord::Size), 0);
        if (!table->record(slot).isSite()) slot = addSite(1001);
    }
}

}  // namespace
}  // namespace tavrel
