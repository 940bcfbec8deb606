#pragma once
// Where the program writes a file, a final symbolic link is not followed: in a
// directory others can write, a link would let them choose which file we
// overwrite. Links higher up (a data directory moved to another disk) work.
// Each refused path is reported once until a write to it succeeds again.

#include <string>

namespace tavrel {

using LinkRefusalReporter = void (*)(const std::string& path);
// The error journal installs itself here; nullptr reports nothing. Returns the one before.
LinkRefusalReporter setLinkRefusalReporter(LinkRefusalReporter reporter);
// Reports a refused write of path unless it was reported since its last good write.
void reportLinkRefusal(const std::string& path);
// A good write of path: its next refusal is reported again.
void clearLinkRefusal(const std::string& path);

// True when the last component of path is a symbolic link (lstat).
bool isSymbolicLink(const std::string& path);

}  // namespace tavrel
