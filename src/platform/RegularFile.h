#pragma once
// Site logs and hex dumps are plain files in directories others may write to.
// Whatever else stands at such a path is left alone: a final symbolic link is
// not followed (it would let someone choose which file we read, append to or
// touch), and a FIFO or device is not opened (a FIFO without a peer blocks the
// open, and with it the window).

#include <cstdio>
#include <string>

namespace tavrel {

enum class FileKind { Missing, Regular, Link, Other };
// What the path itself names (lstat; Missing also when it cannot be looked at).
FileKind fileKindAt(const std::string& path);

// open(2) of path with flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...) and
// mode, only as a regular file. -1 with errno otherwise: ELOOP for a link,
// EISDIR for a directory, EINVAL for anything else that is not a regular file.
int openRegularFile(const std::string& path, int flags, unsigned mode = 0666);
// The same as a stdio stream for reading ("rb"); nullptr with errno.
std::FILE* openRegularFileForReading(const std::string& path);

}  // namespace tavrel
