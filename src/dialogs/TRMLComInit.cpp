/*
 * Two settings dialogs for the PC's serial port. COM Properties edits the line format in section
 * "COM" and opens Extended COM Properties, which edits the FIFO switch and two trigger levels in
 * section "Terminal". Both follow the SettingsDialog cycle: SetupWindow prepares the controls, the
 * base reads the file and shows the values, control changes or OK take them back, and OK writes
 * the keys. The line-format dialog is table-driven: each row of Lists binds a combo to its option
 * table, a ComLineSettings member, an INI key and a log word, so one loop serves filling, showing,
 * reading back and writing.
 */
#include "dialogs/TRMLComInit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTabBar>

#include "comm/V24.h"
#include "monitor/Settings.h"
#include "platform/XH.h"
#include "resources/HelpTopics.h"
#include "resources/SetupDialogs.h"
#include "widgets/OptionCombo.h"

namespace tavrel {

namespace {

// Each row pairs the shown text with the serial layer's index, and list order differs from index
// order. For example, Parities shows "None" third yet stores 0.
constexpr OptionRow Baudrates[] = {{"110", 0},   {"300", 1},    {"1200", 2},   {"2400", 3},
                                   {"4800", 4},  {"9600", 5},   {"19200", 6},  {"38400", 7},
                                   {"57600", 8}, {"115200", 9}, {"230400", 10}};
constexpr OptionRow Databits[] = {{"5", 1}, {"6", 2}, {"7", 3}, {"8", 4}};
constexpr OptionRow Parities[] = {{"Even", 1}, {"Odd", 2}, {"None", 0}, {"Marc", 3}, {"Space", 4}};
constexpr OptionRow Stopbits[] = {{"1", 0}, {"1,5", 1}, {"2", 2}};
constexpr OptionRow Protocols[] = {{"XON/XOFF", 1}, {"Hardware", 2}, {"Both", 3}, {"None", 0}};

constexpr int BaudList = 111, DataList = 101, ParityList = 102, StopList = 103, FlowList = 104;
constexpr int TabControlId = 105;
constexpr int ExtendedButton = 109, RestoreButton = 9, AssumeButton = 106;
constexpr uint16_t ComComponent = 103;

constexpr THelpContext ComHelp[] = {
    {11430, 0, BaudList},     {11436, 0, DataList},
    {2, 0, ParityList},       {11438, 0, StopList},
    {11434, 0, FlowList},     {11441, 0, RestoreButton},
    {11440, 0, AssumeButton}, {11439, 0, ExtendedButton},
    {OkButtonTopic, 0, IDOK}, {CancelButtonTopic, 0, IDCANCEL},
};

constexpr int FifoCheck = 101, SendSlider = 102, ReceiveSlider = 103;
constexpr THelpContext FifoHelp[] = {{500, 0, FifoCheck}, {500, 0, SendSlider}, {500, 0, ReceiveSlider}};

// Binds one combo to its option table, the ComLineSettings member it edits (through a member
// pointer), its INI key and the word logged when the combo cannot be selected.
struct ListOf {
    int id;
    std::span<const OptionRow> table;
    int32_t ComLineSettings::*value;
    const char* key;
    const char* what;
};
const ListOf Lists[] = {
    {BaudList, Baudrates, &ComLineSettings::Baudrate, "Baudrate", "baudrate!!!"},
    {DataList, Databits, &ComLineSettings::Databits, "Databits", "databits!!!"},
    {ParityList, Parities, &ComLineSettings::Parity, "Parity", "parity!!!"},
    {StopList, Stopbits, &ComLineSettings::Stopbits, "Stopbits", "stopbits!!!"},
    {FlowList, Protocols, &ComLineSettings::Protocol, "Protocol", "protocol!!!"},
};

}  // namespace

std::span<const OptionRow> BaudrateTable() {
    return Baudrates;
}
std::span<const OptionRow> DatabitsTable() {
    return Databits;
}
std::span<const OptionRow> ParityTable() {
    return Parities;
}
std::span<const OptionRow> StopbitsTable() {
    return Stopbits;
}
std::span<const OptionRow> ProtocolTable() {
    return Protocols;
}

// ---- COM Properties ----------------------------------------------------------------

TRMLComInit::TRMLComInit(QWidget* parent) : SettingsDialog(parent, ComDialogResource()) {}

void TRMLComInit::SetupWindow() {
    registerHelpContexts(ComHelp);
    if (auto* tabs = control<QTabBar>(TabControlId)) tabs->addTab(QStringLiteral("Port Settings"));
    FillLists();
    SettingsDialog::SetupWindow();  // ReadSettings, SettingsToControls
    // The combos are connected only after the base has filled them, so setting the initial
    // selection does not run CbnSelChangeSetting.
    for (const ListOf& list : Lists) {
        if (auto* combo = control<QComboBox>(list.id))
            connect(combo, &QComboBox::currentIndexChanged, this, [this] { CbnSelChangeSetting(); });
    }
    onCommand(RestoreButton, [this] { CmRestoreDefaults(); });
    onCommand(AssumeButton, [this] { CmAssume(); });
    onCommand(ExtendedButton, [this] { CmExtended(); });
}

void TRMLComInit::FillLists() {
    for (const ListOf& list : Lists) {
        auto* combo = control<QComboBox>(list.id);
        if (!combo) continue;
        combo->clear();
        combo->setFocus();
        FillOptionCombo(combo, list.table);
    }
}

// The fallbacks match ComLineSettings' defaults. For example, a missing Baudrate key gives 5,
// shown as "9600".
void TRMLComInit::ReadSettings() {
    const IniSection com = TavrelIniSection("COM");
    settings_.PortNumber = static_cast<uint8_t>(com.getInt("PortNumber", 1));
    settings_.Baudrate = static_cast<int32_t>(com.getInt("Baudrate", 5));
    settings_.Databits = static_cast<int32_t>(com.getInt("Databits", 4));
    settings_.Parity = static_cast<int32_t>(com.getInt("Parity", 0));
    settings_.Stopbits = static_cast<int32_t>(com.getInt("Stopbits", 0));
    settings_.Protocol = static_cast<int32_t>(com.getInt("Protocol", 0));
}

void TRMLComInit::SettingsToControls() {
    for (const ListOf& list : Lists) {
        auto* combo = control<QComboBox>(list.id);
        // The value is cast to unsigned before the lookup. A negative stored value becomes huge,
        // matches no row and is only logged.
        const auto value = static_cast<uint32_t>(settings_.*list.value);
        size_t row = 0;
        // A FindValueIndex result of 1 is taken as found. The row it yields is not used here.
        if (FindValueIndex(value, list.table.size(), list.table.data(), row) == 1) {
            SelectOptionValue(combo, list.table, value, ComComponent, list.what);
        } else {
            // The list keeps what it showed; only the journal hears of it.
            XH_LOG(ComComponent, 0, (std::string("Can not select ") + list.what).c_str());
        }
    }
}

void TRMLComInit::ControlsToSettings() {
    for (const ListOf& list : Lists) {
        // A combo with nothing selected leaves its member unchanged.
        if (auto value = SelectedOptionValue(control<QComboBox>(list.id), list.table))
            settings_.*list.value = static_cast<int32_t>(*value);
    }
}

// PortNumber is the modem dialog's to write.
std::vector<IniKeyValue> TRMLComInit::SettingsKeys() const {
    std::vector<IniKeyValue> keys;
    for (const ListOf& list : Lists) keys.push_back({list.key, std::to_string(settings_.*list.value)});
    return keys;
}

// PortNumber is left as it is. The other five settings return to ComLineSettings' defaults, and
// the combos are reselected to show them.
void TRMLComInit::CmRestoreDefaults() {
    const ComLineSettings defaults;
    settings_.Baudrate = defaults.Baudrate;
    settings_.Databits = defaults.Databits;
    settings_.Parity = defaults.Parity;
    settings_.Stopbits = defaults.Stopbits;
    settings_.Protocol = defaults.Protocol;
    SettingsToControls();
}

// Writes the current settings without closing the dialog and ignores WriteSettings' result.
void TRMLComInit::CmAssume() {
    WriteSettings();
}

// With a runner set, the FIFO dialog is created and handed to the runner instead of running
// modally. Its return value is dropped either way.
void TRMLComInit::CmExtended() {
    TRMLFifo fifo(parentWidget());
    if (nested_) {
        fifo.Create();
        nested_(fifo);
    } else {
        fifo.Execute();
    }
}

// A failed write keeps the dialog open. A failed timeout setup on the port is only logged with its
// result code, and the dialog still closes with IDOK.
void TRMLComInit::CmOk() {
    if (!WriteSettings()) return;
    if (const V24_Result r = V24_SetTimeouts(settings_.PortNumber); r != V24_OK)
        XH_LOG(ComComponent, r, "Unknown");
    CloseWindow(IDOK);
}

// ---- Extended COM Properties -------------------------------------------------------

TRMLFifo::TRMLFifo(QWidget* parent) : SettingsDialog(parent, FifoDialogResource()) {}

void TRMLFifo::SetupWindow() {
    registerHelpContexts(FifoHelp);
    // The ranges are set before the base fills the sliders. QSlider clamps any value outside 0..3,
    // so a stored 7 shows as 3 and is written back as 3.
    InitSliders();
    SettingsDialog::SetupWindow();  // ReadSettings, SettingsToControls
    if (auto* box = control<QCheckBox>(FifoCheck))
        connect(box, &QCheckBox::clicked, this, [this] { CmFifoToggle(); });
    onCommand(9, [this] { CmDefaults(); });
}

void TRMLFifo::InitSliders() {
    for (int id : {SendSlider, ReceiveSlider}) {
        auto* slider = control<QSlider>(id);
        if (!slider) continue;
        // Integer positions only, so a slider always rests on a tick.
        slider->setRange(0, 3);
        slider->setSingleStep(1);
        slider->setPageStep(1);
        slider->setTickInterval(1);
        slider->setTickPosition(QSlider::TicksBelow);
    }
}

void TRMLFifo::enableSliders(bool on) {
    for (int id : {SendSlider, ReceiveSlider})
        if (auto* slider = control<QSlider>(id)) slider->setEnabled(on);
}

// Missing keys give 0 for all three settings, so the FIFO counts as used and both sliders start at
// 0.
void TRMLFifo::ReadSettings() {
    const IniSection terminal = TavrelIniSection("Terminal");
    settings_.FifoStatus = static_cast<int32_t>(terminal.getInt("FifoStatus", 0));
    settings_.SendBuffer = static_cast<int32_t>(terminal.getInt("SendBuffer", 0));
    settings_.ReceiveBuffer = static_cast<int32_t>(terminal.getInt("ReceiveBuffer", 0));
}

void TRMLFifo::SettingsToControls() {
    if (auto* slider = control<QSlider>(SendSlider)) slider->setValue(settings_.SendBuffer);
    if (auto* slider = control<QSlider>(ReceiveSlider)) slider->setValue(settings_.ReceiveBuffer);
    // Only checks: nothing here unchecks the box or touches the sliders' state.
    if (settings_.FifoStatus == 0)
        if (auto* box = control<QCheckBox>(FifoCheck)) box->setChecked(true);
}

void TRMLFifo::ControlsToSettings() {
    // The FIFO switch is not read from the box here. FifoStatus changes only through CmFifoToggle
    // and CmDefaults.
    if (auto* slider = control<QSlider>(SendSlider)) settings_.SendBuffer = slider->value();
    if (auto* slider = control<QSlider>(ReceiveSlider)) settings_.ReceiveBuffer = slider->value();
}

std::vector<IniKeyValue> TRMLFifo::SettingsKeys() const {
    return {{"FifoStatus", std::to_string(settings_.FifoStatus)},
            {"SendBuffer", std::to_string(settings_.SendBuffer)},
            {"ReceiveBuffer", std::to_string(settings_.ReceiveBuffer)}};
}

// Flips the stored switch rather than reading the box. The sliders are enabled only while
// FifoStatus is 0, the state in which the FIFO is used.
void TRMLFifo::CmFifoToggle() {
    if (settings_.FifoStatus != 0) {
        settings_.FifoStatus = 0;
        enableSliders(true);
    } else {
        settings_.FifoStatus = 1;
        enableSliders(false);
    }
}

// Setting FifoStatus to 0 makes SettingsToControls check the box.
void TRMLFifo::CmDefaults() {
    settings_.SendBuffer = 2;
    settings_.ReceiveBuffer = 3;
    settings_.FifoStatus = 0;
    SettingsToControls();
}

}  // namespace tavrel
