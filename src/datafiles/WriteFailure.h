#pragma once
// Which file a writer call could not write, and why: what the operator is told
// instead of a read or an import that went well.

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel {

struct FileWriteFailure {
    std::string path;    // the first file (or the directory it needed) not written
    int error = 0;       // its errno, 0 when unknown
    unsigned files = 0;  // how many files or directories were not written
    std::vector<std::string> noted;

    // A directory that every file of a site needed counts once, not once per file.
    void note(const std::string& file, int errnoValue) {
        if (std::find(noted.begin(), noted.end(), file) != noted.end()) return;
        noted.push_back(file);
        if (files++ == 0) {
            path = file;
            error = errnoValue;
        }
    }
    bool any() const { return files > 0; }
};

// "Can not write <file>: <reason>!!!", the file relative to baseDirectory ("" the
// current directory) when it lies below it; the count of the others when there are.
std::string describeWriteFailure(const FileWriteFailure& failure, const std::string& baseDirectory);

}  // namespace tavrel
