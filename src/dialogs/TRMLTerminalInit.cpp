/*
 * Modem Properties dialog: five modem strings and the port number, all kept in section "COM". The
 * port combo is filled from ListComPorts through the injected probe before the base reads the file
 * and shows the settings. The Edits table binds each line edit to its ModemSettings member, INI
 * key and fallback, so one loop reads, shows, takes back and writes all five. Choosing a port
 * reruns ControlsToSettings, so the edits' texts are taken at that moment too.
 */
#include "dialogs/TRMLTerminalInit.h"

#include <QComboBox>
#include <QLineEdit>

#include "monitor/Settings.h"
#include "platform/XH.h"
#include "resources/HelpTopics.h"
#include "resources/SetupDialogs.h"
#include "widgets/RecordText.h"

namespace tavrel {

namespace {

constexpr OptionRow ComPorts[] = {
    {"COM1", 1},   {"COM2", 2},   {"COM3", 3},   {"COM4", 4},   {"COM5", 5},   {"COM6", 6},
    {"COM7", 7},   {"COM8", 8},   {"COM9", 9},   {"COM10", 10}, {"COM11", 11}, {"COM12", 12},
    {"COM13", 13}, {"COM14", 14}, {"COM15", 15}, {"COM16", 16},
};

constexpr int PortList = 120;
constexpr int DialNumberEdit = 103, PinEdit = 107, InitEdit = 102, DialEdit = 104, HangupEdit = 105;
constexpr size_t TextBufferSize = ModemStringLength + 1;

constexpr THelpContext Help[] = {
    {11468, 0, PortList},     {11459, 0, DialNumberEdit},
    {176, 0, PinEdit},        {11461, 0, InitEdit},
    {11463, 0, DialEdit},     {11465, 0, HangupEdit},
    {OkButtonTopic, 0, IDOK}, {CancelButtonTopic, 0, IDCANCEL},
};

struct EditOf {
    int id;
    std::string ModemSettings::*text;
    const char* key;
    const char* fallback;
};
// The fallbacks equal ModemSettings' defaults, so a missing key and a fresh struct agree.
const EditOf Edits[] = {
    {DialNumberEdit, &ModemSettings::DialNumber, "DialNumber", "0"},
    {PinEdit, &ModemSettings::PINString, "PINString", "AT"},
    {InitEdit, &ModemSettings::InitString, "InitString", "AT&FE0S0=2&S0&D0"},
    {DialEdit, &ModemSettings::DialString, "DialString", "ATX3DT"},
    {HangupEdit, &ModemSettings::HangupString, "HangupString", "ATH"},
};

}  // namespace

std::span<const OptionRow> ComPortTable() {
    return ComPorts;
}

TRMLTerminalInit::TRMLTerminalInit(QWidget* parent, PortListProbe probe)
    : SettingsDialog(parent, ModemDialogResource()), probe_(std::move(probe)) {}

void TRMLTerminalInit::SetupWindow() {
    registerHelpContexts(Help);
    FillPortList();
    SettingsDialog::SetupWindow();  // ReadSettings, SettingsToControls
    if (auto* list = control<QComboBox>(PortList))
        connect(list, &QComboBox::currentIndexChanged, this, [this] { CbnSelChangePort(); });
}

void TRMLTerminalInit::FillPortList() {
    auto* list = control<QComboBox>(PortList);
    if (!list) return;
    // Signals are blocked so that clearing and refilling the combo emit no index changes, which
    // would otherwise rerun ControlsToSettings.
    const QSignalBlocker quiet(list);
    list->clear();
    list->setFocus();
    for (const ListedPort& port : ListComPorts(probe_)) {
        list->addItem(QString::fromStdString(port.name));
        const QString where = QString::fromStdString(port.path);
        // Each entry's tooltip gives the device path, marked when the probe reports the port as in
        // use.
        list->setItemData(list->count() - 1,
                          port.inUse ? where + QStringLiteral(" (in use by another program)") : where,
                          Qt::ToolTipRole);
    }
    // Nothing is chosen until SettingsToControls selects the stored port.
    list->setCurrentIndex(-1);
}

void TRMLTerminalInit::ReadSettings() {
    const IniSection com = TavrelIniSection("COM");
    for (const EditOf& edit : Edits)
        settings_.*edit.text = com.getString(edit.key, edit.fallback, TextBufferSize);
    settings_.PortNumber = static_cast<uint8_t>(com.getInt("PortNumber", 1));
}

void TRMLTerminalInit::SettingsToControls() {
    for (const EditOf& edit : Edits)
        if (auto* line = control<QLineEdit>(edit.id)) line->setText(latin1Text(settings_.*edit.text));

    auto* list = control<QComboBox>(PortList);
    if (!list) return;
    const QSignalBlocker quiet(list);
    size_t row = 0;
    // A PortNumber outside 1..16 leaves the combo empty and is logged. A port that is in the table
    // but not found on the machine makes findText return -1, which also clears the selection.
    if (FindValueIndex(settings_.PortNumber, std::size(ComPorts), ComPorts, row) != 1) {
        list->setCurrentIndex(-1);
        XH_LOG(0, 0, "Can not select Command!!!");
        return;
    }
    // By the whole text: "COM1" must not find "COM10".
    list->setCurrentIndex(list->findText(QString::fromLatin1(ComPorts[row].text), Qt::MatchExactly));
}

void TRMLTerminalInit::ControlsToSettings() {
    for (const EditOf& edit : Edits) {
        if (auto* line = control<QLineEdit>(edit.id)) {
            std::string text = latin1Bytes(line->text());
            // Longer texts are cut, so a 60-character init string keeps only its first 49
            // characters.
            if (text.size() > ModemStringLength) text.resize(ModemStringLength);
            settings_.*edit.text = std::move(text);
        }
    }
    auto* list = control<QComboBox>(PortList);
    // With no port chosen, or a name outside COM1..COM16, PortNumber keeps its previous value.
    if (!list || list->currentIndex() < 0) return;
    size_t row = 0;
    const std::string name = list->currentText().toStdString();
    if (FindTextIndex(name.c_str(), std::size(ComPorts), ComPorts, row) == 1)
        settings_.PortNumber = static_cast<uint8_t>(ComPorts[row].value);
}

std::vector<IniKeyValue> TRMLTerminalInit::SettingsKeys() const {
    std::vector<IniKeyValue> keys;
    for (const EditOf& edit : Edits) keys.push_back({edit.key, settings_.*edit.text});
    keys.push_back({"PortNumber", std::to_string(settings_.PortNumber)});
    return keys;
}

}  // namespace tavrel
