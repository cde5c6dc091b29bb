// Steam's launch option `kyoyu-block bridge NAME:LENGTH... -- %command%` for
// a game under Proton: Proton's command line, also behind Steam's wrappers
// and the Steam Linux Runtime's entry point, runs with kyoyu-block.exe's
// bridge put before the game, from a copy in the game's
// STEAM_COMPAT_DATA_PATH, and the Linux bridge holds nothing meanwhile;
// any other command line runs as it is, bridged on the Linux side. The
// stand-ins for Steam's programs (tests/helpers/StandIn*.sh) run `wine` from
// PATH, here a script that prints what it was given; the bridge under Wine
// itself is tried in tests/win32/ProtonLaunchTest.sh.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/BlockNames.h"
#include "support/Shell.h"

using testing_support::FreshBlockName;
using testing_support::ShmPath;
using testing_support::Shell;
using testing_support::TRunResult;

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& File, const std::string& Text, fs::perms Permissions = fs::perms(0644)) {
    std::ofstream(File, std::ios::binary) << Text;
    fs::permissions(File, Permissions);
}

// A Steam installation's layout in a folder of its own, with the stand-ins
// under the names Steam's command lines give, a Proton folder's name with
// blanks included, and a kyoyu-block.exe that only has to be copied.
class ProtonLaunch : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/kyoyu-proton-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        FWork = folder;
        const fs::path tools = FWork / "Steam/ubuntu12_32";
        const fs::path common = FWork / "Steam/steamapps/common";
        for (const fs::path& made : {tools, common / "SteamLinuxRuntime_sniper", common / "Proton 9.0 (Beta)", FWork / "bin"})
            fs::create_directories(made);
        Reaper = tools / "reaper";
        LaunchWrapper = tools / "steam-launch-wrapper";
        EntryPoint = common / "SteamLinuxRuntime_sniper/_v2-entry-point";
        Proton = common / "Proton 9.0 (Beta)/proton";
        for (const fs::path& wrapper : {Reaper, LaunchWrapper, EntryPoint})
            fs::create_symlink(KYOYU_STAND_IN_STEAM_WRAPPER, wrapper);
        fs::create_symlink(KYOYU_STAND_IN_PROTON, Proton);
        CompatData = FWork / "compatdata/1234";
        Game = FWork / "Steam/steamapps/common/Game/Game.exe";
        Exe = FWork / "kyoyu-block.exe";
        WriteFile(Exe, "MZ a stand-in for kyoyu-block.exe");
        // `wine` as the stand-in proton finds it: the prefix, whether the
        // block is held on the Linux side, then each argument on a line.
        WriteFile(FWork / "bin/wine",
                  "#!/bin/sh\necho \"WINEPREFIX=$WINEPREFIX\"\n[ ! -e '" + ShmPath(Name) +
                      "' ] || echo held\nfor a; do echo \"[$a]\"; done\nexit 7\n",
                  fs::perms(0755));
    }
    // A bridge on the Linux side leaves its blocks' files for their readers.
    void TearDown() override {
        for (const std::string& block : {Name + ":64", Name + "b:800"})
            testing_support::RunToEnd({KYOYU_BLOCK_PATH, "discard", block});
        fs::remove_all(FWork);
    }

    // `BLOCK_TOOL bridge NAME:64 Local\NAMEb:800 -- PROGRAM...` with the
    // work folder's wine first on PATH and Environment (NAME=VALUE): its
    // status and all it and the command printed.
    TRunResult Bridge(const std::vector<std::string>& Program, const std::vector<std::string>& Environment,
                      const std::string& BlockTool = KYOYU_BLOCK_PATH) const {
        std::vector<std::string> command = {"env", "-u", "KYOYU_BLOCK_EXE", "-u", "STEAM_COMPAT_DATA_PATH",
                                            "PATH=" + (FWork / "bin").string() + ":/usr/bin:/bin"};
        command.insert(command.end(), Environment.begin(), Environment.end());
        command.insert(command.end(), {BlockTool, "bridge", Name + ":64", "Local\\" + Name + "b:800", "--"});
        command.insert(command.end(), Program.begin(), Program.end());
        return Shell(command, "2>&1");
    }
    std::string InCompatData() const { return "STEAM_COMPAT_DATA_PATH=" + CompatData.string(); }
    std::string GivenExe() const { return "KYOYU_BLOCK_EXE=" + Exe.string(); }

    // What the stand-in's wine prints for Arguments, with Bridge before
    // them, in the game's prefix; held when the Linux side holds the block.
    std::string WineSaw(const std::vector<std::string>& Arguments, const std::string& Bridge, bool Held = false) const {
        std::string seen = "WINEPREFIX=" + (CompatData / "pfx").string() + "\n" + (Held ? "held\n" : "");
        if (!Bridge.empty())
            for (const std::string& argument : {Bridge, std::string("bridge"), Name + ":64", "Local\\" + Name + "b:800", std::string("--")})
                seen += "[" + argument + "]\n";
        for (const std::string& argument : Arguments) seen += "[" + argument + "]\n";
        return seen;
    }

    const std::string Name = FreshBlockName();
    fs::path Reaper, LaunchWrapper, EntryPoint, Proton, CompatData, Game, Exe;

