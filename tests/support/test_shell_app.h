#pragma once
// One QApplication for every UI test of the process, created on first use
// and destroyed after the last test.

#include <QApplication>
#include <clocale>

namespace tavrel::test {

QApplication& shellTestApplication();

// A member to declare before anything that needs the application object.
struct ApplicationFirst {
    ApplicationFirst() { shellTestApplication(); }
};

}  // namespace tavrel::test
