#include "dialogs/MXR_Read.h"

#include <QLineEdit>
#include <QProgressBar>
#include <cstdio>

#include "comm/ReadData.h"
#include "datafiles/HexImport.h"
#include "monitor/Settings.h"
#include "monitor/ui/FilePicker.h"
#include "monitor/ui/MessageBoxes.h"
#include "resources/DataDialogs.h"

namespace tavrel {

namespace {

constexpr int FileButton = 105, Gauge = 114;
constexpr int Fields[] = {101, 102, 103, 104};

// The second entry shows every file, also those without an extension.
constexpr const char* kFilter = "All Files (*.hex)|*.hex|MXRData Files (*.*)|*.*|";

}  // namespace

MXR_Read::MXR_Read(QWidget* parent, ReadData& /*engine*/, std::string dataDirectory)
    : TavrelDialog(parent, UploadDialogResource()), dataDirectory_(std::move(dataDirectory)) {}

void MXR_Read::SetupWindow() {
    ReadComSettings();
    ClearFields();
    if (auto* gauge = control<QProgressBar>(Gauge)) {
        gauge->setRange(0, 100);
        gauge->setValue(0);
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
        if (!dump.image) {
            ShowMessageBox(this, "Can not open file", "WARNING", MessageButtons::Ok, MessageIcon::Warning);
            return;
        }
        FileWriteFailure failure;
        if (WriteImportedFiles(*dump.image, dump.mxrLayout, FileType, dataDirectory_, &failure) != 0)
            ShowMessageBox(this, describeWriteFailure(failure, dataDirectory_), "WARNING", MessageButtons::Ok,
                           MessageIcon::Warning);
        lastImage_ = std::move(dump.image);
        lastMxr_ = dump.mxrLayout;
        return;
    }
    if (choice.error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "GetOpenFileName returned Error #%ld", choice.error);
        ShowMessageBox(this, text, "WARNING", MessageButtons::Ok, MessageIcon::Critical);
    }
}

}  // namespace tavrel
