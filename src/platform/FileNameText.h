#pragma once
// File names (the file system's bytes, UTF-8) inside the program's texts, which
// are Latin-1 like the records (status lines, site logs, message boxes).

#include <string>
#include <string_view>

namespace tavrel {

// The name as such a text writes it: a character beyond Latin-1 becomes "?";
// a name that is not UTF-8 is taken byte for byte.
std::string FileNameText(std::string_view name);

}  // namespace tavrel
