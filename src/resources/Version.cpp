/*
 * Defines the program's version strings and version block as constants, and returns a reference to
 * that single static block.
 */
#include "resources/Version.h"

namespace tavrel {

namespace {

constexpr VersionString ProgramStrings[] = {
    {"CompanyName", "The Tavrel developers"},
    {"FileDescription", "Tavrel"},
    {"FileVersion", "1.30"},
    {"InternalName", "Tavrel"},
    {"LegalCopyright", LegalCopyrightText},
    {"OriginalFilename", "tavrel"},
    {"ProductName", ProductNameText},
    {"ProductVersion", ProductVersionText},
};

constexpr VersionBlock ProgramBlock = {
    {1, 0, 0, 0}, {1, 0, 0, 0}, true, 0x0409, 0x04E4, ProgramStrings,
};

}  // namespace

const VersionBlock& ProgramVersionBlock() {
    return ProgramBlock;
}

}  // namespace tavrel
