#pragma once
// The document type ".tvd" in the user's data directory: a shared-mime-info
// package for the type with the document icon, the program's desktop entry
// with the program icon, and the icons themselves. Written at every start,
// removed by the "unregister" option. Nothing outside the data directory is
// touched.

#include <string>
#include <vector>

namespace tavrel {

inline constexpr const char* TavrelDocumentMimeType = "application/x-tavrel-document";

struct FileAssociationPlace {
    std::string dataHome;     // $XDG_DATA_HOME or ~/.local/share
    std::string programPath;  // the program file
    // Runs update-mime-database on the package directory afterwards (when present).
    bool updateDatabase = true;
};

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; "" without either.
std::string DefaultDataHome();
// The path of the running program.
std::string ProgramFilePath();
FileAssociationPlace DefaultFileAssociationPlace();

// The files of the association, relative to the data home.
std::vector<std::string> FileAssociationFiles();
// The Exec value of a desktop entry that starts the program at that path.
std::string DesktopExecValue(const std::string& programPath);

// Results are not reported: a failure leaves the program running as before.
void RegisterFileTypes(const FileAssociationPlace& place);
// A missing file is no error.
void UnregisterFileTypes(const FileAssociationPlace& place);

}  // namespace tavrel
