#pragma once
// The about box (dialog 22000) and the reader of the program's version block.

#include <cstdint>
#include <string>

#include "resources/Version.h"
#include "widgets/TavrelDialog.h"

namespace tavrel {

// Looks values up in a version block the way a version resource is queried:
// "\StringFileInfo\<language and code page as 8 hex digits>\<name>" of the
// block's first translation.
class TProjectRCVersion {
  public:
    // nullptr: a module without version information.
    explicit TProjectRCVersion(const VersionBlock* block = &ProgramVersionBlock());
    virtual ~TProjectRCVersion() = default;

    bool GetProductName(std::string& text) const { return query("ProductName", text); }
    bool GetProductVersion(std::string& text) const { return query("ProductVersion", text); }
    bool GetLegalCopyright(std::string& text) const { return query("LegalCopyright", text); }
    bool GetSpecialBuild(std::string& text) const { return query("SpecialBuild", text); }

    // The translation with the language in the high half; 0 without one.
    uint32_t translation() const { return translation_; }

  private:
    bool query(const char* name, std::string& text) const;
    // A query path against the block.
    bool lookUp(const std::string& path, std::string& text) const;

    const VersionBlock* block_ = nullptr;
    uint32_t translation_ = 0;
};

class TTestAboutDlg : public TavrelDialog {
    Q_OBJECT
  public:
    explicit TTestAboutDlg(QWidget* parent, const VersionBlock* block = &ProgramVersionBlock());

  protected:
    void SetupWindow() override;

  private:
    const VersionBlock* block_;
};

}  // namespace tavrel
