#pragma once
// Replaces a file whole: temporary file in the same directory, fsync, rename,
// fsync of the directory. On any failure the old file stays as it was. A path
// whose last component is a symbolic link is not written (ELOOP, reported
// through LinkRefusal.h), nor one where a FIFO, device (EINVAL) or directory
// (EISDIR) stands. A second hard link keeps the old bytes under its name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/RegularFile.h"  // readWholeFile, beside the writer

namespace tavrel {

struct AtomicWriteOptions {
    unsigned mode = 0644;   // 0600 for files that hold secrets
    // Keeps an existing file's mode, except for an owner-only mode: files that hold
    // secrets are that mode after every save, whatever they were.
    bool keepModeOfExisting = true;
    // false: the caller makes the rename durable itself with syncDirectoryEntries, once for
    // several files written into the same directory.
    bool syncDirectory = true;
};

// True on success; errnoOut receives the cause of a failure.
bool atomicWriteFile(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options = {},
                     int* errnoOut = nullptr);

// Removes the temporary files that atomicWriteFile leaves for path when it is
// killed before its rename: regular files of this user named exactly as it
// names them, nothing else. The number removed.
size_t removeStaleTemporaries(const std::string& path);

// fsync of a directory, so that renames into it survive a crash. True on success.
bool syncDirectoryEntries(const std::string& directory);

// Test hook: after this many bytes the write fails (negative: never). Resets after one failure.
void setAtomicWriteFailureAfter(long long bytes);

// Joins directory and name with one "/" ("" directory gives the name).
std::string joinPath(const std::string& directory, const std::string& name);
// Creates one directory level; true when it exists afterwards.
bool makeDirectory(const std::string& path, unsigned mode = 0755);
bool fileExists(const std::string& path);

}  // namespace tavrel
