/*
 * Chooses between registering and unregistering the file types from the program's arguments:
 * ScanCommandLineArguments splits each argument with TokenizeArgument and tests each option token
 * with IsUnregisterOption, returning at the first match.
 */
#include "app/CommandLine.h"

#include <cctype>

namespace tavrel {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool endsToken(char c) {
    return c == '=' || isBlank(c);
}

}  // namespace

std::vector<CommandLineToken> TokenizeArgument(std::string_view argument) {
    std::vector<CommandLineToken> tokens;
    size_t pos = 0;
    const size_t n = argument.size();
    while (true) {
        while (pos < n && isBlank(argument[pos])) ++pos;
        if (pos >= n) break;
        const char lead = argument[pos];
        CommandLineToken::Kind kind = CommandLineToken::Name;
        // Only position 0 counts for "/": in "x /u" the "/" sits at 2, so "/u" becomes a name and
        // does not unregister.
        if (lead == '-' || (lead == '/' && pos == 0)) {
            kind = CommandLineToken::Option;
        } else if (lead == '=') {
            kind = CommandLineToken::Value;
        }
        // The mark itself is dropped and blanks after it skipped, so "- u" gives the option "u"
        // and a lone "-" an empty option.
        if (kind != CommandLineToken::Name) {
            ++pos;
            while (pos < n && isBlank(argument[pos])) ++pos;
        }
        const size_t start = pos;
        while (pos < n && !endsToken(argument[pos])) ++pos;
        tokens.push_back(CommandLineToken{kind, std::string(argument.substr(start, pos - start))});
    }
    return tokens;
}

bool IsUnregisterOption(std::string_view optionText) {
    constexpr std::string_view word = "unregister";
    // An empty option passes the loop and matches; text longer than the ten letters of
    // "unregister" never does.
    if (optionText.size() > word.size()) return false;
    for (size_t i = 0; i < optionText.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(optionText[i])) != word[i]) return false;
    }
    return true;
}

CommandLineAction ScanCommandLineArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        for (const CommandLineToken& token : TokenizeArgument(argument)) {
            if (token.kind == CommandLineToken::Option && IsUnregisterOption(token.text)) {
                return CommandLineAction::UnregisterFileTypes;
            }
        }
    }
    return CommandLineAction::RegisterFileTypes;
}

}  // namespace tavrel
