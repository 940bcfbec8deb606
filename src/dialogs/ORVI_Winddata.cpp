/*
 * Shows a logger's live readings. SetupWindow starts the service login, and EvConnectionEvent
 * follows it to an anemometer-type request, whose answer starts the cycle. Each accepted cycle
 * answer fills its fields and posts its own command again, so the eight requests keep circulating
 * in a fixed order. anemometerTypes_, set from the type answer, decides for every windspeed answer
 * which channels are formatted as digital.
 */
#include "dialogs/ORVI_Winddata.h"

#include <QLineEdit>
#include <algorithm>

#include "comm/DeviceCommand.h"
#include "dialogs/ActualDataRules.h"
#include "resources/ServiceDialogs.h"

namespace tavrel {

namespace DC = DeviceCommand;

namespace {

constexpr int StatusEdit = 102;
constexpr const char* NotAvailable = "n.a.";

constexpr THelpContext HelpContexts[] = {
    {11573, 0, 110}, {11574, 0, 111}, {11575, 0, 112}, {11576, 0, 113}, {148, 0, 114},   {149, 0, 115},
    {147, 0, 116},   {165, 0, 117},   {11577, 0, 118}, {11578, 0, 119}, {11579, 0, 120}, {11580, 0, 121},
    {150, 0, 122},   {152, 0, 123},   {153, 0, 124},   {166, 0, 125},   {175, 0, 160},   {173, 0, 161},
    {172, 0, 162},   {174, 0, 163},   {11586, 0, 105}, {11590, 0, 106}, {167, 0, 101},   {11587, 0, 102},
    {11588, 0, 103}, {11589, 0, 104}, {11513, 0, 1},   {11514, 0, 2},
};

// Big-endian, high byte first: the bytes {0x01, 0x2C} give 300.
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

// Built once; startCycle posts in this order, and EvConnectionEvent uses the same list to tell
// cycle answers from others.
const std::array<uint32_t, 8>& ORVI_Winddata::CycleCommands() {
    static const std::array<uint32_t, 8> commands = {
        DC::GetWindspeed,      DC::GetWinddirection, DC::GetTemperature, DC::GetPressure,
        DC::GetBatteryVoltage, DC::GetResetStatus,   DC::GetFrequency,   DC::GetActualTime,
    };
    return commands;
}

ORVI_Winddata::ORVI_Winddata(QWidget* parent, ReadData& engine, ConnectionEventSink* view)
    : DeviceDialog(parent, engine, ActualDataDialogResource(), view) {
    setStatusControl(StatusEdit);
}

void ORVI_Winddata::SetupWindow() {
    registerHelpContexts(HelpContexts);
    DeviceDialog::SetupWindow();
    if (!StartServiceLogin()) ShowNotPosted();
}

void ORVI_Winddata::setText(int id, const std::string& text) {
    if (auto* edit = control<QLineEdit>(id)) edit->setText(QString::fromLatin1(text.c_str()));
}

// Only the first job becomes the expected one; each later answer moves it on through
// advanceExpectedJob. A failed post stops the loop, and requests already posted stay queued.
void ORVI_Winddata::startCycle() {
    bool first = true;
    for (uint32_t command : CycleCommands()) {
        JobNumber job = 0;
        if (!PostJob(command, {}, &job)) {
            ShowNotPosted();
            return;
        }
        if (first) setExpectedJob(job);
        first = false;
    }
}

void ORVI_Winddata::EvConnectionEvent(uint32_t code, JobNumber jobNumber) {
    // A failed login step whose answer was accepted is shown as not posted; any other failure is
    // shown as the answer's failure.
    if (code == DC::LoginUserID || code == DC::LoginPassword) {
        Answer a;
        const LoginStep step = OnLoginAnswer(code, jobNumber, &a);
        if (step == LoginStep::Failed)
            a.accepted() ? ShowNotPosted() : ShowFailure(a);
        else
            ShowDeviceStatus(a.status);
        if (step == LoginStep::LoggedIn) {
            // Once logged in, the anemometer type is asked for with four zero bytes; its answer
            // starts the cycle.
            const uint8_t zeros[4] = {};
            if (!PostExpected(DC::GetAnemometerType, zeros)) ShowNotPosted();
        }
        return;
    }

    // The answer is fetched before the code is checked, so answers to commands outside the cycle
    // are taken and dropped.
    const Answer a = FetchAnswer(jobNumber);
    const auto& cycle = CycleCommands();
    const bool inCycle = std::find(cycle.begin(), cycle.end(), code) != cycle.end();
    if (code != DC::GetAnemometerType && !inCycle) return;
    if (!a.accepted() || !a.dataValid) {
        // The awaited number stays, so the rest of the cycle dies out within one pass.
        ShowFailure(a);
        return;
    }
    ShowDeviceStatus(a.status);
    if (code == DC::GetAnemometerType) {
        anemometerTypes_ = a.data[0];
        startCycle();
        return;
    }
    show(code, a.data.data());
    // The command goes back to the end of the queue, keeping all eight in flight; the keep-alive
    // goes out once per pass, with the windspeed answer.
    advanceExpectedJob();
    if (code == DC::GetWindspeed) SendKeepAlive();
    if (!PostJob(code)) ShowNotPosted();
}

void ORVI_Winddata::show(uint32_t code, const uint8_t* d) {
    switch (code) {
        // Two sets of three words: bytes 0–5 fill fields 110–112 and bytes 8–13 fill fields
        // 114–116. For i = 2 these are bytes 4–5 and 12–13. Field 113 and field 117 always read
        // n.a.
        case DC::GetWindspeed:
            for (unsigned i = 0; i < 3; ++i) {
                const bool digital = DigitalAnemometer(anemometerTypes_, i);
                setText(110 + static_cast<int>(i), FormatWindspeed(be16(d + 2 * i), digital));
                setText(114 + static_cast<int>(i), FormatWindspeed(be16(d + 8 + 2 * i), digital));
            }
            setText(113, NotAvailable);
            setText(117, NotAvailable);
            break;
        // Only bytes 0, 1, 4 and 5 are shown; the other four direction fields read n.a.
        case DC::GetWinddirection:
            setText(118, FormatWinddirection(d[0]));
            setText(119, FormatWinddirection(d[1]));
            setText(122, FormatWinddirection(d[4]));
            setText(123, FormatWinddirection(d[5]));
            for (int id : {120, 121, 124, 125}) setText(id, NotAvailable);
            break;
        case DC::GetTemperature:
            setText(160, FormatTemperature(d[0]));
            setText(161, FormatTemperature(d[1]));
            break;
        case DC::GetPressure:
            setText(162, FormatPressure(d[0]));
            setText(163, FormatPressure(d[1]));
            break;
        case DC::GetBatteryVoltage:
            setText(105, FormatInternalBattery(d[0]));
            setText(106, FormatExternalBattery(d[1]));
            break;
        case DC::GetResetStatus:
            setText(103, FormatResetStatus(d));
            break;
        case DC::GetFrequency:
            setText(101, FormatFrequency(d));
            break;
        case DC::GetActualTime:
            setText(104, FormatActualTime(d));
            break;
        default:
            break;
    }
}

}  // namespace tavrel
