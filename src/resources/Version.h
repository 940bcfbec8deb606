#pragma once
// The program's version block: fixed at build time, read by the about box
// through the same look-ups a version resource offers.

#include <cstdint>
#include <span>

namespace tavrel {

struct VersionString {
    const char* name;
    const char* value;
};

struct VersionBlock {
    // Numeric versions, most significant part first.
    uint16_t fileVersion[4];
    uint16_t productVersion[4];
    // The one translation; its string table is the only one in the block.
    bool hasTranslation;
    uint16_t language;
    uint16_t codePage;
    std::span<const VersionString> strings;
};

inline constexpr const char* ProductNameText = "Tavrel";
inline constexpr const char* ProductVersionText = "1.30";
inline constexpr const char* LegalCopyrightText = "Copyright (C) The Tavrel developers";

// The block of this program: product and file version "1.30", US English
// with code page 1252, no special build.
const VersionBlock& ProgramVersionBlock();

}  // namespace tavrel
