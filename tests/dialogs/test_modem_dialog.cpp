// Modem Properties and the port listing behind its list.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <set>

#include "SetupDialogFixture.h"
#include "dialogs/TRMLTerminalInit.h"
#include "platform/PortList.h"

namespace tavrel::test {
namespace {

// A machine with these devices (port -> path), some held by another program.
PortListProbe fakeMachine(std::map<int, std::string> devices, std::set<int> held = {}) {
    // Ports without an entry map to /dev/ttyS<port-1>, a path that is never present here, so only
    // the given devices can be listed.
    PortListProbe probe;
    probe.pathOf = [devices](int port) {
        auto it = devices.find(port);
        return it == devices.end() ? "/dev/ttyS" + std::to_string(port - 1) : it->second;
    };
    std::set<std::string> present, busy;
    for (const auto& [port, path] : devices) {
        present.insert(path);
        if (held.count(port)) busy.insert(path);
    }
    probe.present = [present](const std::string& p) { return present.count(p) > 0; };
    probe.inUse = [busy](const std::string& p) { return busy.count(p) > 0; };
    return probe;
}

// Gives the item texts of the port list, control 120, in their shown order.
std::vector<std::string> listed(const TavrelDialog& d) {
    std::vector<std::string> names;
    auto* combo = d.control<QComboBox>(120);
    for (int i = 0; i < combo->count(); ++i) names.push_back(combo->itemText(i).toStdString());
    return names;
}

TEST(PortList, OnlyPresentPortsOfTheSerialLayerInOrder) {
    // Ports past 10 are never listed, even when something answers for them.
    PortListProbe probe = fakeMachine({{1, "/dev/ttyS0"},
                                       {10, "/dev/ttyUSB0"},
                                       {4, "emulated:modem"},
                                       {11, "/dev/ttyS10"},
                                       {16, "/dev/ttyS15"}},
                                      {4});
    // COM11 and COM16 answer but lie past 10. The three that are left come out by port number,
    // each with its number, path and held flag.
    const std::vector<ListedPort> ports = ListComPorts(probe);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].name, "COM1");
    EXPECT_EQ(ports[1].name, "COM4");
    EXPECT_TRUE(ports[1].inUse);
    EXPECT_EQ(ports[1].path, "emulated:modem");
    EXPECT_EQ(ports[2].name, "COM10");
    EXPECT_EQ(ports[2].number, 10);
    EXPECT_FALSE(ports[0].inUse);
    // With nothing present the list is empty.
    EXPECT_TRUE(ListComPorts(fakeMachine({})).empty());
}

TEST(PortList, DevicesArePresentOnlyAsCharacterDevices) {
    char tmpl[] = "/tmp/tavrel-ports-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::ofstream(dir + "/plain") << "x";
    ASSERT_EQ(::symlink("/dev/null", (dir + "/by-id-link").c_str()), 0);
    // The second argument is the sysfs root. The temporary directory has no tty entries, and a
    // name that is not ttyS<n> needs none.
    EXPECT_TRUE(SerialDevicePresent("/dev/null", dir));
    EXPECT_TRUE(SerialDevicePresent(dir + "/by-id-link", dir));  // links are followed
    EXPECT_FALSE(SerialDevicePresent(dir + "/plain", dir));
    EXPECT_FALSE(SerialDevicePresent(dir + "/missing", dir));
    EXPECT_FALSE(SerialDevicePresent("", dir));
    std::filesystem::remove_all(dir);
}

