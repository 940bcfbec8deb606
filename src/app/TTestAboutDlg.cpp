/*
 * Reads product strings from a VersionBlock through version-resource style paths and writes them
 * into the about box's labels. query builds the path from the block's translation, and lookUp
 * checks it against the block's own prefix before matching the name. SetupWindow lets the base
 * dialog make its controls first, then sets each label only when the control exists and its value
 * is found.
 */
#include "app/TTestAboutDlg.h"

#include <strings.h>

#include <QLabel>
#include <cstdio>

#include "resources/Dialogs.h"

namespace tavrel {

namespace {

constexpr int VersionControl = 22001;
constexpr int LegalControl = 22002;
constexpr int SpecialBuildControl = 22003;
constexpr int StaticTextLimit = 255;
constexpr int VersionWordLimit = 128;

}  // namespace

TProjectRCVersion::TProjectRCVersion(const VersionBlock* block) {
    // Without a translation the block is of no use.
    if (!block || !block->hasTranslation) return;
    block_ = block;
    // Language 0x0001 and code page 0x0002 give 0x00010002, which %08lx prints as "00010002".
    translation_ = (static_cast<uint32_t>(block->language) << 16) | block->codePage;
}

bool TProjectRCVersion::query(const char* name, std::string& text) const {
    if (!block_) return false;
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%08lx\\%s", static_cast<unsigned long>(translation_),
                  name);
    return lookUp(path, text);
}

bool TProjectRCVersion::lookUp(const std::string& path, std::string& text) const {
    char own[32];
    std::snprintf(
        own, sizeof own, "\\StringFileInfo\\%08lx\\",
        static_cast<unsigned long>((static_cast<uint32_t>(block_->language) << 16) | block_->codePage));
    const size_t prefix = std::char_traits<char>::length(own);
    // The prefix compares without case, so upper- or lower-case hex both match; a path that ends
    // at the prefix, with no name, fails.
    if (path.size() <= prefix || strncasecmp(path.c_str(), own, prefix) != 0) return false;
    const std::string name = path.substr(prefix);
    for (const VersionString& s : block_->strings) {
        // Names also compare without case, and the first string with a matching name wins.
        if (strcasecmp(s.name, name.c_str()) == 0) {
            text = s.value;
            return true;
        }
    }
    return false;
}

TTestAboutDlg::TTestAboutDlg(QWidget* parent, const VersionBlock* block)
    : TavrelDialog(parent, AboutDialogResource()), block_(block) {}

void TTestAboutDlg::SetupWindow() {
    TavrelDialog::SetupWindow();
    auto* version = control<QLabel>(VersionControl);
    auto* legal = control<QLabel>(LegalControl);
    auto* special = control<QLabel>(SpecialBuildControl);
    const TProjectRCVersion info(block_);
    std::string name, number, text;
    // Needs both the product name and version; the label's resource text, cut to 128 characters,
    // becomes the middle word of "<name> <word> <version>", and the whole is cut to 255.
    if (version && info.GetProductName(name) && info.GetProductVersion(number)) {
        const QString word = version->text().left(VersionWordLimit);
        version->setText(QStringLiteral("%1 %2 %3")
                             .arg(QString::fromStdString(name), word, QString::fromStdString(number))
                             .left(StaticTextLimit));
    }
    if (legal && info.GetLegalCopyright(text))
        legal->setText(QString::fromStdString(text).left(StaticTextLimit));
    if (special && info.GetSpecialBuild(text))
        special->setText(QString::fromStdString(text).left(StaticTextLimit));
}

}  // namespace tavrel
