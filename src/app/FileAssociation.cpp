/*
 * Installs and removes the .tvd document type under a per-user data directory. RegisterFileTypes
 * writes six files there (PNG icons rendered from resources, the desktop entry and the
 * shared-mime-info package), each through writeFile, then starts update-mime-database on the mime
 * directory; UnregisterFileTypes unlinks the paths FileAssociationFiles lists. Both do nothing
 * when the data home is empty.
 */
#include "app/FileAssociation.h"

#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "resources/Bitmaps.h"

namespace tavrel {

namespace {

const char* const MimePackage = "mime/packages/tavrel.xml";
const char* const DesktopEntry = "applications/tavrel.desktop";
const char* const ProgramIcon16 = "icons/hicolor/16x16/apps/tavrel.png";
const char* const ProgramIcon32 = "icons/hicolor/32x32/apps/tavrel.png";
const char* const DocumentIcon16 = "icons/hicolor/16x16/mimetypes/application-x-tavrel-document.png";
const char* const DocumentIcon32 = "icons/hicolor/32x32/mimetypes/application-x-tavrel-document.png";

// The icon name equals the document icon files' base name, and the glob ties every *.tvd file to
// TavrelDocumentMimeType.
std::string mimePackageText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(TavrelDocumentMimeType) +
           "\">\n"
           "    <icon name=\"application-x-tavrel-document\"/>\n"
           "    <glob pattern=\"*.tvd\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// The program's entry gives it its icon; it offers no command to open
// documents and stays out of the menus.
std::string desktopEntryText(const std::string& programPath) {
    // Icon=tavrel names the program icon files written beside the entry.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavrel\n"
           "Exec=" +
           DesktopExecValue(programPath) +
           "\n"
           "Icon=tavrel\n"
           "NoDisplay=true\n";
}

std::string pngBytes(int iconId, int size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    resourceIconImage(iconId, size).save(&buffer, "PNG");
    return bytes.toStdString();
}

void writeFile(const std::string& dataHome, const std::string& relative, const std::string& bytes) {
    const std::string path = joinPath(dataHome, relative);
    // mkpath creates every missing directory above the file, as a fresh data home may lack
    // icons/hicolor/16x16/apps.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    atomicWriteFile(path, bytes);
}

void updateMimeDatabase(const FileAssociationPlace& place) {
    if (!place.updateDatabase) return;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // Without the tool on PATH the package stays written but the database is not rebuilt.
    if (tool.isEmpty()) return;
    // Started without a shell and not waited for; its result does not matter.
    QProcess process;
    process.setProgram(tool);
    process.setArguments({QString::fromStdString(joinPath(place.dataHome, "mime"))});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.startDetached();
}

}  // namespace

std::string DefaultDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only absolute values count: a relative XDG_DATA_HOME falls back to HOME, and HOME=/home/u
    // gives /home/u/.local/share.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return joinPath(home, ".local/share");
    return {};
}

std::string ProgramFilePath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read the path is empty, and the desktop entry then gets Exec="" as
    // its value.
    return ec ? std::string() : exe.string();
}

FileAssociationPlace DefaultFileAssociationPlace() {
    FileAssociationPlace place;
    place.dataHome = DefaultDataHome();
    place.programPath = ProgramFilePath();
    return place;
}

std::vector<std::string> FileAssociationFiles() {
    return {MimePackage, DesktopEntry, ProgramIcon16, ProgramIcon32, DocumentIcon16, DocumentIcon32};
}

std::string DesktopExecValue(const std::string& programPath) {
    // Quoted as the desktop entry format wants it, then escaped as a string value.
    std::string quoted = "\"";
    for (const char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    std::string value;
    // Second pass: backslashes are doubled and newline, tab and carriage return become escapes, so
    // that example is stored as "/opt/a\\$b%%c".
    for (const char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

void RegisterFileTypes(const FileAssociationPlace& place) {
    if (place.dataHome.empty()) return;
    // Icons are written before the entry and package that name them, and the database is updated
    // only after all six files.
    writeFile(place.dataHome, ProgramIcon16, pngBytes(ProgramIconId, 16));
    writeFile(place.dataHome, ProgramIcon32, pngBytes(ProgramIconId, 32));
    writeFile(place.dataHome, DocumentIcon16, pngBytes(DocumentIconId, 16));
    writeFile(place.dataHome, DocumentIcon32, pngBytes(DocumentIconId, 32));
    writeFile(place.dataHome, DesktopEntry, desktopEntryText(place.programPath));
    writeFile(place.dataHome, MimePackage, mimePackageText());
    updateMimeDatabase(place);
}

void UnregisterFileTypes(const FileAssociationPlace& place) {
    if (place.dataHome.empty()) return;
    for (const std::string& relative : FileAssociationFiles()) {
        ::unlink(joinPath(place.dataHome, relative).c_str());
    }
    updateMimeDatabase(place);
}

}  // namespace tavrel
