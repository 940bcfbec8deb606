// An edited copy of a record merged onto the record as the program left it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/RecordMerge.h"
#include "monitor/SiteTable.h"
#include "platform/Clock.h"
#include "platform/XH.h"

namespace tavrel {
namespace {

using L = SiteRecordLayout;

// Walks the units in order, keeping in next the offset where the following unit must begin. A gap,
// an overlap or a zero-width unit fails the loop. If the last unit does not end at
// SiteRecord::Size, some bytes belong to no unit. For example, units {0,2} and {2,1} move next
// from 0 to 2 to 3.
TEST(RecordUnits, EveryByteOfTheRecordLiesInExactlyOneUnit) {
    size_t next = 0;
    for (const RecordUnit& u : RecordUnits()) {
        ASSERT_EQ(u.offset, next);
        ASSERT_GT(u.width, 0u);
        next += u.width;
    }
    EXPECT_EQ(next, SiteRecord::Size);
}

// Members are public so that the cases' lambdas, which take a RecordMerge&, can reach table and
// slot.
class RecordMerge : public ::testing::Test {
  public:  // also for the cases' functions
    SimClock clock{1'800'000'000};
    std::string dir;
    std::unique_ptr<SiteTable> table;
    uint32_t slot = 0;

    void SetUp() override {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel_merge_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in t's own buffer, so t must stay a writable string.
        // TearDown removes the directory.
        dir = ::mkdtemp(t.data());
        XH_SetDirectory(dir);
        table = std::make_unique<SiteTable>(dir);
        // An empty writer, so the table's site-log calls do nothing during these tests.
        table->setSiteLogWriter([](const std::string&, const std::string&, uint16_t, const std::string&) {});
        table->LoadSiteTable();
        slot = addSite(1001);
    }
    void TearDown() override {
        // The table is destroyed before its directory is removed.
        table.reset();
        XH_SetDirectory("");
        std::filesystem::remove_all(dir);
    }
    uint32_t addSite(uint16_t serial) {
        // The new site is built in the table's scratch record, then stored. CreateSiteRecord
        // writes the chosen slot into s. EXPECT rather than ASSERT lets the test go on, and
        // addSite then returns 0.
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
    // ORs the bit in, so the state's other bits stay as the record had them.
    r.setState(static_cast<uint8_t>(r.state() | UnreadDataBit));
    // A statistics byte that no dialog edits, to show that bytes outside the operator's fields
    // survive the merge.
    r.statisticsBytes()[100] = 0x5A;
    // The fourth windrun word is not among the fields the dialogs edit; see editedFields.
    r.setWindrun(3, 742);  // the logger's anemometer 4
}

// Each case edits the dialog's copy while the program changes the live record. The merge must put
// only the operator's changed fields onto the live record and keep everything the program wrote.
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
        {"two mask entries, one each",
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
             // Offset 6 lies past the 4 characters of "PC_1" but inside "RC_1001_LONGER". A zero
             // there shows that the whole name field came from the operator's copy, not only the
             // bytes that differ.
             EXPECT_EQ(r.byteAt(L::Name.offset + 6), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record persists across cases, so windrun 0 is reset each time. The two-byte case
        // relies on this. Opened is 0x0102, the operator writes 0x0103 and the program writes
        // 0x0202. A byte-wise merge would give 0x0203, while a unit merge gives 0x0103.
        table->record(slot).setWindrun(0, 0x0102);
        const auto opened = std::make_unique<SiteRecord>();
        // The opened copy is taken before anything changes, as the dialog saw the record.
        opened->copyFrom(table->record(slot).data());
        // The edit is handed back to MergeRecordEdit, which uses it to tell whether the slot still
        // holds this record (see the Gone test).
        const RecordEdit edit = BeginRecordEdit(*table, slot);
        const auto edited = std::make_unique<SiteRecord>(*opened);
        c.operate(*edited);
        // The program's change lands on the live record after the copy was taken, as a read
        // finishing while the dialog is open.
        c.program(table->record(slot));
        EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *edited), RecordMergeResult::Merged);
        c.check(table->record(slot));
    }
}

// A field the record dialogs edit, as the merge meets it.
struct EditedField {
    std::string name;
    size_t offset;
    size_t width;
    // Text fields are written through setText; the others byte by byte.
    bool text;
    bool sensor;  // an input of the derived configuration word
};

// Lists the dialogs' fields with their layout offsets and widths, so the merge test can change
// each one alone.
std::vector<EditedField> editedFields() {
    std::vector<EditedField> f;
    auto text = [&](const char* name, TextField t) { f.push_back({name, t.offset, t.width, true, false}); };
    auto number = [&](std::string name, size_t offset, size_t width, bool sensor = false) {
        f.push_back({std::move(name), offset, width, false, sensor});
    };
    // Edit Site and Edit Region.
    number("type", L::DeviceType, 1);
    number("serial", L::Serial, 2);
    text("name", L::Name);
    text("WinFile", L::WinFile);
    text("LogFile", L::LogFile);
    // ORVI-RC.
    for (auto [name, t] : {std::pair{"UserID 1", L::UserId1},
                           {"UserID 2", L::UserId2},
                           {"password 1", L::Password1},
                           {"password 2", L::Password2},
                           {"phone number", L::PhoneNumber},
                           {"SMS centre", L::SmsCentre},
                           {"init string 1", L::InitString1},
                           {"init string 2", L::InitString2},
                           {"dial string", L::DialString},
                           {"hang-up string", L::HangupString}})
        text(name, t);
    for (unsigned i = 0; i < 3; ++i) {
        // The three windrun words, and likewise the offsets, lie 2 bytes apart: i = 2 gives
        // L::Windrun + 4.
        number("windrun " + std::to_string(i + 1), L::Windrun + 2 * i, 2, true);
        number("offset " + std::to_string(i + 1), L::Offset + 2 * i, 2, true);
    }
    number("windvane type 1", L::WindvaneType1, 1, true);
    number("windvane type 2", L::WindvaneType2, 1, true);
    number("average time", L::AverageTime, 1);
    // Alarmmask: the severity of every source, the thresholds of 6 to 13.
    for (unsigned s = 0; s < AlarmSourceCount; ++s) {
        // Each alarm source has one mask entry of AlarmMaskEntry::Size bytes. Severity is its byte
        // 0, threshold A byte 2 and threshold B byte 3.
        const size_t entry = L::AlarmMask + s * AlarmMaskEntry::Size;
        number("severity " + std::to_string(s), entry, 1);
        // Only sources 6 to 13 have editable thresholds: s = 5 adds only its severity, and s = 6
        // adds all three.
        if (s < 6 || s > 13) continue;
        number("threshold A " + std::to_string(s), entry + 2, 1);
        number("threshold B " + std::to_string(s), entry + 3, 1);
    }
    return f;
}

// The operator's or the program's value of a field, never the opened one.
void writeField(SiteRecordRef r, const EditedField& f, bool byOperator) {
    if (f.text) {
        // The two writers use different texts, so in the both-changed state the operator's value
        // is distinguishable from the read's.
        r.setText(TextField{f.offset, f.width}, byOperator ? "op" : "rd");
        return;
    }
    for (size_t i = 0; i < f.width; ++i)
        r.setByteAt(f.offset + i, static_cast<uint8_t>(r.byteAt(f.offset + i) ^ (byOperator ? 0x5A : 0xA5)));
}

// Collects the three windrun and offset words and both windvane types, then lets DeriveConfigByte
// compute the word from them.
uint16_t derivedWord(ConstSiteRecordRef r) {
    const uint16_t windrun[3] = {r.windrun(0), r.windrun(1), r.windrun(2)};
    const uint16_t offset[3] = {r.offset(0), r.offset(1), r.offset(2)};
    return DeriveConfigByte(windrun, offset, r.windvaneType(0), r.windvaneType(1));
}

// Each field x {nobody, the operator, a read, both} changed it, while the read
// took every other field too (a new logger's set-up) and the logger's word. The
// word is derived from the sensors, never taken from the copy.
TEST(RecordMergeUnits, EachFieldGoesOnByItselfAndTheWordIsDerivedFromWhatIsMerged) {
    SimClock clock{1'800'000'000};
    const auto opened = std::make_unique<SiteRecord>();
    InitSiteRecord(DeviceType::OrviRc, 1001, *opened, clock);
    for (unsigned i = 0; i < 3; ++i) {
        opened->setWindrun(i, 500);
        opened->setOffset(i, 10);
    }
    opened->setWindvaneType(0, 2);
    // The opened record starts with known sensors and a word derived from them, so it is
    // consistent.
    opened->setConfigByte(derivedWord(*opened));
    // The word the read writes into now. Seeing it after the merge shows that no derived word
    // replaced it.
    constexpr uint16_t LoggersWord = 0x1983;
    enum State { Neither, Operator, Read, Both };
    const char* stateNames[] = {"neither", "operator", "read", "both"};
    const std::vector<EditedField> fields = editedFields();
    for (const EditedField& f : fields) {
        for (State state : {Neither, Operator, Read, Both}) {
            SCOPED_TRACE(f.name + ", " + stateNames[state]);
            const auto edited = std::make_unique<SiteRecord>(*opened);
            const auto now = std::make_unique<SiteRecord>(*opened);
            if (state == Operator || state == Both) writeField(*edited, f, true);
            // As the ORVI-RC dialog's OK does, from its fields as they stand.
            edited->setConfigByte(derivedWord(*edited));
            for (const EditedField& other : fields)
                if (&other != &f || state == Read || state == Both) writeField(*now, other, false);
            now->setConfigByte(LoggersWord);
            // A copy of now before the merge gives the program's value of every field.
            const auto read = std::make_unique<SiteRecord>(*now);

            // The returned count of merged units must be nonzero exactly when the operator changed
            // f.
            const size_t units = MergeRecordEdits(*opened, *edited, *now);
            EXPECT_EQ(units != 0, state == Operator || state == Both);
            for (const EditedField& other : fields) {
                const SiteRecord& want =
                    &other == &f && (state == Operator || state == Both) ? *edited : *read;
                EXPECT_EQ(std::memcmp(now->data() + other.offset, want.data() + other.offset, other.width), 0)
                    << other.name;
            }
            const bool sensorEdited = f.sensor && (state == Operator || state == Both);
            // If the operator changed windrun 1, the merged record holds that windrun with the
            // read's other sensors. Its word must be derived from that mix, being neither edited's
            // word nor LoggersWord.
            EXPECT_EQ(now->configByte(), sensorEdited ? derivedWord(*now) : LoggersWord);
        }
    }
}

// Passing opened as both the opened and the edited copy means the operator changed nothing.
TEST_F(RecordMerge, NothingChangedLeavesTheRecordAndTheSaveAlone) {
    const auto opened = std::make_unique<SiteRecord>();
    opened->copyFrom(table->record(slot).data());
    const RecordEdit edit = BeginRecordEdit(*table, slot);
    readCompleted(table->record(slot));
    // Saving first writes the read's change, so the second save has something to write only if the
    // merge marked the slot.
    table->SaveSiteTable();
    const uint64_t saves = table->savesWritten();
    const auto now = std::make_unique<SiteRecord>();
    now->copyFrom(table->record(slot).data());
    EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *opened), RecordMergeResult::Unchanged);
    // The record must be byte for byte as the read left it.
    EXPECT_EQ(std::memcmp(now->data(), table->record(slot).data(), SiteRecord::Size), 0);
    table->SaveSiteTable();
    EXPECT_EQ(table->savesWritten(), saves) << "no slot marked";
}

// Both cases delete the record during the edit. The merge must report Gone and leave the slot's
// bytes as they are.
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
             // The new site must take the freed slot, so the slot number matches but holds another
             // site.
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
        // Taken after the meanwhile step, so it holds what the merge must not overwrite.
        now->copyFrom(table->record(slot).data());
        EXPECT_EQ(MergeRecordEdit(*table, edit, *opened, *edited), RecordMergeResult::Gone);
        EXPECT_EQ(std::memcmp(now->data(), table->record(slot).data(), SiteRecord::Size), 0);
        // Only the deleted case leaves an empty slot, and a site is created again for the next
        // case. After the reuse case, site 2002 fills the slot and nothing is added.
        if (!table->record(slot).isSite()) slot = addSite(1001);
    }
}

}  // namespace
}  // namespace tavrel
