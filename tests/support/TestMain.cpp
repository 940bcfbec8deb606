#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "support/TtyGuard.h"

int main(int argc, char** argv) {
    // Exact number and time formats, as the program sets them after start-up.
    setlocale(LC_ALL, "C");
    tavrel::test::SetTtyGuardReport([](const std::string& path) {
        ADD_FAILURE() << "opened " << path
                      << ": a test opens no serial device of the machine; map its port to an emulated line";
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
