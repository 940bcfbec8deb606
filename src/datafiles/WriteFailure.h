#pragma once
// Which file a writer call could not write, and why: what the operator is told
// instead of a read or an import that went well.

#include <string>

namespace tavrel {

struct FileWriteFailure {
    std::string path;    // the first file (or the directory it needed) not written
    int error = 0;       // its errno, 0 when unknown
    unsigned files = 0;  // how many were not written

    void note(const std::string& file, int errnoValue) {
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
