// What of a marked record's set-up is the operator's, and what the chain still
// takes from the logger, field by field.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "monitor/Alarms.h"
#include "monitor/SetupMarks.h"

namespace tavrel::test {
namespace {

using L = SiteRecordLayout;

TEST(SetupMarks, EveryFieldHasABitOfItsOwnAndNoTwoFieldsShareARecordBit) {
    const std::span<const SetupField> fields = SetupFields();
    ASSERT_LE(fields.size(), SetupFieldSetSize * 8);
    std::vector<uint8_t> used(L::Size, 0);
    for (const SetupField& f : fields) {
        for (size_t b = f.offset; b < f.offset + f.width; ++b) {
            EXPECT_EQ(used[b] & f.bits, 0) << "byte " << b;
            used[b] |= f.bits;
        }
    }
    // The two sets lie in the reserved run, clear of every field.
    for (size_t b = OperatorFieldsOffset; b < RefusedFieldsOffset + SetupFieldSetSize; ++b)
        EXPECT_EQ(used[b], 0);
}

// One edit at a time on a marked record: exactly the field edited becomes the
// operator's, so the chain takes every other byte of its step from the logger.
TEST(SetupMarks, AnEditOfAMarkedRecordMakesOnlyThatFieldTheOperators) {
    struct Case {
        const char* what;
        void (*edit)(SiteRecord&);
        size_t offset;  // the edited bytes
        size_t width;
        size_t stepOffset;  // the bytes of the step that carries them
        size_t stepWidth;
    };
    const size_t severity5 = L::AlarmMask + 5 * AlarmMaskEntry::Size;
    const Case cases[] = {
        {"the name", [](SiteRecord& r) { r.setName("Neuwerk"); }, L::Name.offset, 16, L::Name.offset, 16},
        {"the second windrun", [](SiteRecord& r) { r.setWindrun(1, 500); }, L::Windrun + 2, 2, L::Windrun, 8},
        {"bit 3 of the configuration word", [](SiteRecord& r) { r.data()[L::ConfigByte] ^= 0x08; },
         L::ConfigByte, 1, L::ConfigByte, 2},
        {"a mask entry's severity",
         [](SiteRecord& r) { r.data()[L::AlarmMask + 5 * AlarmMaskEntry::Size] ^= 1; }, severity5, 1,
         severity5, AlarmMaskEntry::Size},
        {"the SMS centre", [](SiteRecord& r) { r.setSmsCentre("+49170"); }, L::SmsCentre.offset,
         L::SmsCentre.width, L::SmsCentre.offset, L::SmsCentre.width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = std::make_unique<SiteRecord>();
        InitSiteRecord(DeviceType::OrviRc, 9001, *record);
        record->setSetupFromLogger(true);
        SiteRecordRef now(record->data());
        const auto edited = std::make_unique<SiteRecord>(*record);
        c.edit(*edited);
        EXPECT_EQ(MarkOperatorSetupEdits(record->data(), edited->data(), now), 1u);

        // The edit merged; then the logger's bytes over the whole step: the operator's bits stay, the rest
        // are taken.
        c.edit(*record);
        const auto before = std::make_unique<SiteRecord>(*record);
        std::vector<uint8_t> logger(c.stepWidth, 0xA5);
        TakeLoggerSetup(now, true, c.stepOffset, logger.data(), logger.size());
        for (size_t b = c.stepOffset; b < c.stepOffset + c.stepWidth; ++b) {
            const uint8_t was = before->data()[b], is = record->data()[b];
            if (c.offset == L::ConfigByte && b == L::ConfigByte) {
                EXPECT_EQ(is & 0x08, was & 0x08) << "the operator's bit kept";
                EXPECT_EQ(is & ~0x08 & 0xFF, 0xA5 & ~0x08) << "the other bits taken";
            } else if (b >= c.offset && b < c.offset + c.width) {
                EXPECT_EQ(is, was) << "byte " << b << " the operator's";
            } else {
                EXPECT_EQ(is, 0xA5) << "byte " << b << " the logger's";
            }
        }
        // The mark gone, nothing is the operator's and nothing is taken.
        EndSetupMark(now);
        EXPECT_FALSE(TakesAny(record->data(), false, c.stepOffset, c.stepWidth));
        EXPECT_FALSE(record->setupFromLogger());
    }
}

// A refused field is taken from the first answer that brings it, also after
// the mark, and an edit of it makes it the record's again.
TEST(SetupMarks, ARefusedFieldIsTakenOnceThenTheRecordsAndAnEditEndsIt) {
    const auto record = std::make_unique<SiteRecord>();
    InitSiteRecord(DeviceType::OrviRc, 9002, *record);
    record->setSetupFromLogger(true);
    SiteRecordRef r(record->data());
    SetupRefused(r, L::AverageTime, 1);
    EndSetupMark(r);
    EXPECT_TRUE(TakesAny(record->data(), false, L::AverageTime, 1));
    EXPECT_FALSE(TakesAny(record->data(), false, L::Windrun, 8)) << "only what was refused";

    const auto edited = std::make_unique<SiteRecord>(*record);
    edited->setAverageTime(20);
    MarkOperatorSetupEdits(record->data(), edited->data(), r);
    EXPECT_FALSE(TakesAny(record->data(), false, L::AverageTime, 1)) << "the operator's value now";

    SetupRefused(r, L::AverageTime, 1);
    const uint8_t fifteen = 15;
    TakeLoggerSetup(r, false, L::AverageTime, &fifteen, 1);
    EXPECT_EQ(record->averageTime(), 15);
    EXPECT_FALSE(TakesAny(record->data(), false, L::AverageTime, 1)) << "taken once";
}

}  // namespace
}  // namespace tavrel::test