private:
    fs::path FWork;

protected:
    const fs::path& Work() const { return FWork; }
};

// Which of Steam's command lines are Proton's: PROGRAM itself, or what
// follows a "--" in it, that is .../proton VERB EXE with VERB run or
// waitforexitandrun.
struct TSteamCommand {
    const char* Label;
    // The command line: "reaper", "wrapper", "entry", "proton" and "game"
    // stand for the paths of the layout.
    std::vector<std::string> Program;
    bool Bridged;
    friend void PrintTo(const TSteamCommand& Case, std::ostream* Out) { *Out << Case.Label; }
};

class SteamCommands : public ProtonLaunch, public testing::WithParamInterface<TSteamCommand> {};

TEST_P(SteamCommands, RunTheBridgeInTheGamesPrefixOrOnLinux) {
    std::vector<std::string> program;
    std::vector<std::string> gameArguments;
    bool afterVerb = false;
    for (const std::string& argument : GetParam().Program) {
        const std::string path = argument == "reaper"    ? Reaper.string()
                                 : argument == "wrapper" ? LaunchWrapper.string()
                                 : argument == "entry"   ? EntryPoint.string()
                                 : argument == "proton"  ? Proton.string()
                                 : argument == "game"    ? Game.string()
                                                         : argument;
        program.push_back(path);
        if (afterVerb) gameArguments.push_back(path);
        afterVerb = afterVerb || argument == "run" || argument == "waitforexitandrun";
    }
    const TRunResult ran = Bridge(program, {InCompatData(), GivenExe()});
    EXPECT_EQ(ran.ExitCode, 7);  // the game's
    const fs::path copy = CompatData / "kyoyu/kyoyu-block.exe";
    if (GetParam().Bridged) {
        EXPECT_EQ(ran.Output, WineSaw(gameArguments, copy.string()));
        EXPECT_EQ(FileText(copy), FileText(Exe));
    } else {
        EXPECT_EQ(ran.Output, WineSaw(gameArguments, "", true));
        EXPECT_FALSE(fs::exists(copy));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteamCommands,
    testing::Values(
        TSteamCommand{"Proton alone", {"proton", "waitforexitandrun", "game", "-windowed", "a b"}, true},
        TSteamCommand{"its run verb", {"proton", "run", "game"}, true},
        TSteamCommand{"behind the runtime's entry point",
                      {"entry", "--verb=waitforexitandrun", "--", "proton", "waitforexitandrun", "game", "--", "-x"},
                      true},
        TSteamCommand{"behind Steam's wrappers and the entry point",
                      {"reaper", "SteamLaunch", "AppId=1234", "--", "wrapper", "--", "entry", "--verb=waitforexitandrun",
                       "--", "proton", "waitforexitandrun", "game"},
                      true},
        TSteamCommand{"behind Steam's wrappers without the runtime",
                      {"reaper", "SteamLaunch", "AppId=1234", "--", "proton", "waitforexitandrun", "game"}, true},
        // No "--" before proton: a wrapper of the user's own, whose
        // arguments are its business.
        TSteamCommand{"behind a wrapper without --", {"env", "proton", "waitforexitandrun", "game"}, false}),
    [](const testing::TestParamInfo<TSteamCommand>& Info) {
        std::string name;
        for (const char* at = Info.param.Label; *at != '\0'; ++at)
            if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
        return name;
    });

// Proton's other verbs, and a command named otherwise, are no game's
// launch: they run as they are, and the bridge holds its blocks on Linux.
TEST_F(ProtonLaunch, OtherCommandsRunAsTheyAre) {
    TRunResult ran = Bridge({Proton.string(), "getcompatpath", Game.string()}, {InCompatData(), GivenExe()});
    EXPECT_EQ(ran.ExitCode, 2);
    EXPECT_EQ(ran.Output, "proton: no verb getcompatpath here\n");
    const fs::path notProton = Work() / "bin/proton2";
    fs::copy_file(Proton, notProton);
    fs::permissions(notProton, fs::perms(0755));
    ran = Bridge({notProton.string(), "run", Game.string()}, {InCompatData(), GivenExe()});
    EXPECT_EQ(ran.ExitCode, 7);
    EXPECT_EQ(ran.Output, WineSaw({Game.string()}, "", true));
    EXPECT_FALSE(fs::exists(CompatData / "kyoyu"));
}

// kyoyu-block.exe is KYOYU_BLOCK_EXE's, else the one beside kyoyu-block,
// else the one in the install's lib/kyoyu/windows; each launch copies it
// afresh into the game's STEAM_COMPAT_DATA_PATH, which the Steam Linux
// Runtime's container always shares. Without that variable the one found
// is given as it is.
TEST_F(ProtonLaunch, TheWindowsBridgeIsFoundAndCopiedForTheGame) {
    const fs::path bin = Work() / "usr/bin";
    const fs::path installed = Work() / "usr/lib/kyoyu/windows";
    fs::create_directories(bin);
    fs::create_directories(installed);
    fs::copy_file(KYOYU_BLOCK_PATH, bin / "kyoyu-block");
    const std::string tool = (bin / "kyoyu-block").string();
    const fs::path copy = CompatData / "kyoyu/kyoyu-block.exe";
    const std::vector<std::string> launch = {Proton.string(), "waitforexitandrun", Game.string()};

    WriteFile(installed / "kyoyu-block.exe", "MZ the installed one");
    TRunResult ran = Bridge(launch, {InCompatData()}, tool);
    EXPECT_EQ(ran.Output, WineSaw({Game.string()}, copy.string()));
    EXPECT_EQ(FileText(copy), "MZ the installed one");

    WriteFile(bin / "kyoyu-block.exe", "MZ the one beside it");
    ran = Bridge(launch, {InCompatData()}, tool);
    EXPECT_EQ(ran.Output, WineSaw({Game.string()}, copy.string()));
    EXPECT_EQ(FileText(copy), "MZ the one beside it");

    ran = Bridge(launch, {InCompatData(), GivenExe()}, tool);
    EXPECT_EQ(ran.Output, WineSaw({Game.string()}, copy.string()));
    EXPECT_EQ(FileText(copy), FileText(Exe));
    // Nothing but the copy is left in the game's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()), 1);

    // A proton that takes no STEAM_COMPAT_DATA_PATH is given the file found
    // (this one only prints its arguments, its verb among them).
    const fs::path bare = Work() / "bare/proton";
    fs::create_directories(bare.parent_path());
    fs::create_symlink(Work() / "bin/wine", bare);
    ran = Bridge({bare.string(), "run", Game.string()}, {GivenExe()}, tool);
    EXPECT_EQ(ran.ExitCode, 7);
    const std::string inPrefix = WineSaw({Game.string()}, Exe.string());
    EXPECT_EQ(ran.Output, "WINEPREFIX=\n[run]\n" + inPrefix.substr(inPrefix.find('\n') + 1));
}

// When kyoyu-block.exe cannot be given to the game, the bridge says why in
// one line, starts nothing and ends with 1: the game would find no blocks.
TEST_F(ProtonLaunch, NoWindowsBridgeStartsNothing) {
    const std::vector<std::string> launch = {Proton.string(), "waitforexitandrun", Game.string()};
    const std::string bin = fs::path(KYOYU_BLOCK_PATH).parent_path().string();
    TRunResult ran = Bridge(launch, {InCompatData(), "KYOYU_BLOCK_EXE="});
    EXPECT_EQ(ran.ExitCode, 1);
    EXPECT_EQ(ran.Output, "kyoyu-block: cannot run the bridge in Proton's prefix: no kyoyu-block.exe beside " + bin +
                              " or in " + (fs::path(bin) / KYOYU_WINDOWS_FROM_BIN).lexically_normal().string() +
                              " (KYOYU_BLOCK_EXE names another)\n");

    const std::string folder = Work().string();
    ran = Bridge(launch, {InCompatData(), "KYOYU_BLOCK_EXE=" + folder});
    EXPECT_EQ(ran.ExitCode, 1);
    EXPECT_EQ(ran.Output,
              "kyoyu-block: cannot run the bridge in Proton's prefix: " + folder + " is no file (from KYOYU_BLOCK_EXE)\n");

    // A game's folder that cannot take the copy: here a file stands where
    // its folder would be.
    fs::create_directories(CompatData);
    WriteFile(CompatData / "kyoyu", "");
    ran = Bridge(launch, {InCompatData(), GivenExe()});
    EXPECT_EQ(ran.ExitCode, 1);
    EXPECT_EQ(ran.Output.rfind("kyoyu-block: cannot run the bridge in Proton's prefix: cannot copy " + Exe.string() +
                                   " into " + (CompatData / "kyoyu").string() + ": ",
                               0),
              0u)
        << ran.Output;
    EXPECT_EQ(ran.Output.find('\n'), ran.Output.size() - 1) << ran.Output;
    EXPECT_FALSE(fs::exists(CompatData / "pfx"));  // the stand-in never ran
    EXPECT_FALSE(testing_support::ShmExists(Name));
}

}  // namespace
