/*
 * Builds the failed-write message: the first failed file, relative to the base directory where
 * possible, the count of the others, and the errno text.
 */
#include "datafiles/WriteFailure.h"

#include <cstring>
#include <filesystem>

#include "platform/FileNameText.h"

namespace tavrel {

std::string describeWriteFailure(const FileWriteFailure& failure, const std::string& baseDirectory) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string shown = failure.path;
    const fs::path base = fs::absolute(baseDirectory.empty() ? fs::path(".") : fs::path(baseDirectory), ec);
    if (!ec) {
        const fs::path file = fs::absolute(failure.path, ec).lexically_normal();
        const fs::path relative = file.lexically_relative(base.lexically_normal());
        // A file outside the base, such as /tmp/a.txt under base /data, yields a path that starts
        // with .. and is shown whole, as is any path when either absolute() call fails.
        if (!ec && !relative.empty() && *relative.begin() != "..") shown = relative.string();
    }
    std::string text = "Can not write " + FileNameText(shown);
    if (failure.files == 2) text += " and 1 other file";
    if (failure.files > 2) text += " and " + std::to_string(failure.files - 1) + " other files";
    text += ": ";
    text += failure.error != 0 ? std::strerror(failure.error) : "not completely written";
    return text + "!!!";
}

}  // namespace tavrel
