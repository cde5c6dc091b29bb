// The Steam Linux Runtime runs a Proton game in a container whose /usr is
// the runtime's, not the host's, and which sees few of the host's folders;
// the game's STEAM_COMPAT_DATA_PATH is always among them, at its own path
// (docs/windows.md, "Steam and Proton"). So kyoyu-block.exe is given to
// Proton from a copy there whenever Steam has set it.

#include "ProtonLaunch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/Messages.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using platform::Filled;
using platform::Translated;

constexpr const char* kWindowsBridge = "kyoyu-block.exe";
constexpr const char* kWindowsBridgeVariable = "KYOYU_BLOCK_EXE";

// Where Proton's command line names its Windows program: the index of EXE,
// or 0 for no Proton command line (EXE is never first).
std::size_t ProtonProgramAt(const std::vector<std::string>& Program) {
    for (std::size_t at = 0; at + 2 < Program.size(); ++at) {
        if (at > 0 && Program[at - 1] != "--") continue;
        if (fs::path(Program[at]).filename() != "proton") continue;
        const std::string& verb = Program[at + 1];
        if (verb == "run" || verb == "waitforexitandrun") return at + 2;
    }
    return 0;
}

// KYOYU_BLOCK_EXE's file when it is set, else the one beside this program,
// else the one in the installed library folder (KYOYU_WINDOWS_FROM_BIN from
// this program's folder).
std::optional<fs::path> WindowsBridge(std::string& Why) {
    std::error_code error;
    if (const char* given = std::getenv(kWindowsBridgeVariable); given != nullptr && *given != '\0') {
        if (fs::is_regular_file(given, error)) return fs::absolute(given);
        Why = Filled(Translated("%1 is no file (from %2)"), {given, kWindowsBridgeVariable});
        return std::nullopt;
    }
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    const fs::path installed = (folder / KYOYU_WINDOWS_FROM_BIN).lexically_normal();
    for (const fs::path& candidate : {folder / kWindowsBridge, installed / kWindowsBridge})
        if (!folder.empty() && fs::is_regular_file(candidate, error)) return candidate;
    Why = Filled(Translated("no %1 beside %2 or in %3 (%4 names another)"),
                 {kWindowsBridge, folder.string(), installed.string(), kWindowsBridgeVariable});
    return std::nullopt;
}

// A copy of Bridge in Folder, made under a name of its own and renamed over
// the last launch's, so that a bridge still running from that one keeps it.
std::optional<fs::path> CopiedInto(const fs::path& Bridge, const fs::path& Folder, std::string& Why) {
    const fs::path copy = Folder / kWindowsBridge;
    const fs::path partial = Folder / (std::string(kWindowsBridge) + "." + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(Folder, error);
    if (!error) fs::copy_file(Bridge, partial, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(partial, copy, error);
    if (!error) return copy;
    std::error_code ignored;
    fs::remove(partial, ignored);
    Why = Filled(Translated("cannot copy %1 into %2: %3"), {Bridge.string(), Folder.string(), error.message()});
    return std::nullopt;
}

}  // namespace

std::vector<std::string> BridgedThroughProton(const std::vector<std::string>& Blocks,
                                              const std::vector<std::string>& Program, std::string& Why) {
    Why.clear();
    const std::size_t programAt = ProtonProgramAt(Program);
    if (programAt == 0) return {};
    std::string why;
    std::optional<fs::path> bridge = WindowsBridge(why);
    if (const char* data = std::getenv("STEAM_COMPAT_DATA_PATH"); bridge && data != nullptr && *data != '\0')
        bridge = CopiedInto(*bridge, fs::path(data) / "kyoyu", why);
    if (!bridge) {
        Why = Filled(Translated("cannot run the bridge in Proton's prefix: %1"), {why});
        return {};
    }
    const auto exe = Program.begin() + static_cast<std::ptrdiff_t>(programAt);
    std::vector<std::string> command(Program.begin(), exe);
    command.push_back(bridge->string());
    command.push_back("bridge");
    command.insert(command.end(), Blocks.begin(), Blocks.end());
    command.push_back("--");
    command.insert(command.end(), exe, Program.end());
    return command;
}

}  // namespace tools
