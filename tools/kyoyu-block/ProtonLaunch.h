#pragma once
// Steam's launch option for a game under Proton,
//   kyoyu-block bridge NAME:LENGTH... -- %command%
// hands the bridge Proton's command line as PROGRAM. A bridge on the Linux
// side would publish its blocks to nobody: the game runs under Proton's own
// wineserver, in its own prefix. So that command is run with the Windows
// bridge, kyoyu-block.exe, put before the game: it runs in the game's prefix
// and publishes the blocks there, and the Linux bridge holds nothing and only
// waits. Only the Linux kyoyu-block does this (ProtonLaunch_posix.cpp); on
// Windows the bridge already runs beside its program (ProtonLaunch_win.cpp).

#include <string>
#include <vector>

namespace tools {

// Program with "KYOYU_BLOCK_EXE bridge BLOCK... --" put before the Windows
// program of its Proton command line: Program itself, or what follows any
// "--" in it (after Steam's wrappers and the Steam Linux Runtime's entry
// point), that is ".../proton VERB EXE [ARGUMENT...]" with VERB run or
// waitforexitandrun. Empty when Program is no such command line. Why is not
// empty when it is one but kyoyu-block.exe cannot be given to it; the
// result is empty then too.
std::vector<std::string> BridgedThroughProton(const std::vector<std::string>& Blocks,
                                              const std::vector<std::string>& Program, std::string& Why);

}  // namespace tools
