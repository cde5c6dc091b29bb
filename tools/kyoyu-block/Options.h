#pragma once
// kyoyu-block's options, each declared once (Options.cpp): its value, the
// commands it goes with, its help line and its check. The parser
// (Arguments.cpp) and the help read them from here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "Output.h"

namespace tools {

// What the options have given so far.
struct TGiven {
    TOptions Options;
    std::optional<std::string> Encoding;
    bool Name = false;
    bool Size = false;
    // --help or --version: printed, and nothing more to do.
    bool Done = false;
};

struct TOption {
    const char* Long;
    // Its short form, which takes no "=VALUE"; or null.
    const char* Short;
    // Its value as the help names it; null for an option that takes none.
    const char* Value;
    // The commands it goes with; every command when empty.
    std::vector<std::string_view> Commands;
    // Its help line, in the user's language, after the commands it goes
    // with.
    std::string (*Help)();
    // Checks Value (empty for an option that takes none) and keeps it; the
    // usage error when it is not one the option takes.
    TOutcome<> (*Take)(TGiven& Given, const std::string& Value);
};

// The option an argument names: "--long", "--long=VALUE" or the short form;
// null for none.
const TOption* FindOption(const std::string& Argument);

// The commands an option goes with, as a usage error names them.
std::string Shown(const std::vector<std::string_view>& Commands);

// --help's text: the usage, the commands and the options.
std::string Help();

}  // namespace tools
