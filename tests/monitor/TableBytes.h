#pragma once
// The site table's files and image as bytes, for the tests that look at what
// reached the disk.

#include <fstream>
#include <string>

#include "monitor/SiteTable.h"
#include "platform/RegularFile.h"

namespace tavrel::test {

using Bytes = std::string;

inline Bytes readBytes(const std::string& path) {
    Bytes s;
    readWholeFile(path, s);
    return s;
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Header and records as the table holds them.
inline Bytes imageOf(const SiteTable& t) {
    return Bytes(reinterpret_cast<const char*>(t.image()), t.imageSize());
}

}  // namespace tavrel::test