// ttyS<n> exist whether or not a UART stands behind them; sysfs type 0 marks the placeholders.
TEST(PortList, SerialPlaceholdersAreNotPresent) {
    char tmpl[] = "/tmp/tavrel-sys-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string sys = tmpl;
    // Writes <sys>/class/tty/<name>/type with the given value.
    auto type = [&](const std::string& name, const char* value) {
        std::filesystem::create_directories(sys + "/class/tty/" + name);
        std::ofstream(sys + "/class/tty/" + name + "/type") << value << "\n";
    };
    type("ttyS0", "0");
    type("ttyS1", "4");
    type("ttyS3", "");
    type("ttyUSB0", "0");  // only the ttyS names are placeholders
    const std::pair<const char*, bool> cases[] = {
        {"ttyS0", false}, {"ttyS1", true},   {"ttyS2", false},  // no type file
        {"ttyS3", false}, {"ttyUSB0", true}, {"ttyACM0", true},
    };
    // A ttyS name counts only with a type file holding a nonzero number; a missing, empty or 0
    // file marks a placeholder. Other names count whatever their type file says.
    for (const auto& [name, expected] : cases) EXPECT_EQ(UartBehind(name, sys), expected) << name;
    // Through a real device node, where the machine has one.
    struct stat st {};
    // This part runs only where /dev/ttyS0 is a character device. Presence then follows the type
    // file under the temporary sysfs root, not the machine's own.
    if (::stat("/dev/ttyS0", &st) == 0 && S_ISCHR(st.st_mode)) {
        EXPECT_FALSE(SerialDevicePresent("/dev/ttyS0", sys));
        type("ttyS0", "4");
        EXPECT_TRUE(SerialDevicePresent("/dev/ttyS0", sys));
    }
    std::filesystem::remove_all(sys);
}

TEST(PortList, AHeldDeviceIsFoundByLockFileOrOpenDescriptor) {
    char tmpl[] = "/tmp/tavrel-proc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string proc = root + "/proc", locks = root + "/lock";
    // In the fake proc tree, process 123 has the held device open as fd 0. "self" has another
    // device open but is skipped, since its name is not a number.
    std::filesystem::create_directories(proc + "/123/fd");
    std::filesystem::create_directories(proc + "/self/fd");  // not a process number
    std::filesystem::create_directories(locks);
    ASSERT_EQ(::symlink("/dev/zero", (proc + "/123/fd/0").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (proc + "/self/fd/3").c_str()), 0);

    EXPECT_TRUE(SerialDeviceHeld("/dev/zero", proc, {locks}));
    // The fourth argument is our own process number, whose descriptors do not count.
    EXPECT_FALSE(SerialDeviceHeld("/dev/zero", proc, {locks}, 123));  // our own descriptor
    EXPECT_FALSE(SerialDeviceHeld("/dev/null", proc, {locks}));
    // A lock file named LCK.. plus the device's base name marks it held; here its content is a
    // process number with leading spaces.
    std::ofstream(locks + "/LCK..null") << "  4711\n";
    EXPECT_TRUE(SerialDeviceHeld("/dev/null", proc, {locks}));
    // Missing proc and lock directories give "not held" rather than an error.
    EXPECT_FALSE(SerialDeviceHeld("/dev/full", proc + "/none", {root + "/nolocks"}));
    std::filesystem::remove_all(root);
}

using ModemDialog = SetupDialogTest;

TEST_F(ModemDialog, WithoutSectionComTheEditsShowTheDefaults) {
    // With no [COM] section, the edits show their built-in strings, the PIN edit hides its text
    // and the first listed port is selected.
    TRMLTerminalInit d(nullptr, fakeMachine({{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}}));
    d.Create();
    const std::pair<int, const char*> edits[] = {
        {103, "0"}, {107, "AT"}, {102, "AT&FE0S0=2&S0&D0"}, {104, "ATX3DT"}, {105, "ATH"}};
    for (const auto& [id, text] : edits) EXPECT_EQ(d.control<QLineEdit>(id)->text(), text) << id;
    EXPECT_EQ(d.control<QLineEdit>(107)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(listed(d), (std::vector<std::string>{"COM1", "COM2"}));
    EXPECT_EQ(d.control<QComboBox>(120)->currentText(), "COM1");
}

TEST_F(ModemDialog, ThePortSelectionOfTheStoredNumber) {
    struct Case {
        int stored;
        const char* selected;  // "" for none
        bool journaled;
    } cases[] = {
        {1, "COM1", false},                        // not "COM10"
        {10, "COM10", false}, {2, "COM2", false},  // held by another program, listed all the same
        {3, "", false},                            // gone from the machine
        {11, "", false},                           // a row, but never listed
        {0, "", true},                             // no row at all
        {17, "", true},
    };
    // A stored number selects only the entry with exactly that COM number. Numbers 3 and 11
    // quietly select nothing, while 0 and 17 also write the journal line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeIni("[COM]\nPortNumber=" + std::to_string(c.stored) + "\n");
        // Removing the log file before each dialog keeps a line from an earlier case out of this
        // case's check.
        std::filesystem::remove(path("xh_log.txt"));
        TRMLTerminalInit d(nullptr,
                           fakeMachine({{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}, {10, "/dev/ttyS9"}}, {2}));
        d.Create();
        EXPECT_EQ(listed(d), (std::vector<std::string>{"COM1", "COM2", "COM10"}));
        EXPECT_THAT(d.control<QComboBox>(120)->itemData(1, Qt::ToolTipRole).toString().toStdString(),
                    ::testing::HasSubstr("in use"));
        EXPECT_EQ(d.control<QComboBox>(120)->currentText().toStdString(), c.selected);
        EXPECT_EQ(journal().find("Can not select Command!!!") != std::string::npos, c.journaled);
        // OK keeps a number it could not show.
        d.control<QPushButton>(IDOK)->click();
        // OK writes the stored number back even when nothing was selected; & 0xFF leaves each
        // value used here unchanged.
        EXPECT_EQ(iniInt("COM", "PortNumber"), static_cast<uint32_t>(c.stored & 0xFF));
    }
}

