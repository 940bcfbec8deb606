#pragma once
// The one way the program opens a file (but the serial devices, PosixSerial.h,
// and the whole-file replacement, AtomicFile.h). Files lie in directories others
// may write to, and whatever else stands at such a path is left alone:
// - only a regular file is opened: a FIFO without a peer would block the open,
//   and with it the window, for good; a device would be read without end (and
//   /dev/zero reads as a firmware image with a good CRC); a directory is no file.
//   The open itself never blocks (O_NONBLOCK, cleared once the file is known to be
//   regular), and a device is looked at before it is opened at all, since opening
//   a serial port raises its lines.
// - where it writes, a final symbolic link is never followed (it would let someone
//   choose which file we write), and a file with more than one hard link is not
//   written either: its other names would change with it. Links higher up the
//   path (a data directory moved to another disk) work.
// - where it reads, each caller says whether a final symbolic link is followed:
//   FinalLink::Followed only where the operator chose the file or it is the
//   operator's own settings (a firmware image picked in a file dialog, a hex dump
//   to import, a file dropped on the text view, "Tavrel.ini", often a link to a
//   kept copy): someone who can put a link there can put the file itself there
//   just as well, and nothing read is written back through another's link (the
//   settings are written through the user's own link only, Ini.h). Files the program names itself
//   in shared data directories (site logs, hex dumps, the table) are read only as
//   what stands there: NotFollowed, so that a planted link cannot have the
//   program show or take in a file of the user's that someone else cannot read.
//   A followed path is resolved once into a descriptor that opens nothing, and
//   the file it names is opened through that descriptor: a link swapped in the
//   meantime never gets a device or a FIFO opened.
// Refusals come back as -1 or false with errno: ELOOP for a final link not
// followed, EISDIR for a directory, EMLINK for a file with other hard links
// (writes only), EINVAL for anything else that is not a regular file.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tavrel {

enum class FileKind { Missing, Regular, Link, Other };
// What the path itself names (lstat; Missing also when it cannot be looked at).
FileKind fileKindAt(const std::string& path);

enum class FinalLink { NotFollowed, Followed };

// open(2) of path with flags (O_RDONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC, ...)
// and mode, only as a regular file; the descriptor is blocking and close-on-exec.
// With write access the link is never followed, whatever `link` says, and O_TRUNC
// takes effect only once the file has passed, so a refused file keeps its bytes.
int openRegularFile(const std::string& path, int flags, unsigned mode = 0666,
                    FinalLink link = FinalLink::NotFollowed);
// The same as a stdio stream for reading ("rb"); nullptr with errno.
std::FILE* openRegularFileForReading(const std::string& path, FinalLink link = FinalLink::NotFollowed);
// Whether the file opens for reading (opened and closed again).
bool canReadRegularFile(const std::string& path, FinalLink link);

// The file's bytes from its start, at most `limit` of them (a firmware image is
// read as far as an image goes, however long the file). False with errno when it
// cannot be opened or read; out is empty then.
bool readWholeFile(const std::string& path, std::string& out, FinalLink link = FinalLink::NotFollowed,
                   size_t limit = std::numeric_limits<size_t>::max());
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out,
                   FinalLink link = FinalLink::NotFollowed,
                   size_t limit = std::numeric_limits<size_t>::max());

// The whole file when it holds at most `limit` bytes; a larger one is refused unread
// (EFBIG), judged on what was opened, and one growing meanwhile is not read past it.
bool readWholeFileWithin(const std::string& path, std::string& out, FinalLink link, size_t limit);

// For appending (site logs): write-only, O_APPEND, created with mode when missing.
int openRegularFileForAppend(const std::string& path, unsigned mode = 0666);

enum class Creation {
    New,       // only when nothing is at the path (O_EXCL)
    Truncate,  // a new file, or the regular file there emptied
};
// For writing from the start: write-only, created with mode.
int createRegularFile(const std::string& path, unsigned mode, Creation creation);

// Whose a file is, judged on what was opened (fstat), never on its name or place:
// Own when its owner is the effective user or root and neither its group nor
// anyone else may write it. Only such a file is taken where others could have put
// it and the program keeps secrets in it or takes what it does from it.
enum class Ownership : uint8_t { Own, AnotherUser, GroupWritable, WorldWritable };
Ownership ownershipOf(const struct stat& st);

// Test hook: runs between the look at a path whose final link is followed and its
// open (empty: none), so that a test can swap the link in between.
void setFollowedOpenHook(std::function<void(const std::string& path)> hook);

}  // namespace tavrel
