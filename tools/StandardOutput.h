#pragma once
// What kyoyu-block prints must be the block's bytes as they are, on every
// system. One implementation per system (StandardOutput_posix.cpp,
// StandardOutput_win.cpp).

namespace tools {

// Called before anything is printed: standard output passes every byte as
// it is, so a CR LF stored in the block is printed as CR LF, not doubled.
void UseByteExactOutput();

}  // namespace tools
