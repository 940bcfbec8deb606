#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace tavrel {
namespace {

struct ScanCase {
    std::vector<std::string> arguments;
    CommandLineAction expected;
};

constexpr auto Unregister = CommandLineAction::UnregisterFileTypes;
constexpr auto Register = CommandLineAction::RegisterFileTypes;

TEST(ShellCommandLine, OptionUnregisterInAnyLeadingPartAndCase) {
    const std::vector<ScanCase> cases = {
        {{"-u"}, Unregister},
        {{"/Unregister"}, Unregister},
        {{"/UNREG"}, Unregister},
        {{"-unregister"}, Unregister},
        {{"- unregister"}, Unregister},  // a blank after the dash, in one argument
        {{"-", "unregister"}, Unregister},
        {{"-"}, Unregister},  // an empty option text is a leading part of the word
        {{"/"}, Unregister},
        {{"-\tu"}, Unregister},
        {{"-u=1"}, Unregister},
        {{"site.tvd -u"}, Unregister},  // a dash after a blank inside one argument
        {{"-x", "-UnReg"}, Unregister},
        {{"-unregistered"}, Register},
        {{"unregister"}, Register},
        {{"-x"}, Register},
        {{}, Register},
        {{""}, Register},
        {{"=-u"}, Register},  // a value, not an option
        // On Linux "/" starts a path; only at an argument's start is it an option mark.
        {{"/un/data/site.tvd"}, Register},
        {{"data/u"}, Register},
        {{"site.tvd", "/usr/share/tavrel"}, Register},
    };
    for (const ScanCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(ScanCommandLineArguments(c.arguments), c.expected) << shown;
    }
}

TEST(ShellCommandLine, TokensOfOneArgument) {
    using T = CommandLineToken;
    EXPECT_EQ(TokenizeArgument("- unregister"), (std::vector<T>{{T::Option, "unregister"}}));
    EXPECT_EQ(TokenizeArgument("/x/y"), (std::vector<T>{{T::Option, "x/y"}}));
    EXPECT_EQ(TokenizeArgument("a=b c"), (std::vector<T>{{T::Name, "a"}, {T::Value, "b"}, {T::Name, "c"}}));
    EXPECT_EQ(TokenizeArgument("  -u  =  5 "), (std::vector<T>{{T::Option, "u"}, {T::Value, "5"}}));
    EXPECT_EQ(TokenizeArgument("-"), (std::vector<T>{{T::Option, ""}}));
    EXPECT_EQ(TokenizeArgument("="), (std::vector<T>{{T::Value, ""}}));
    EXPECT_TRUE(TokenizeArgument(" \t ").empty());
}

}  // namespace
}  // namespace tavrel
