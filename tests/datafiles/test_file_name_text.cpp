// File names in the program's Latin-1 texts, also where a write failure is told.
#include <gtest/gtest.h>

#include "datafiles/WriteFailure.h"
#include "platform/FileNameText.h"

namespace tavrel {
namespace {

TEST(FileNameText, FoehrAndTheNamesThatAreNotUtf8) {
    struct Case {
        const char* name;
        std::string_view name8;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "SIMSITE_1001/12162026", "SIMSITE_1001/12162026"},
        {"Föhr", "/data/F\xC3\xB6hr.hex", "/data/F\xF6hr.hex"},
        {"beyond Latin-1",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "?\xF3"
         "d?"},
        {"a four-byte character",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"Latin-1 bytes, not UTF-8", "/data/F\xF6hr.hex", "/data/F\xF6hr.hex"},
        {"cut inside a character", "F\xC3", "F\xC3"},
        {"overlong", "\xC0\xAF", "\xC0\xAF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNameText(c.name8), c.text) << c.name;

    // As the operator is told of a file that could not be written.
    FileWriteFailure failure;
    failure.note("/data/F\xC3\xB6hr.hex", 13);
    EXPECT_EQ(describeWriteFailure(failure, "/elsewhere").rfind("Can not write /data/F\xF6hr.hex: ", 0), 0u);
}

}  // namespace
}  // namespace tavrel
