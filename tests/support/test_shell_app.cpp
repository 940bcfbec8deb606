#include "support/test_shell_app.h"

#include <gtest/gtest.h>

#include "widgets/MessageBoxes.h"

namespace tavrel::test {

namespace {

// QApplication keeps argc and argv; they must outlive it.
int argc = 1;
char name[] = "test_ui";
char* argv[] = {name, nullptr};
QApplication* application = nullptr;

// Destroys the application after the last test, before the program's statics go.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        delete application;
        application = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// A test that ended the program (a window's close, a signal's end) leaves the
// boxes working for the next one.
class ProgramEndReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { SetMessageBoxesEnded(false); }
};

[[maybe_unused]] const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramEndReset);
    return true;
}();

}  // namespace

QApplication& shellTestApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QApplication(argc, argv);
    // QApplication takes the user's locale; the tests run in the C locale.
    std::setlocale(LC_ALL, "C");
    return *application;
}

}  // namespace tavrel::test
