#pragma once
// "Upload" (22014): imports logger memory images from hex dump files and
// writes the period data files of each. Every file is read into an image of
// the dialog's own, so a call the scheduler makes meanwhile cannot mix with
// it; the last good one is kept for the statistics the launcher builds.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datafiles/LoggerImage.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

class ReadData;

class MXR_Read : public TavrelDialog {
    Q_OBJECT
  public:
    // dataDirectory: where the data files go ("" the current directory). The
    // engine is the view's; the import never touches its image.
    MXR_Read(QWidget* parent, ReadData& engine, std::string dataDirectory = {});

    void CmFile();

    // At least one file was read while the dialog was open.
    bool fileRead() const { return lastImage_ != nullptr; }
    // The image of the last file read, and whether its title said it was dumped over the cable.
    const LoggerImage* lastImage() const { return lastImage_.get(); }
    bool lastImageMxrLayout() const { return lastMxr_; }
    uint8_t fileType() const { return FileType; }

  protected:
    void SetupWindow() override;

  private:
    void ReadComSettings();
    void ClearFields();

    std::string dataDirectory_;
    std::unique_ptr<LoggerImage> lastImage_;
    bool lastMxr_ = false;
    uint8_t FileType = 15;
};

}  // namespace tavrel
