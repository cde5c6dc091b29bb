// kyoyu-block: take part in a shared block from a shell or a script, next to
// the window. Every subcommand attaches as one holder and detaches at the end,
// except peek, which only looks.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/BlockName.h"
#include "shared/CommonMemory.h"
#include "Termination.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNotAttached = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: kyoyu-block [--name NAME] [--size N] "
    "hold | read | write TEXT | lines LINE... | clear | count | peek\n";

struct TOptions {
    std::string name = shared::kBlockName;
    std::int32_t size = shared::kBlockSize;
    std::string command;
    std::vector<std::string> arguments;
};

std::optional<std::int32_t> ParseSize(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Past 1 GiB the block is no longer a text area anyone types into.
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > (1 << 30))
        return std::nullopt;
    return value;
}

std::optional<TOptions> ParseArguments(int argc, char** argv) {
    TOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--name" || argument == "--size")) {
            if (i + 1 >= argc) return std::nullopt;
            const std::string value = argv[++i];
            if (argument == "--name") {
                options.name = value;
            } else if (const auto size = ParseSize(value)) {
                options.size = *size;
            } else {
                return std::nullopt;
            }
        } else if (!optionsEnded && argument.starts_with("--")) {
            return std::nullopt;
        } else if (options.command.empty()) {
            options.command = argument;
        } else {
            options.arguments.push_back(argument);
        }
    }
    const std::string& c = options.command;
    const std::size_t n = options.arguments.size();
    const bool fits = ((c == "hold" || c == "read" || c == "clear" || c == "count" || c == "peek") && n == 0) ||
                      (c == "write" && n == 1) || (c == "lines" && n >= 1);
    if (!fits) return std::nullopt;
    return options;
}

void PrintLine(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Peek(const TOptions& options) {
    const auto size = static_cast<std::size_t>(options.size);
    const auto block = platform::SnapshotMapping(options.name, shared::BlockLength(size));
    if (!block) {
        PrintLine("0");
        PrintLine("");
        return kExitNotAttached;
    }
    PrintLine(std::to_string(shared::ReadCounter(block->data(), size)));
    PrintLine(shared::TextIn(block->data(), size));
    return kExitOk;
}

int Run(const TOptions& options) {
    if (options.command == "peek") return Peek(options);
    tools::DeferTermination();

    TCommonMemory memory(options.name, options.size);
    const int status = memory.UserCount > 0 ? kExitOk : kExitNotAttached;
    const std::string& c = options.command;
    if (c == "hold") {
        PrintLine(std::to_string(memory.UserCount));
        if (status == kExitOk) tools::WaitForRelease();
    } else if (c == "count") {
        PrintLine(std::to_string(memory.UserCount));
    } else if (c == "read") {
        PrintLine(memory.ReadText());
    } else if (c == "write") {
        memory.WriteText(options.arguments.front());
    } else if (c == "clear") {
        memory.Clear();
    } else if (c == "lines") {
        memory.Clear();
        for (const std::string& line : options.arguments) memory.Lines.Add(line);
        memory.WriteLines();
        PrintLine(memory.ReadText());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseArguments(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    return Run(*options);
}
