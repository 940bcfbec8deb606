#pragma once
// Replaces a file whole: temporary file in the same directory, fsync, rename,
// fsync of the directory; what earlier writes of the file left when they were
// killed before their rename goes first. On any failure the old file stays as it was. A path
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

// What of an existing file's mode a replacement keeps: never the set-user-ID,
// set-group-ID or sticky bit, nor write access for everyone, which someone who
// planted the file may have given it.
inline constexpr unsigned KeptModeBits = 0775;

struct AtomicWriteOptions {
    unsigned mode = 0644;   // 0600 for files that hold secrets
    // Keeps an existing file's mode, except for an owner-only mode: files that hold
    // secrets are that mode after every save, whatever they were.
    bool keepModeOfExisting = true;
    // What of the kept mode stays: 0755 for a file the program builds on, which no one
    // else may write after it was replaced.
    unsigned keptModeBits = KeptModeBits;
    // false: the caller makes the rename durable itself with syncDirectoryEntries, once for
    // several files written into the same directory.
    bool syncDirectory = true;
};

// True on success; errnoOut receives the cause of a failure.
bool atomicWriteFile(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options = {},
                     int* errnoOut = nullptr);

// Temporaries of whole-file writes, for writers of their own (the site table):
// a new file beside path, named "<name>.tmp" and six letters or digits by the
// program's pattern, mode 0600, held (flock) for as long as the descriptor is
// open. Keep it open until after the rename, so that no other instance takes it
// for stale. -1 with errno; temporary receives its path.
int createTemporaryBeside(const std::string& path, std::string& temporary);
// Removes the temporaries that writes of path killed before their rename left:
// regular files of the effective user with no second name, named by the
// program's pattern, that no running write holds; nothing else. atomicWriteFile
// does it before every write. The number removed.
size_t removeStaleTemporaries(const std::string& path);

// fsync of a directory, so that renames into it survive a crash. True on success.
bool syncDirectoryEntries(const std::string& directory);

// Test hook: after this many bytes the write fails (negative: never). Resets after one failure.
void setAtomicWriteFailureAfter(long long bytes);
// Test hook: runs with the temporary's path once it is written, before the rename (empty: none).
void setAtomicWriteBeforeRename(std::function<void(const std::string& temporary)> hook);

// Joins directory and name with one "/" ("" directory gives the name).
std::string joinPath(const std::string& directory, const std::string& name);
// Creates one directory level; true when it exists afterwards.
bool makeDirectory(const std::string& path, unsigned mode = 0755);
bool fileExists(const std::string& path);

}  // namespace tavrel