TEST_F(ModemDialog, PortOneIsNotFoundInCom10) {
    writeIni("[COM]\nPortNumber=1\n");
    // Only COM10 exists, and a stored 1 must not match it by prefix.
    TRMLTerminalInit d(nullptr, fakeMachine({{10, "/dev/ttyS9"}}));
    d.Create();
    EXPECT_EQ(listed(d), std::vector<std::string>{"COM10"});
    EXPECT_EQ(d.control<QComboBox>(120)->currentIndex(), -1);
}

TEST_F(ModemDialog, OkWritesTheStringsCutTo49AndTheChosenPort) {
    writeIni("[COM]\nPortNumber=1\nPINString=AT+CPIN=1234\n");
    const std::string sixty(60, 'S');
    {
        TRMLTerminalInit d(nullptr, fakeMachine({{1, "/dev/ttyS0"}, {10, "/dev/ttyS9"}}));
        d.Create();
        EXPECT_EQ(d.control<QLineEdit>(107)->text(), "AT+CPIN=1234");
        // 60 characters go in, but only the first 49 are written.
        d.control<QLineEdit>(102)->setText(QString::fromStdString(sixty));
        d.control<QLineEdit>(103)->setText("0301111");
        // Index 1 is COM10, and modemSettings follows the selection before OK is pressed.
        d.control<QComboBox>(120)->setCurrentIndex(1);
        EXPECT_EQ(d.modemSettings().PortNumber, 10);
        d.control<QPushButton>(IDOK)->click();
    }
    EXPECT_EQ(iniString("COM", "InitString"), sixty.substr(0, 49));
    EXPECT_EQ(iniString("COM", "DialNumber"), "0301111");
    // Keys that were not edited keep the file's value or their default.
    EXPECT_EQ(iniString("COM", "PINString"), "AT+CPIN=1234");
    EXPECT_EQ(iniString("COM", "HangupString"), "ATH");
    EXPECT_EQ(iniInt("COM", "PortNumber"), 10u);
}

TEST_F(ModemDialog, CancelWritesNothingAndNoPortKeepsTheStoredOne) {
    writeIni("[COM]\nPortNumber=5\n");
    {
        TRMLTerminalInit d(nullptr, fakeMachine({{1, "/dev/ttyS0"}}));
        d.Create();
        d.control<QComboBox>(120)->setCurrentIndex(0);
        d.control<QLineEdit>(104)->setText("ATDP");
        d.control<QPushButton>(IDCANCEL)->click();
    }
    // Cancel leaves the file exactly as it was, so the ATDP typed before it is not written.
    EXPECT_EQ(ini(), "[COM]\nPortNumber=5\n");
    {
        // With no ports nothing is selected, so OK keeps the stored 5. It also writes the default
        // dial string, since the earlier ATDP was cancelled.
        TRMLTerminalInit d(nullptr, fakeMachine({}));
        d.Create();
        EXPECT_TRUE(listed(d).empty());
        d.control<QPushButton>(IDOK)->click();
    }
    EXPECT_EQ(iniInt("COM", "PortNumber"), 5u);
    EXPECT_EQ(iniString("COM", "DialString"), "ATX3DT");
}

}  // namespace
}  // namespace tavrel::test
