/*
 * Imports a dump file that the operator picks, writes the data files made from it into the data
 * directory and reports the result. The constructor adds a progress gauge outside the dialog
 * template. SetupWindow reads the file-type setting, zeroes the four fields, sets up the gauge and
 * binds the file button to CmFile, which does the whole import. The last imported image and its
 * layout are kept after the report. The ReadData engine passed in is not kept.
 */
#include "dialogs/MXR_Read.h"

#include <QLineEdit>
#include <QProgressBar>
#include <cstdio>

#include "comm/ReadData.h"
#include "datafiles/HexImport.h"
#include "monitor/Settings.h"
#include "resources/DataDialogs.h"
#include "resources/DialogTemplate.h"
#include "widgets/FilePicker.h"
#include "widgets/MessageBoxes.h"

namespace tavrel {

namespace {

constexpr int FileButton = 105, Gauge = 114;
constexpr QRect GaugePlace{24, 176, 216, 20};  // pixels
// The four edit fields that SetupWindow resets to "0".
constexpr int Fields[] = {101, 102, 103, 104};

// The second entry shows every file, also those without an extension.
constexpr const char* kFilter = "All Files (*.hex)|*.hex|MXRData Files (*.*)|*.*|";

}  // namespace

// The engine parameter is unnamed and stored nowhere.
MXR_Read::MXR_Read(QWidget* parent, ReadData& /*engine*/, std::string dataDirectory)
    : TavrelDialog(parent, UploadDialogResource()), dataDirectory_(std::move(dataDirectory)) {
    // Not in the template: placed in pixels, below the group box.
    auto* gauge = new QProgressBar(this);
    setControlId(gauge, Gauge);
    gauge->setOrientation(Qt::Horizontal);
    gauge->setGeometry(GaugePlace);
}

void MXR_Read::SetupWindow() {
    ReadComSettings();
    ClearFields();
    if (auto* gauge = control<QProgressBar>(Gauge)) {
        setUpGauge(gauge);
        gauge->setFormat(QStringLiteral("%p%"));
        gauge->setTextVisible(true);
    }
    onCommand(FileButton, [this] { CmFile(); });
}

void MXR_Read::ReadComSettings() {
    // Of the section only the file types are used here.
    FileType = static_cast<uint8_t>(TavrelIniSection("COM").getInt("FileType", 15));
}

void MXR_Read::ClearFields() {
    for (int id : Fields)
        if (auto* edit = control<QLineEdit>(id)) edit->setText(QStringLiteral("0"));
}

void MXR_Read::CmFile() {
    const FileOpenResult choice = PickOpenFile(this, kFilter, true);
    if (choice.chosen) {
        ImportedDump dump = ReadImportFile(choice.path);
        // With no image nothing is written and the dialog's state stays unchanged.
        if (!dump.image) {
            ShowMessageBox(this, "Can not open file", "WARNING", MessageButtons::Ok, MessageIcon::Warning);
            return;
        }
        FileWriteFailure failure;
        // The count of failures and the failure details both feed the report below.
        const uint8_t failed =
            WriteImportedFiles(*dump.image, dump.mxrLayout, FileType, dataDirectory_, &failure);
        // The fields and the gauge stay at 0: the operator learns here that the file went in.
        ImportReport report =
            ImportedText(OwnerOfDump(*dump.image), FileType, failed, DumpDirectories(*dump.image));
        if (failure.any()) report.text += " " + describeWriteFailure(failure, dataDirectory_);
        lastImage_ = std::move(dump.image);
        lastMxr_ = dump.mxrLayout;
        if (report.warning)
            ShowMessageBox(this, report.text, "WARNING", MessageButtons::Ok, MessageIcon::Warning);
        else
            ShowMessageBox(this, report.text, "Upload", MessageButtons::Ok, MessageIcon::Information);
        return;
    }
    // A cancel with error 0 shows nothing.
    if (choice.error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "GetOpenFileName returned Error #%ld", choice.error);
        ShowMessageBox(this, text, "WARNING", MessageButtons::Ok, MessageIcon::Critical);
    }
}

}  // namespace tavrel
