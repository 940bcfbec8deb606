#pragma once
// The command line: one option, "unregister", introduced by "-" or "/" in
// any case and in any leading part (so "-u", "/UNREG", a lone "-" or "/").
// Each argument is scanned on its own; "/" marks an option only at the
// start of an argument, since elsewhere it belongs to a path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

enum class CommandLineAction : uint8_t { RegisterFileTypes, UnregisterFileTypes };

struct CommandLineToken {
    enum Kind : uint8_t { Name, Option, Value } kind;
    std::string text;
    bool operator==(const CommandLineToken&) const = default;
};

// The tokens of one argument: blanks and tabs are skipped; a token that
// begins with "-" (or "/" at the argument's start) is an option, one that
// begins with "=" a value, any other a name; after the leading mark blanks
// and tabs are skipped again, and the token runs up to the next "=", blank
// or tab.
std::vector<CommandLineToken> TokenizeArgument(std::string_view argument);
// True when the option text is, without regard to case, a leading part of "unregister".
bool IsUnregisterOption(std::string_view optionText);
// The first matching option decides; names, values and other options are ignored.
CommandLineAction ScanCommandLineArguments(const std::vector<std::string>& arguments);

}  // namespace tavrel
