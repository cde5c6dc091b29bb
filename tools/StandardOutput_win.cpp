#include "StandardOutput.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace tools {

// The C runtime opens standard output in text mode, which writes every LF as
// CR LF: a block text ending in CR LF would come out as CR CR LF.
void UseByteExactOutput() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace tools
