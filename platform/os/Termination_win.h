#pragma once
// What Termination_win.cpp tells the rest of platform/ on Windows. Private
// to platform/.

namespace platform {

// Whether this process had no console and names a stand-in one, under Wine
// (see Termination_win.cpp): a program it starts must not be given it, which
// it would take for a console of its own.
bool NamesStandInConsole();

}  // namespace platform
